// The site's storage: one interface, two engines (SQLite and PostgreSQL).
// Every operation is one transaction; the schema is brought to the current
// version by numbered migrations when a store opens.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "proto/board.h"
#include "proto/glicko2.h"
#include "site/sync_rules.h"

namespace caromi::site {

// A store that cannot be opened, migrated or reached.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a store needs of an event loop to wait for its database without a
// thread. Each thread that runs a loop offers its own (LoopWaits::current).
class LoopWaits {
 public:
  virtual ~LoopWaits() = default;
  // Calls `ready` on this loop once `fd` can be read (`ok`) or the wait
  // failed (not `ok`). `fd` stays open and the caller's.
  virtual void whenReadable(int fd, std::function<void(bool ok)> ready) = 0;

  // The waits of the loop the calling thread runs; null on other threads.
  static LoopWaits* current();
  // Set by the thread that runs a loop, before it runs it (null after).
  static void setCurrent(LoopWaits* waits);
};

enum class SyncStatus {
  ok,       // `reply` is the key's record after the sync
  unknown,  // a join of a key the site does not know; nothing changed
  refused,  // the sync would break a limit (`reply` says which); nothing changed
};

struct SyncResult {
  SyncStatus status = SyncStatus::ok;
  std::string reply;
  bool replayed = false;  // a retry answered without a change
};

struct HelloCount {
  std::string day;  // UTC YYYY-MM-DD
  std::string game;
  std::string platform;
  int n = 0;
  std::int64_t count = 0;
  bool operator==(const HelloCount&) const = default;
};

// A daily run as the site found it by playing its shots again.
struct DailyRun {
  std::string day;      // the table's date, YYYY-MM-DD
  std::string keyHash;  // whose run it is
  std::string name;     // the name sent with it
  int shots = 0;        // the count the site found
  std::string replay;   // the document as the site wrote it (its result the one found)
};

// A date's board: the first `top` runs by rank and the asking key's own.
using proto::BoardRun;
struct DailyBoard {
  std::vector<BoardRun> runs;
  std::optional<BoardRun> own;
};

// A run as read from the store, mended so that no stored value breaks a
// board: a name not of the board's form shows as STAND_IN_NAME, a count
// beyond what a run may hold as that most.
inline constexpr std::string_view STAND_IN_NAME = "Player";
BoardRun boardRun(std::int64_t rank, std::string name, std::int64_t shots, std::int64_t id);

// A player's online rating as kept: the Glicko-2 numbers exactly (as JSON
// text [rating, deviation, volatility]) and, for ordering, the rating in
// thousandths.
struct KeptRating {
  std::string keyHash;
  std::string name;  // the name last played under
  proto::Rating rating;
  std::int64_t games = 0;
  bool operator==(const KeptRating&) const = default;
};
std::string ratingText(const proto::Rating& rating);
// The numbers of ratingText, or START_RATING for a text not of its form.
proto::Rating ratingOfText(const std::string& text);
std::int64_t ratingOrder(const proto::Rating& rating);

// Threads for the store's calls, by engine (Store::threads). PostgreSQL: enough
// to keep its batches full (syncs waiting for a connection are done
// together). SQLite: its one connection does one call at a time, and more
// threads only queue on its lock (16 cost half again the processor time of a
// sync and six times the slowest syncs' wait of one, with 16 clients).
inline constexpr int DEFAULT_STORE_THREADS_POSTGRES = 16;
inline constexpr int DEFAULT_STORE_THREADS_SQLITE = 1;

class Store {
 public:
  virtual ~Store() = default;

  // The threads that serve this store's calls best (DEFAULT_STORE_THREADS_*).
  virtual int threads() const = 0;

  // One sync of `request` for the key whose hash is `keyHash`.
  virtual SyncResult sync(const std::string& keyHash, const SyncRequest& request) = 0;
  // The same sync, answered through `done` (its result, or the error it
  // threw) on whichever thread finishes it: this one, before the call
  // returns, or one that was running other syncs meanwhile. Either way
  // `done` is called exactly once, and must not throw.
  using SyncDone = std::function<void(std::optional<SyncResult> result, std::exception_ptr error)>;
  virtual void syncThen(std::string keyHash, std::shared_ptr<const SyncRequest> request,
                        SyncDone done);
  // The same sync taken without a store thread when the store can: parked
  // at once when it would only wait for a connection, and answered through
  // `done` by the thread that next has one; or, with `loop` (the calling
  // thread's event loop), run on that loop while the database answers (true).
  // False, and nothing kept, when it should be run with syncThen on a store
  // thread. Never waits for the database: the event loop may call it.
  virtual bool startSync(const std::string& /*keyHash*/,
                         const std::shared_ptr<const SyncRequest>& /*request*/,
                         const SyncDone& /*done*/, LoopWaits* /*loop*/) {
    return false;
  }
  // Counts one hello.
  virtual void hello(const HelloCount& key) = 0;
  // Every count, ordered by day, game, platform, n (for reports and tests).
  virtual std::vector<HelloCount> helloCounts() = 0;
  // The record under a key hash, if there is one (for reports and tests).
  virtual std::optional<Profile> profile(const std::string& keyHash) = 0;
  virtual std::int64_t profileCount() = 0;
  // Records a run: the key's first of its date, or one with fewer shots
  // than the key's run of that date (which it replaces, as taken now). A
  // run with as many shots or more leaves the key's run as it was; the
  // name sent is shown either way. Answers the key's run after it, ranked.
  virtual BoardRun recordRun(const DailyRun& run) = 0;
  // The first `top` runs of a date, fewest shots first and, on a tie, the
  // one taken first; with `keyHash` also that key's run, if it has one.
  virtual DailyBoard board(const std::string& day, std::size_t top, const std::string& keyHash) = 0;
  // The document of a run on a board, by its id.
  virtual std::optional<std::string> runReplay(std::int64_t id) = 0;
  // Removes every run of a date before `day` (YYYY-MM-DD); answers how many
  // went.
  virtual std::int64_t pruneRuns(const std::string& day) = 0;
  // A key's online rating, if it has played.
  virtual std::optional<KeptRating> onlineRating(const std::string& keyHash) = 0;
  // Writes the ratings after a game (one transaction); each counts one game
  // more than the store held.
  virtual void saveRatings(const std::vector<KeptRating>& ratings) = 0;
  // The `top` best ratings, highest first (ties by key hash).
  virtual std::vector<KeptRating> ratingBoard(std::size_t top) = 0;
  // The schema version the store is at.
  virtual int schemaVersion() = 0;
};

// The schema version this build migrates to.
inline constexpr int SCHEMA_VERSION = 6;

// "sqlite:PATH" or "postgresql://…" (also "postgres://…"). `connections` is
// how many database connections a PostgreSQL store keeps (one per serving
// thread is enough). Throws StoreError.
std::unique_ptr<Store> openStore(std::string_view url, int connections);

std::unique_ptr<Store> openSqliteStore(const std::string& path);
std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections);

}  // namespace caromi::site
