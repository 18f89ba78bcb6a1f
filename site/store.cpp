/*
 * Holds what the storage engines can share: choosing one by the address's prefix, mending and
 * converting stored values, and a per-thread pointer to the running loop's waits. Ratings go out
 * through ratingText and come back through ratingOfText. The default syncThen turns the blocking
 * sync into a callback.
 */
#include "site/store.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace caromi::site {

BoardRun boardRun(std::int64_t rank, std::string name, std::int64_t shots, std::int64_t id) {
  if (!proto::isPlayerName(name)) name = STAND_IN_NAME;
  // Clamped while still 64 bits wide, so the casts to int cannot wrap.
  return {.rank = static_cast<int>(std::clamp<std::int64_t>(rank, 1, INT32_MAX)),
          .name = std::move(name),
          .shots = static_cast<int>(std::clamp<std::int64_t>(shots, 0, proto::MAX_BOARD_SHOTS)),
          .id = id};
}

std::unique_ptr<Store> openStore(std::string_view url, int connections) {
  constexpr std::string_view SQLITE = "sqlite:";
  if (url.substr(0, SQLITE.size()) == SQLITE) {
    const std::string path(url.substr(SQLITE.size()));
    if (path.empty()) throw StoreError("the SQLite address names no file");
    return openSqliteStore(path);
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
    return openPostgresStore(std::string(url), connections);
  throw StoreError("the database address must start with sqlite: or postgresql://");
}

// A NaN or infinity is dumped as null, which ratingOfText answers with START_RATING.
std::string ratingText(const proto::Rating& r) {
  return nlohmann::json::array({r.rating, r.deviation, r.volatility}).dump();
}

proto::Rating ratingOfText(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which fails the array test.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array() || doc.size() != 3) return proto::START_RATING;
  for (const auto& v : doc)
    if (!v.is_number() || !std::isfinite(v.get<double>())) return proto::START_RATING;
  return {doc[0].get<double>(), doc[1].get<double>(), doc[2].get<double>()};
}

// A rating of 1500.1234 gives 1500123; differences under a thousandth may tie.
std::int64_t ratingOrder(const proto::Rating& r) {
  return std::llround(r.rating * 1000);
}

namespace {
thread_local LoopWaits* currentWaits = nullptr;
}  // namespace

LoopWaits* LoopWaits::current() {
  return currentWaits;
}

void LoopWaits::setCurrent(LoopWaits* waits) {
  currentWaits = waits;
}

void Store::syncThen(std::string keyHash, std::shared_ptr<const SyncRequest> request,
                     SyncDone done) {
  std::optional<SyncResult> result;
  std::exception_ptr error;
  try {
    result = sync(keyHash, *request);
  } catch (...) {
    error = std::current_exception();
  }
  // Called outside the try, so an exception from `done` cannot cause a second call.
  done(std::move(result), error);
}

}  // namespace caromi::site
