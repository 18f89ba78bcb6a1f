// The game site's routes: the seasons file, profile sync, the daily hello,
// the daily board (proto/board.h) and its page, online matches
// (proto/online.h, site/online_hall.h) and the ratings' board, the update manifests and
// packages, and the game's page. They take a plain Request and hand back a
// Response (site/http.h); the connection code (site/http_server.*) carries
// them. Store calls run on a bounded pool of threads of their own; runs sent
// to the board are played again on another, smaller one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "site/http.h"
#include "site/online_hall.h"
#include "site/rate_limit.h"
#include "site/store.h"
#include "site/store_pool.h"

namespace caromi::site {

inline constexpr double DEFAULT_KEY_RATE_PER_MINUTE = 60;
inline constexpr double DEFAULT_ADDRESS_RATE_PER_MINUTE = 600;
// Requests per minute per address that carry an online seat's token (aims,
// polls, shots, messages), counted apart from the rest: a player aiming
// sends up to 10 aims a second and a poll for each event, and two players
// may share one address.
inline constexpr double DEFAULT_SEAT_ADDRESS_RATE_PER_MINUTE = 3000;
// Threads that play runs sent to the board again (CPU work, each well under
// a second), and how many runs may wait for one; beyond that a run is
// answered 503 at once.
inline constexpr int DEFAULT_DAILY_THREADS = 2;
inline constexpr std::size_t DEFAULT_DAILY_QUEUE = 64;
// Days of daily runs kept, counted back from the UTC date: runs of earlier
// dates are removed at start and then every DAILY_PRUNE_INTERVAL, on a
// thread of their own.
inline constexpr int DEFAULT_DAILY_KEEP_DAYS = 30;
inline constexpr std::chrono::minutes DAILY_PRUNE_INTERVAL{60};
// Players the online ratings' board shows (the contract's).
using proto::RATING_BOARD_SIZE;

struct SiteSettings {
  std::string seasonsText;         // the seasons file served at /seasons.json
  std::filesystem::path releases;  // empty: no updates are offered
  double keyRatePerMinute = DEFAULT_KEY_RATE_PER_MINUTE;
  double addressRatePerMinute = DEFAULT_ADDRESS_RATE_PER_MINUTE;
  double seatAddressRatePerMinute = DEFAULT_SEAT_ADDRESS_RATE_PER_MINUTE;
  std::size_t rateBuckets = DEFAULT_RATE_BUCKETS;  // per limit
  int storeThreads = 0;                            // 0: the store's own (Store::threads)
  std::size_t storeQueue = DEFAULT_STORE_QUEUE;    // store calls waiting at most
  int dailyThreads = DEFAULT_DAILY_THREADS;
  std::size_t dailyQueue = DEFAULT_DAILY_QUEUE;  // runs waiting at most
  int dailyKeepDays = DEFAULT_DAILY_KEEP_DAYS;
  HallSettings online;  // online matches (site/online_hall.h)
  // Receives one line per request; never a key.
  std::function<void(const std::string&)> log;
};

// The strong entity tag of a body: a quoted hash of its bytes.
std::string entityTag(const std::string& body);

// Whether an If-None-Match header value matches `etag` (weak comparison, as
// the header asks).
bool noneMatchHits(const std::string& header, const std::string& etag);

// Whether `name` may name a file of the releases folder: one path part of
// letters, digits, ".", "_", "+" and "-", not starting with a dot.
bool isReleaseFileName(const std::string& name);

class Site final : private RatingKeeper {
 public:
  Site(SiteSettings settings, std::unique_ptr<Store> store);

  // Waits for the store calls already queued, then closes the store.
  ~Site();

  // Called once a request's head is read, before its body: false (and
  // `refusal` filled in) when the client's address is over its rate.
  bool admit(const Request& head, Response& refusal);

  // Answers a whole request through `reply`, at once or from a store thread.
  void handle(Request req, Reply reply);

  // The server stops taking requests: long-polls are answered at once, so
  // that stopping does not wait for them to run out.
  void closing();

  const SiteSettings& settings() const { return settings_; }
  Store& store() { return *store_; }

 private:
  void seasons(const Request& req, Response& res);
  void sync(const Request& req, Reply& reply);
  void hello(const Request& req, Reply& reply);
  void release(const std::string& name, Response& res);
  void page(Response& res);
  void submitRun(const Request& req, Reply& reply);
  // The board of a date (with `keyHash`, that key's run too) as JSON.
  void boardJson(const std::string& day, const std::string& keyHash, Reply& reply);
  void runDocument(const std::string& id, Reply& reply);
  void boardPage(const Request& req, Reply& reply);
  // The online ratings' top RATING_BOARD_SIZE, as JSON or as a page.
  void ratingBoard(bool page, Reply& reply);
  void rating(const std::string& keyHash, RatingThen then) override;
  void keep(std::vector<KeptRating> ratings) override;
  // The reply to a sync from what the store answered.
  Response syncResponse(std::optional<SyncResult> result, std::exception_ptr error);
  // Runs `job` on the store's threads; false when their queue is full.
  bool toStore(std::function<void()> job);
  // Removes the daily runs older than the days kept, now and then every
  // DAILY_PRUNE_INTERVAL until the site closes.
  void pruneRuns();

  SiteSettings settings_;
  std::unique_ptr<Store> store_;
  std::string seasonsTag_;
  RateLimit keyLimit_;
  RateLimit addressLimit_;
  RateLimit seatAddressLimit_;  // requests under a seat's token
  std::unique_ptr<OnlineService> online_;
  // Last: their threads finish before the store closes.
  std::unique_ptr<StorePool> pool_;
  std::unique_ptr<StorePool> dailyPool_;
  std::mutex pruneMutex_;
  std::condition_variable pruneWake_;
  bool closing_ = false;
  std::thread pruner_;  // stopped first, before the pools and the store
};

}  // namespace caromi::site
