/*
 * Keeps texts in a single SQLite table, one row per key. Opening creates the folder, narrows the
 * file modes, then tries the file; if SQLite finds it damaged, it is renamed with its logs and a
 * second try makes a new one. A failed open leaves db_ null and the reason in openError_, and
 * reads and writes test db_ before touching SQLite. Both kinds of write go through exec, while
 * reads prepare their own statements.
 */
#include "platform/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace caromi {
namespace fs = std::filesystem;

namespace {

// The result of one try at opening: db is set only when every step passed, and otherwise code
// tells damage apart from other failures.
struct Attempt {
  sqlite3* db = nullptr;
  int code = SQLITE_OK;
  std::string error;
};

// A null pointer would bind SQL NULL, so an empty view becomes "".
void bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive the
  // statement's use. Callers here finalize the statement before their arguments go away.
  sqlite3_bind_text(stmt, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

bool damaged(int code) {
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Runs one statement and collects the first column of its first row.
int run(sqlite3* db, const char* sql, std::string* firstValue) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW && firstValue) {
    // This pointer is good only until the next step, so the text is copied before the loop below
    // moves on.
    const auto* text = sqlite3_column_text(stmt, 0);
    *firstValue = text ? reinterpret_cast<const char*>(text) : "";
  }
  // The remaining rows are stepped through so that the statement completes and an error in a later
  // row still reaches the caller.
  while (rc == SQLITE_ROW)
    rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Opens and prepares the file in a fixed order: connection, journal mode, durability, soundness
// check, table. The first step that fails closes the connection and ends the try.
Attempt attempt(const fs::path& file) {
  Attempt a;
  int rc =
      sqlite3_open_v2(file.c_str(), &a.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  auto fail = [&](int code, std::string what) {
    a.code = code;
    // The message belongs to the connection, so it is read before the close. SQLite can hand back
    // a connection even when opening fails, and that one needs closing too.
    a.error = what + ": " + (a.db ? sqlite3_errmsg(a.db) : sqlite3_errstr(code));
    sqlite3_close(a.db);
    a.db = nullptr;
    return a;
  };
  if (rc != SQLITE_OK) return fail(rc, "cannot open " + file.string());
  // Plain result codes only: damaged() compares for equality, and an extended form of
  // SQLITE_CORRUPT would not match.
  sqlite3_extended_result_codes(a.db, 0);
  // Another connection may hold the write lock, so SQLite retries for up to 5000 ms before it
  // reports the file as busy.
  sqlite3_busy_timeout(a.db, 5000);

  std::string mode;
  if ((rc = run(a.db, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK)
    return fail(rc, "cannot open " + file.string());
  if (mode != "wal") return fail(SQLITE_ERROR, "cannot use write-ahead logging");
  // In WAL mode, FULL syncs the log at each commit. With NORMAL, a power cut could undo a write
  // already reported as ok.
  if ((rc = run(a.db, "PRAGMA synchronous=FULL", nullptr)) != SQLITE_OK)
    return fail(rc, "cannot set durability");
  std::string check;
  if ((rc = run(a.db, "PRAGMA quick_check", &check)) != SQLITE_OK)
    return fail(rc, "cannot check " + file.string());
  // Damage shows up here as result text, not as an error code, so SQLITE_CORRUPT is supplied to
  // make Store::open move the file aside.
  if (check != "ok") return fail(SQLITE_CORRUPT, "damaged store: " + check);
  rc = run(a.db,
           "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) "
           "WITHOUT ROWID",
           nullptr);
  if (rc != SQLITE_OK) return fail(rc, "cannot prepare " + file.string());
  return a;
}

// Renames the damaged file (and its log files, which belong with it) to a
// free name carrying the time, so nothing of it is lost.
fs::path moveAside(const fs::path& file, std::string& error) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::error_code ec;
  // The first name tried has no number, the next ends in -1, and the last in -999. A name already
  // taken is skipped, so two damaged files from the same second can both be kept.
  for (int n = 0; n < 1000; ++n) {
    fs::path target = file;
    target += std::string(".damaged-") + stamp + (n ? "-" + std::to_string(n) : "");
    if (fs::exists(target, ec)) continue;
    fs::rename(file, target, ec);
    if (ec) {
      error = "cannot move damaged store aside: " + ec.message();
      return {};
    }
    // SQLite finds log files by the store's name, so old ones left here would sit beside the fresh
    // store. Errors in moving them are not reported.
    for (const char* suffix : {"-wal", "-shm"}) {
      fs::path from = file, to = target;
      from += suffix;
      to += suffix;
      if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    return target;
  }
  error = "cannot move damaged store aside: no free name";
  return {};
}

// The folder holds the player key: only its owner may look inside, and only
// its owner may read the store and its log files, on every open (a folder
// that already existed, or files an older build made, included). The store
// file is made before SQLite opens it, since SQLite gives its log files the
// store file's mode. Failures leave the modes as they were.
void keepPrivate(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  // Replace, not add: rights that group or others had on the folder are dropped.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Only a file that is not there yet is opened here: closing a descriptor of
  // a store file would drop the locks this process's open connections hold
  // on it.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  const auto ownerReadWrite = fs::perms::owner_read | fs::perms::owner_write;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path part = file;
    part += suffix;
    if (fs::exists(part, ec)) fs::permissions(part, ownerReadWrite, fs::perm_options::replace, ec);
  }
}

}  // namespace

fs::path Store::dataFolder() {
  // This setting wins on every platform and is used as given, with no subfolder added.
  if (const char* dir = std::getenv("CAROMI_DATA_DIR"); dir && *dir) return dir;
#ifdef _WIN32
  if (const char* appData = std::getenv("APPDATA"); appData && *appData)
    return fs::path(appData) / "ludeva" / "caromi";
  return {};
#endif
  // A relative XDG_DATA_HOME is passed over and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "caromi";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "caromi";
  return {};
}

Store Store::open(const fs::path& folder) {
  Store store;
  if (folder.empty()) {
    store.openError_ = "no data folder";
    return store;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    store.openError_ = "cannot create " + folder.string() + ": " + ec.message();
    return store;
  }
  const fs::path file = folder / FILE_NAME;
  keepPrivate(folder, file);
  Attempt a = attempt(file);
  // Only damage leads to a rename. A file that is busy or may not be opened stays where it is, and
  // the open fails.
  if (!a.db && damaged(a.code)) {
    std::string moveError;
    store.movedAside_ = moveAside(file, moveError);
    if (store.movedAside_.empty()) {
      store.openError_ = moveError;
      return store;
    }
    // There is just this one further try. If it fails as well, movedAside_ still tells where the
    // old file went.
    a = attempt(file);
  }
  if (!a.db) {
    store.openError_ = a.error;
    return store;
  }
  store.db_ = a.db;
  return store;
}

Store::Store(Store&& other) noexcept
    : db_(other.db_),
      openError_(std::move(other.openError_)),
      movedAside_(std::move(other.movedAside_)) {
  // Leaves one owner for the connection; otherwise both destructors would close it. Closing null,
  // as the emptied store then does, is a no-op.
  other.db_ = nullptr;
}

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before its pointer is overwritten. The self-assignment
    // test above keeps this from closing the one about to be taken over.
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
    openError_ = std::move(other.openError_);
    movedAside_ = std::move(other.movedAside_);
  }
  return *this;
}

Store::~Store() {
  sqlite3_close(db_);
}

std::optional<std::string> Store::get(std::string_view key) const {
  if (!db_) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return std::nullopt;
  std::optional<std::string> value;
  bindText(stmt, 1, key);
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    // Reading pointer and byte count keeps texts with embedded zero bytes whole. SQLite gives a
    // null pointer for an empty value, which becomes "" and so stays distinct from a missing key.
    const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
    value.emplace(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return value;
}

StoreResult Store::exec(const char* sql, std::string_view key,
                        std::optional<std::string_view> value) {
  if (!db_) return {false, openError_.empty() ? "store is not open" : openError_};
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    bindText(stmt, 1, key);
    // A DELETE has no second parameter, so remove passes no value; an empty text, in contrast, is
    // bound.
    if (value) bindText(stmt, 2, *value);
    rc = sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc == SQLITE_DONE) return {true, {}};
  return {false, std::string("cannot write the store: ") + sqlite3_errmsg(db_)};
}

StoreResult Store::set(std::string_view key, std::string_view value) {
  // SQLite takes the length as an int, so anything above 2147483647 bytes is refused before the
  // cast in bindText.
  if (key.size() > 0x7fffffff || value.size() > 0x7fffffff) return {false, "text too long"};
  // An unchanged text costs a read but no synced commit. A failed read gives nothing, so the write
  // is then tried anyway.
  if (auto current = get(key); current && *current == value) return {true, {}};
  return exec(
      "INSERT INTO kv(key, value) VALUES(?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

StoreResult Store::remove(std::string_view key) {
  if (key.size() > 0x7fffffff) return {false, "text too long"};
  return exec("DELETE FROM kv WHERE key = ?1", key, std::nullopt);
}

std::vector<std::string> Store::keys() const {
  std::vector<std::string> out;
  if (!db_) return out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT key FROM kv ORDER BY key", -1, &stmt, nullptr) != SQLITE_OK)
    return out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
    out.emplace_back(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  // An error partway gives an empty list, not a partial one that would look complete.
  if (rc != SQLITE_DONE) out.clear();
  return out;
}

}  // namespace caromi
