// The site's online matches (proto/online.h): invites, codes and quick
// pairing, the seats and their tokens, every shot played here with the
// game's own core (proto/online_match.h) on threads of their own, the
// numbered events and the long-polls waiting for them, the shot clock and
// the seat hold, and the ratings at the end of each game. What a request
// does to a match (its events, failures and ratings) is the rules' in
// site/online_rules.h, which the hall in PostgreSQL calls too; the hall
// keeps the matches, their locking, their polls and their clocks.
//
// Ordering: one lock guards every match. A shot is checked under it, then
// played on a copy of the game on a shot thread (no lock held), then put in
// place under the lock again; while it runs the match takes no other shot
// (409) and its clock stands still. Events are numbered in the order they
// are put in the log, and every waiting poll is answered after the lock is
// let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "proto/glicko2.h"
#include "proto/online.h"
#include "proto/online_match.h"
#include "site/http.h"
#include "site/online_rules.h"
#include "site/store.h"
#include "site/store_pool.h"

namespace caromi::site {

// Threads that play shots (each a few milliseconds of core work at most),
// and shots that may wait for one; beyond that a shot is answered 503.
inline constexpr int DEFAULT_SHOT_THREADS = 2;
inline constexpr std::size_t DEFAULT_SHOT_QUEUE = 1024;
// Matches held at once (waiting, playing or finished and kept), and polls
// waiting at once; beyond either a request is answered 503.
inline constexpr std::size_t DEFAULT_MAX_MATCHES = 20000;
inline constexpr std::size_t DEFAULT_MAX_POLLS = 40000;
// Polls one seat may hold at once (a client needs one).
inline constexpr int MAX_POLLS_PER_SEAT = 2;
// How often the hall looks at its clocks.
inline constexpr std::chrono::milliseconds HALL_TICK{100};
// With PostgreSQL, a shot marked in flight and not put in place within this
// long was lost with the process playing it (a shot plays in milliseconds):
// the clock gives it up, and the shooter may shoot again.
inline constexpr std::chrono::milliseconds DEFAULT_LOST_SHOT{10000};
// Database connections a shared hall keeps for its requests, its shots and
// its clock (each waits for one when all are busy).
inline constexpr int DEFAULT_HALL_CONNECTIONS = 8;

struct HallSettings {
  int shotThreads = DEFAULT_SHOT_THREADS;
  std::size_t shotQueue = DEFAULT_SHOT_QUEUE;
  std::size_t maxMatches = DEFAULT_MAX_MATCHES;
  std::size_t maxPolls = DEFAULT_MAX_POLLS;
  std::chrono::milliseconds shotClock{proto::SHOT_CLOCK_SECONDS * 1000};
  std::chrono::milliseconds seatHold{proto::SEAT_HOLD_SECONDS * 1000};
  std::chrono::milliseconds invite{proto::INVITE_SECONDS * 1000};
  std::chrono::milliseconds poll{proto::LONG_POLL_SECONDS * 1000};
  std::chrono::milliseconds quickWiden{proto::QUICK_WIDEN_SECONDS * 1000};
  std::chrono::milliseconds keep{proto::MATCH_KEEP_SECONDS * 1000};
  // With PostgreSQL: the database the matches are shared through (every
  // server process on it serves every match, site/online_shared.h), and
  // the connections the hall keeps for them besides the one that listens.
  // Empty: this process's memory holds them (OnlineHall).
  std::string sharedDb;
  std::chrono::milliseconds lostShot{DEFAULT_LOST_SHOT};
  int hallConnections = DEFAULT_HALL_CONNECTIONS;
  // Requests of a shared hall that may wait for its threads; beyond that a
  // request is answered 503 (the site sets it to its store queue).
  std::size_t hallQueue = DEFAULT_STORE_QUEUE;
};

// The site's online matches, wherever they are kept.
class OnlineService {
 public:
  virtual ~OnlineService() = default;
  // The site is closing: every waiting poll is answered now (with what it
  // has), and every later request is answered busy.
  virtual void close() = 0;
  virtual void handle(const Request& req, Reply reply) = 0;
};

// Where the hall's ratings are kept (the site's store).
class RatingKeeper {
 public:
  virtual ~RatingKeeper() = default;
  // A key's rating (START_RATING for a new key), read on the store's threads
  // and handed to `then` there; none at once when the store cannot take the
  // read now (its queue is full). The hall asks holding no lock.
  using RatingThen = std::function<void(std::optional<proto::Rating>)>;
  virtual void rating(const std::string& keyHash, RatingThen then) = 0;
  // The ratings after a game: written later, never blocking the caller.
  virtual void keep(std::vector<KeptRating> ratings) = 0;
};

class OnlineHall final : public OnlineService {
 public:
  using Log = std::function<void(const std::string&)>;
  // `keeper` must outlive the hall.
  OnlineHall(HallSettings settings, RatingKeeper& keeper, Log log);
  // Answers every waiting poll, then stops the clock and the shot threads.
  ~OnlineHall() override;
  void close() override;
  OnlineHall(const OnlineHall&) = delete;
  OnlineHall& operator=(const OnlineHall&) = delete;

  // Whether `path` is one of the hall's routes.
  static bool routes(const std::string& path);
  void handle(const Request& req, Reply reply) override;

 private:
  struct Seat;
  struct Match;
  struct Waiter;
  using Clock = std::chrono::steady_clock;
  using Sends = std::vector<std::pair<Reply, Response>>;

  void enter(const Request& req, Reply& reply, const std::string& route);
  // Seats the key of `r` (whose hash is `hash` and whose stored rating is
  // `kept`) by `route`, and answers.
  void seat(const proto::EnterRequest& r, const std::string& hash, const std::string& route,
            const proto::Rating& kept, const Reply& reply);
  void shot(const proto::SeatRequest& request, int seat, const std::shared_ptr<Match>& m,
            Reply& reply);
  void seatRoute(const Request& req, Reply& reply, const std::string& route);
  void events(const Request& req, Reply& reply);

  std::shared_ptr<Match> newMatch(Clock::time_point now);
  void startGame(Match& m, Clock::time_point now);
  proto::Event& append(Match& m, proto::Event event);
  void endIfOver(Match& m);
  // Answers the match's polls that now have events (or all, `every`).
  void wake(Match& m, Sends& sends, bool every = false);
  Response eventsReply(const Match& m, std::int64_t after);
  void tick();

  HallSettings settings_;
  RatingKeeper& keeper_;
  Log log_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Match>> matches_;
  std::unordered_map<std::string, std::string> codes_;  // code → match id
  std::unordered_map<std::string, std::string> quick_;  // key hash → its quick match's id
  // The ratings of keys that entered lately, as the keeper had them (and as
  // games here changed them since).
  std::unordered_map<std::string, proto::Rating> ratings_;
  std::size_t polls_ = 0;
  std::size_t reading_ = 0;  // ratings being read for keys entering
  std::condition_variable readsDone_;
  bool stopping_ = false;
  std::condition_variable stop_;
  std::unique_ptr<StorePool> shots_;
  std::thread clock_;
};

}  // namespace caromi::site
