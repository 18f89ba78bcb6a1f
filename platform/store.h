// The persistent key-value store of texts, kept in an SQLite file in the
// player's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace caromi {

// The outcome of a write: ok, or the reason it was not stored.
struct StoreResult {
  bool ok = false;
  std::string error;
};

class Store {
 public:
  static constexpr const char* FILE_NAME = "store.sqlite";

  // CAROMI_DATA_DIR, else $XDG_DATA_HOME/caromi, else ~/.local/share/caromi
  // (%APPDATA%\ludeva\caromi on Windows).
  // Empty when none of them can be worked out.
  static std::filesystem::path dataFolder();

  // Opens (creating folder and file as needed) the store in `folder`. Never
  // throws: a store that cannot be opened answers every read with nothing and
  // every write with an error. A file that is not a sound database is moved
  // aside, kept for inspection, and a fresh store is created in its place.
  static Store open(const std::filesystem::path& folder);
  static Store openDefault() { return open(dataFolder()); }

  Store() = default;
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  bool isOpen() const { return db_ != nullptr; }
  // Why the store is not open; empty when it is.
  const std::string& openError() const { return openError_; }
  // Where a damaged file was moved at open; empty when nothing was moved.
  const std::filesystem::path& movedAside() const { return movedAside_; }

  // Nothing for a missing key and for any failure to read.
  std::optional<std::string> get(std::string_view key) const;
  // Durable on disk when it returns ok.
  StoreResult set(std::string_view key, std::string_view value);
  StoreResult remove(std::string_view key);
  // Every key, in byte order; empty on failure.
  std::vector<std::string> keys() const;

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  StoreResult exec(const char* sql, std::string_view key, std::optional<std::string_view> value);

  sqlite3* db_ = nullptr;
  std::string openError_;
  std::filesystem::path movedAside_;
};

}  // namespace caromi
