// The PostgreSQL engine: a pool of libpq connections. A sync reads the key's
// record and device mark in one statement and writes both back in one
// statement that applies only if the record's revision is still the one read;
// when another sync wrote the key meanwhile it starts over, and after a few
// such losses it locks the key's row (SELECT … FOR UPDATE) for one
// transaction instead. A key this process wrote lately is kept with the
// revision it wrote: its next sync here skips the read and writes at once, in
// one round trip, if the record is still at that revision and the request is
// no retry of the device's last sync; otherwise it reads as above. Either way
// several server processes can share the database without losing an update.
// Syncs of other keys that wait for a connection meanwhile are done together
// by the thread that gets one: all their reads (and writes from kept records)
// in one round trip and one transaction, then all their writes in another,
// written in the order of the key hashes. The daily board's runs are one
// statement each: an insert that keeps a key's best run of a date. A sync
// that finds a connection free may run on the event loop that took it
// instead, statement by statement (LoopSync), with no thread of its own.
//
// Sections, in order: the migrations and the prepared statements; PgResult and
// Connection (libpq, pipelines); KeptRecords; PostgresStore: its public
// calls (sync, hellos, the daily board), one sync and a batch of them, the
// migration, a sync on an event loop, and the connection pool (borrow,
// gather, hand, drain, give back).
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "site/pg_result.h"
#include "site/store.h"

namespace caromi::site {

namespace {

// Any number: it only has to be the same in every server process.
constexpr long long MIGRATION_LOCK_ID = 0x636172'6f6d69;

constexpr std::array<const char*, SCHEMA_VERSION> MIGRATIONS = {
    R"sql(
CREATE TABLE profiles (
  key_hash TEXT PRIMARY KEY,
  gems BIGINT NOT NULL,
  inv TEXT NOT NULL,
  seasons TEXT NOT NULL,
  daily TEXT NOT NULL,
  created BIGINT NOT NULL,
  updated BIGINT NOT NULL
);
CREATE TABLE device_marks (
  key_hash TEXT NOT NULL REFERENCES profiles (key_hash),
  device TEXT NOT NULL,
  seq BIGINT NOT NULL,
  delta BIGINT NOT NULL,
  reply TEXT NOT NULL,
  PRIMARY KEY (key_hash, device)
);
CREATE TABLE hellos (
  day TEXT NOT NULL,
  game TEXT NOT NULL,
  platform TEXT NOT NULL,
  n INTEGER NOT NULL,
  count BIGINT NOT NULL,
  PRIMARY KEY (day, game, platform, n)
);
)sql",
    // Each write of a record counts up its revision, so a sync can write only
    // the record it read. Every sync rewrites a record and a mark: room left
    // in each page lets the new row stay on its page, without new index
    // entries.
    "ALTER TABLE profiles ADD COLUMN rev BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE profiles SET (fillfactor = 80);"
    "ALTER TABLE device_marks SET (fillfactor = 80);",
    // A device's mark keeps only what answering its retry needs (no reply
    // text), and when it was last written (`seen`, the record's revision
    // then), so that a key keeps the marks of its latest devices only.
    "ALTER TABLE device_marks DROP COLUMN reply;"
    "ALTER TABLE device_marks ADD COLUMN seen BIGINT NOT NULL DEFAULT 0;",
    // The daily board: one run per key and date, ranked by shots and then by
    // id (the order the site took them in).
    R"sql(
CREATE TABLE daily_runs (
  id BIGSERIAL PRIMARY KEY,
  day TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  name TEXT NOT NULL,
  shots INTEGER NOT NULL,
  replay TEXT NOT NULL,
  created BIGINT NOT NULL,
  UNIQUE (day, key_hash)
);
CREATE INDEX daily_runs_rank ON daily_runs (day, shots, id);
)sql",
    // Online ratings (Glicko-2, kept exactly as text), ordered by the rating
    // in thousandths.
    R"sql(
CREATE TABLE online_ratings (
  key_hash TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  rating TEXT NOT NULL,
  rank_order BIGINT NOT NULL,
  games BIGINT NOT NULL,
  updated BIGINT NOT NULL
);
CREATE INDEX online_ratings_rank ON online_ratings (rank_order DESC, key_hash);
)sql",
    // Online matches shared by every server process (site/online_shared.h):
    // a match's document and the columns its requests and the clock look
    // up, its events by number, and the quick pairings by key.
    R"sql(
CREATE TABLE online_matches (
  id TEXT PRIMARY KEY,
  code TEXT UNIQUE,
  pair_key TEXT,
  pair_rating DOUBLE PRECISION,
  token0 TEXT NOT NULL,
  token1 TEXT,
  seen0 BIGINT NOT NULL,
  seen1 BIGINT NOT NULL,
  held0 BIGINT NOT NULL,
  held1 BIGINT NOT NULL,
  deadline BIGINT NOT NULL,
  last_n BIGINT NOT NULL,
  turn INTEGER NOT NULL,
  doc TEXT NOT NULL,
  created BIGINT NOT NULL
);
CREATE INDEX online_matches_due ON online_matches (deadline);
CREATE INDEX online_matches_pairing ON online_matches (pair_key) WHERE pair_key IS NOT NULL;
CREATE TABLE online_events (
  match_id TEXT NOT NULL REFERENCES online_matches (id) ON DELETE CASCADE,
  n BIGINT NOT NULL,
  kind TEXT NOT NULL,
  seat INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (match_id, n)
);
CREATE TABLE online_quick (
  key_hash TEXT PRIMARY KEY,
  match_id TEXT NOT NULL REFERENCES online_matches (id) ON DELETE CASCADE
);
CREATE INDEX online_quick_match ON online_quick (match_id);
)sql",
};

// Syncs that lose the race for a key this many times in a row take its row
// lock instead.
constexpr int OPTIMISTIC_ATTEMPTS = 3;

struct Prepared {
  const char* name;
  const char* sql;
};

// The runs of a date ahead of run `r` (its rank less one).
#define CAROMI_RUNS_AHEAD(r)                                                     \
  "(SELECT count(*) FROM daily_runs o WHERE o.day = " r ".day AND (o.shots < " r \
  ".shots OR (o.shots = " r ".shots AND o.id < " r ".id)))"

constexpr std::array<Prepared, 16> STATEMENTS = {{
    {"read_sync",
     "SELECT p.gems, p.inv, p.seasons, p.daily, p.rev, m.seq, m.delta FROM profiles p "
     "LEFT JOIN device_marks m ON m.key_hash = p.key_hash AND m.device = $2 "
     "WHERE p.key_hash = $1"},
    // $1 key hash, $2 device, $3-$6 the record, $7 now, $8-$9 the mark, $10 the
    // revision read, $11 how many other devices' marks the key keeps. The
    // mark is seen at the record's new revision; the marks of the devices
    // seen least lately go. No row when another sync wrote the record
    // meanwhile.
    {"write_synced",
     "WITH p AS (UPDATE profiles SET gems = $3, inv = $4, seasons = $5, daily = $6, updated = $7, "
     "rev = rev + 1 WHERE key_hash = $1 AND rev = $10 RETURNING key_hash, rev), "
     "old AS (DELETE FROM device_marks WHERE key_hash = $1 AND EXISTS (SELECT 1 FROM p) AND "
     "device IN (SELECT device FROM device_marks WHERE key_hash = $1 AND device <> $2 "
     "ORDER BY seen DESC, device OFFSET $11)) "
     "INSERT INTO device_marks (key_hash, device, seq, delta, seen) "
     "SELECT key_hash, $2::text, $8::bigint, $9::bigint, rev FROM p "
     "ON CONFLICT (key_hash, device) DO UPDATE SET seq = excluded.seq, delta = excluded.delta, "
     "seen = excluded.seen"},
    // The same from a kept record: also no row when the device's stored
    // mark has the request's seq (a retry, which needs that mark).
    {"write_kept",
     "WITH p AS (UPDATE profiles SET gems = $3, inv = $4, seasons = $5, daily = $6, updated = $7, "
     "rev = rev + 1 WHERE key_hash = $1 AND rev = $10 AND NOT EXISTS (SELECT 1 FROM device_marks "
     "WHERE key_hash = $1 AND device = $2 AND seq = $8) RETURNING key_hash, rev), "
     "old AS (DELETE FROM device_marks WHERE key_hash = $1 AND EXISTS (SELECT 1 FROM p) AND "
     "device IN (SELECT device FROM device_marks WHERE key_hash = $1 AND device <> $2 "
     "ORDER BY seen DESC, device OFFSET $11)) "
     "INSERT INTO device_marks (key_hash, device, seq, delta, seen) "
     "SELECT key_hash, $2::text, $8::bigint, $9::bigint, rev FROM p "
     "ON CONFLICT (key_hash, device) DO UPDATE SET seq = excluded.seq, delta = excluded.delta, "
     "seen = excluded.seen"},
    // The same for a key not stored yet; no row when another sync made it.
    {"create_synced",
     "WITH p AS (INSERT INTO profiles (key_hash, gems, inv, seasons, daily, created, updated) "
     "VALUES ($1, $3, $4, $5, $6, $7, $7) ON CONFLICT (key_hash) DO NOTHING RETURNING key_hash) "
     "INSERT INTO device_marks (key_hash, device, seq, delta, seen) "
     "SELECT key_hash, $2::text, $8::bigint, $9::bigint, 0 FROM p"},
    {"insert_profile",
     "INSERT INTO profiles (key_hash, gems, inv, seasons, daily, created, updated) "
     "VALUES ($1, 0, '[]', '{}', '{}', $2, $2) ON CONFLICT (key_hash) DO NOTHING"},
    {"lock_profile",
     "SELECT gems, inv, seasons, daily FROM profiles WHERE key_hash = $1 FOR UPDATE"},
    {"select_mark", "SELECT seq, delta FROM device_marks WHERE key_hash = $1 AND device = $2"},
    {"update_profile",
     "UPDATE profiles SET gems = $2, inv = $3, seasons = $4, daily = $5, updated = $6, "
     "rev = rev + 1 WHERE key_hash = $1"},
    {"upsert_mark",
     "INSERT INTO device_marks (key_hash, device, seq, delta, seen) VALUES ($1, $2, $3, $4, "
     "(SELECT rev FROM profiles WHERE key_hash = $1)) ON CONFLICT (key_hash, device) DO UPDATE "
     "SET seq = excluded.seq, delta = excluded.delta, seen = excluded.seen"},
    {"prune_marks",
     "DELETE FROM device_marks WHERE key_hash = $1 AND device IN (SELECT device FROM device_marks "
     "WHERE key_hash = $1 ORDER BY seen DESC, device OFFSET $2)"},
    // $1 day, $2 key hash, $3 name, $4 shots, $5 document, $6 now. A run
    // with fewer shots than the key's takes its place with a new id (taken
    // now); otherwise only the name changes. The key's own row is never
    // ahead of itself, before the write or after.
    {"record_run",
     "WITH r AS (INSERT INTO daily_runs (day, key_hash, name, shots, replay, created) "
     "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (day, key_hash) DO UPDATE SET "
     "name = excluded.name, "
     "id = CASE WHEN excluded.shots < daily_runs.shots THEN excluded.id ELSE daily_runs.id END, "
     "replay = CASE WHEN excluded.shots < daily_runs.shots THEN excluded.replay "
     "ELSE daily_runs.replay END, "
     "created = CASE WHEN excluded.shots < daily_runs.shots THEN excluded.created "
     "ELSE daily_runs.created END, "
     "shots = LEAST(excluded.shots, daily_runs.shots) RETURNING id, day, name, shots) "
     "SELECT r.id, r.name, r.shots, " CAROMI_RUNS_AHEAD("r") " FROM r"},
    {"board_top",
     "SELECT id, name, shots FROM daily_runs WHERE day = $1 ORDER BY shots, id LIMIT $2"},
    {"board_own", "SELECT d.id, d.name, d.shots, " CAROMI_RUNS_AHEAD(
                      "d") " FROM daily_runs d "
                           "WHERE d.day = $1 AND d.key_hash = $2"},
    {"run_replay", "SELECT replay FROM daily_runs WHERE id = $1"},
    {"prune_runs", "DELETE FROM daily_runs WHERE day < $1"},
    {"count_hello",
     "INSERT INTO hellos (day, game, platform, n, count) VALUES ($1, $2, $3, $4, 1) "
     "ON CONFLICT (day, game, platform, n) DO UPDATE SET count = hellos.count + 1"},
}};
#undef CAROMI_RUNS_AHEAD

std::string unixNow() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

class Connection {
 public:
  explicit Connection(const std::string& url) : link_(url), conn_(link_.raw()) {}
  ~Connection() { dropAnswer(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool healthy() const { return !broken_ && PQstatus(conn_) == CONNECTION_OK; }
  void reset() {
    dropAnswer();
    awaiting_ = false;
    PQreset(conn_);
    prepared_ = false;
    broken_ = false;
  }

  // One statement of a pipeline: a prepared one by name, or plain SQL.
  struct Step {
    const char* prepared = nullptr;
    const char* sql = nullptr;
    std::vector<std::string> params;
  };

  PgResult runStep(const Step& step) {
    if (!prepared_) prepare();
    std::vector<const char*> values;
    for (const auto& p : step.params)
      values.push_back(p.c_str());
    return check(PQexecPrepared(conn_, step.prepared, static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0));
  }

  // Sends the steps at once, as one transaction, and reads their results:
  // one round trip. The first failure throws (after the whole pipeline is
  // read); then none of the steps took effect.
  std::vector<PgResult> pipeline(const std::vector<Step>& steps) {
    if (!prepared_) prepare();
    if (PQenterPipelineMode(conn_) != 1) throw StoreError("postgresql: no pipeline mode");
    std::string error;
    for (const auto& step : steps)
      if (!send(step) && error.empty()) error = PQerrorMessage(conn_);
    if (PQpipelineSync(conn_) != 1 && error.empty()) error = PQerrorMessage(conn_);
    std::vector<PgResult> results;
    for (std::size_t i = 0; error.empty() && i < steps.size(); ++i) {
      PGresult* r = PQgetResult(conn_);
      const auto status = PQresultStatus(r);
      if (!r || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK))
        error = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
      results.emplace_back(r);
      while (PGresult* rest = PQgetResult(conn_))
        PQclear(rest);
    }
    // Whatever is left up to the sync point (an aborted pipeline), and
    // whether the transaction ends there in a commit.
    for (PGresult* r = PQgetResult(conn_); r; r = PQgetResult(conn_)) {
      const auto status = PQresultStatus(r);
      if (status == PGRES_FATAL_ERROR && error.empty()) error = PQresultErrorMessage(r);
      PQclear(r);
      if (status == PGRES_PIPELINE_SYNC) break;
    }
    if (PQexitPipelineMode(conn_) != 1) broken_ = true;
    if (!error.empty()) throw StoreError("postgresql: " + error);
    return results;
  }

  PgResult exec(const char* sql) { return check(PQexec(conn_, sql)); }

  // -- one statement without waiting (for an event loop) ---------------------
  // Whether a statement may be sent without first preparing or mending.
  bool readyToSend() const { return healthy() && prepared_; }
  int socket() const { return PQsocket(conn_); }
  // Sends one prepared statement and returns at once (the statement is
  // small: it goes out whole). False when it could not be sent.
  bool sendStep(const Step& step) {
    if (send(step)) return awaiting_ = true;
    broken_ = PQstatus(conn_) != CONNECTION_OK;
    return false;
  }
  // A statement sent whose answer will not be read: only a reset mends that.
  void abandon() {
    if (awaiting_) broken_ = true;
  }
  // Reads what has arrived of the answer to sendStep, without waiting.
  // Nothing while it is not whole; then its result, or StoreError as
  // runStep throws.
  std::optional<PgResult> answered() {
    if (PQconsumeInput(conn_) != 1) {
      broken_ = true;
      awaiting_ = false;
      dropAnswer();
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(conn_));
    }
    while (PQisBusy(conn_) == 0) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        awaiting_ = false;
        PGresult* whole = std::exchange(answer_, nullptr);
        if (!whole) throw StoreError("postgresql: no result");
        return check(whole);
      }
      if (!answer_)
        answer_ = r;
      else
        PQclear(r);
    }
    return std::nullopt;
  }

  template <typename... T>
  PgResult run(const char* name, const T&... params) {
    if (!prepared_) prepare();
    const std::array<std::string, sizeof...(T)> texts{toText(params)...};
    std::array<const char*, sizeof...(T) + 1> values{};
    for (std::size_t i = 0; i < texts.size(); ++i)
      values[i] = texts[i].c_str();
    return check(PQexecPrepared(conn_, name, static_cast<int>(texts.size()), values.data(), nullptr,
                                nullptr, 0));
  }

  // Runs SQL with parameters, unprepared (migrations).
  template <typename... T>
  PgResult params(const char* sql, const T&... params) {
    const std::array<std::string, sizeof...(T)> texts{toText(params)...};
    std::array<const char*, sizeof...(T) + 1> values{};
    for (std::size_t i = 0; i < texts.size(); ++i)
      values[i] = texts[i].c_str();
    return check(PQexecParams(conn_, sql, static_cast<int>(texts.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
  }

 private:
  bool send(const Step& step) {
    std::vector<const char*> values;
    for (const auto& p : step.params)
      values.push_back(p.c_str());
    const int n = static_cast<int>(values.size());
    return (step.prepared
                ? PQsendQueryPrepared(conn_, step.prepared, n, values.data(), nullptr, nullptr, 0)
                : PQsendQueryParams(conn_, step.sql, n, nullptr, values.data(), nullptr, nullptr,
                                    0)) == 1;
  }

  static std::string toText(const std::string& s) { return s; }
  static std::string toText(std::int64_t n) { return std::to_string(n); }
  static std::string toText(int n) { return std::to_string(n); }
  static std::string toText(long long n) { return std::to_string(n); }

  void prepare() {
    for (const auto& p : STATEMENTS)
      check(PQprepare(conn_, p.name, p.sql, 0, nullptr));
    prepared_ = true;
  }

  PgResult check(PGresult* r) {
    PgResult owned(r);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError(std::string("postgresql: ") +
                       (r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)));
    return owned;
  }

  PgConnection link_;
  PGconn* conn_;  // link_'s, kept through resets
  bool prepared_ = false;
  bool broken_ = false;         // left in a state only a reset mends
  PGresult* answer_ = nullptr;  // the first result of answered()'s statement so far
  bool awaiting_ = false;       // sendStep's statement is not answered whole yet

  void dropAnswer() { PQclear(std::exchange(answer_, nullptr)); }
};

// Records this process wrote, by key hash, with the revision each was written
// at; the oldest go when the kept texts pass a budget. A record is kept from
// its key's second write here on: keys synced once in a long while (most of
// them when there are many) cost no keeping and no eviction.
class KeptRecords {
 public:
  struct Record {
    std::int64_t rev = 0;
    Profile profile;
  };

  std::optional<Record> find(const std::string& keyHash) {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(keyHash);
    if (it == records_.end()) return std::nullopt;
    return it->second.record;
  }

  void keep(const std::string& keyHash, std::int64_t rev, Profile profile, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!records_.contains(keyHash) && !seenBefore(keyHash)) return;
    forgetLocked(keyHash);
    bytes += keyHash.size() + RECORD_OVERHEAD_BYTES;
    order_.push_back(keyHash);
    records_.emplace(keyHash, Kept{.record = {.rev = rev, .profile = std::move(profile)},
                                   .bytes = bytes,
                                   .at = std::prev(order_.end())});
    bytes_ += bytes;
    while (bytes_ > BUDGET_BYTES && !order_.empty())
      forgetLocked(order_.front());
  }

  void forget(const std::string& keyHash) {
    std::lock_guard lock(mutex_);
    forgetLocked(keyHash);
  }

 private:
  // What one kept record costs beside its texts (map node, list node,
  // vectors), roughly.
  static constexpr std::size_t RECORD_OVERHEAD_BYTES = 256;
  static constexpr std::size_t BUDGET_BYTES = 16u << 20;

  // Slots of key hashes written once here: a later write of one that is
  // still in its slot keeps the record.
  static constexpr std::size_t SEEN_SLOTS = 1u << 16;

  // Whether the key was written here lately; notes it if not.
  bool seenBefore(const std::string& keyHash) {
    const std::size_t h = std::hash<std::string>{}(keyHash);
    std::size_t& slot = seen_[h % SEEN_SLOTS];
    if (slot == h) return true;
    slot = h;
    return false;
  }

  struct Kept {
    Record record;
    std::size_t bytes;
    std::list<std::string>::iterator at;
  };

  void forgetLocked(const std::string& keyHash) {
    const auto it = records_.find(keyHash);
    if (it == records_.end()) return;
    bytes_ -= it->second.bytes;
    order_.erase(it->second.at);
    records_.erase(it);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Kept> records_;
  std::list<std::string> order_;  // oldest first
  std::size_t bytes_ = 0;
  std::vector<std::size_t> seen_ = std::vector<std::size_t>(SEEN_SLOTS);
};

class PostgresStore final : public Store {
 public:
  PostgresStore(const std::string& url, int connections) : url_(url) {
    auto first = std::make_unique<Connection>(url);
    migrate(*first);
    idle_.push_back(std::move(first));
    for (int i = 1; i < connections; ++i)
      idle_.push_back(std::make_unique<Connection>(url));
    for (int i = 0; i < connections; ++i)
      drainers_.emplace_back([this] { drainLoop(); });
  }

  ~PostgresStore() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    drainWake_.notify_all();
    for (std::thread& t : drainers_)
      t.join();
  }

  // A sync that gets a connection runs at once, together with the syncs of
  // other keys that wait for one (up to a batch): their reads go in one
  // round trip, then their writes in another. A sync that waits may so be
  // done by another thread; whatever fails, every sync taken is answered.
  int threads() const override { return DEFAULT_STORE_THREADS_POSTGRES; }

  SyncResult sync(const std::string& keyHash, const SyncRequest& request) override {
    Job mine{.keyHash = keyHash, .request = request};
    Waiter me{.job = &mine};
    std::unique_ptr<Connection> c = borrow(me);
    if (!c) return mine.outcome();
    {
      GiveBack giveBack{*this, c};
      lead(*c, mine);
    }
    return mine.outcome();
  }

  // As sync, but a sync that finds every connection busy waits without its
  // thread: the thread that next has a connection runs it (in a batch, or
  // next) and answers it, so a waiting sync costs no thread and no wake.
  void syncThen(std::string keyHash, std::shared_ptr<const SyncRequest> request,
                SyncDone done) override {
    auto parked = std::make_unique<Parked>(std::move(keyHash), std::move(request), std::move(done));
    std::unique_ptr<Connection> c;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty() || !waiters_.empty()) {
        waiters_.push_back(&parked.release()->waiter);
        return;
      }
      c = std::move(idle_.back());
      idle_.pop_back();
    }
    drive(std::move(c), std::move(parked));
  }

  // A sync that finds every connection busy, or others waiting, is parked as
  // in syncThen. One that finds a connection free runs on `loop`: each of its
  // statements is sent and the loop waits for the answer, as syncOne would
  // run them (the kept record, else read and write). One that must go on
  // under the row lock, or meets a failure, goes to the front of the line
  // for the drainer to finish as syncOne does, with its losses counted.
  bool startSync(const std::string& keyHash, const std::shared_ptr<const SyncRequest>& request,
                 const SyncDone& done, LoopWaits* loop) override {
    std::unique_ptr<Connection> c;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty() && waiters_.empty()) {
        if (!loop || !idle_.back()->readyToSend()) return false;
        c = std::move(idle_.back());
        idle_.pop_back();
      } else {
        waiters_.push_back(&(new Parked(keyHash, request, done))->waiter);
        return true;
      }
    }
    auto run = std::make_shared<LoopSync>(*this, *loop, std::move(c),
                                          std::make_unique<Parked>(keyHash, request, done));
    run->start();
    return true;
  }

  void hello(const HelloCount& h) override {
    withConnection([&](Connection& c) {
      c.run("count_hello", h.day, h.game, h.platform, h.n);
      return 0;
    });
  }

  std::vector<HelloCount> helloCounts() override {
    return withConnection([&](Connection& c) {
      PgResult r = c.exec("SELECT day, game, platform, n, count FROM hellos ORDER BY 1, 2, 3, 4");
      std::vector<HelloCount> out;
      for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), static_cast<int>(r.integer(i, 3)),
                       r.integer(i, 4)});
      return out;
    });
  }

  std::optional<Profile> profile(const std::string& keyHash) override {
    return withConnection([&](Connection& c) -> std::optional<Profile> {
      PgResult r =
          c.params("SELECT gems, inv, seasons, daily FROM profiles WHERE key_hash = $1", keyHash);
      if (r.rows() == 0) return std::nullopt;
      return profileFromColumns(r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3));
    });
  }

  std::int64_t profileCount() override {
    return withConnection(
        [&](Connection& c) { return c.exec("SELECT count(*) FROM profiles").integer(0, 0); });
  }

  int schemaVersion() override {
    return withConnection([&](Connection& c) {
      return static_cast<int>(
          c.exec("SELECT coalesce(max(version), 0) FROM schema_version").integer(0, 0));
    });
  }

  std::optional<KeptRating> onlineRating(const std::string& keyHash) override {
    return withConnection([&](Connection& c) -> std::optional<KeptRating> {
      const PgResult r =
          c.params("SELECT name, rating, games FROM online_ratings WHERE key_hash = $1", keyHash);
      if (r.rows() == 0) return std::nullopt;
      return KeptRating{keyHash, r.text(0, 0), ratingOfText(r.text(0, 1)), r.integer(0, 2)};
    });
  }

  void saveRatings(const std::vector<KeptRating>& ratings) override {
    withConnection([&](Connection& c) {
      c.exec("BEGIN");
      try {
        for (const KeptRating& r : ratings)
          c.params(
              "INSERT INTO online_ratings (key_hash, name, rating, rank_order, games, updated) "
              "VALUES ($1, $2, $3, $4, 1, $5) ON CONFLICT (key_hash) DO UPDATE SET name = "
              "excluded.name, rating = excluded.rating, rank_order = excluded.rank_order, "
              "games = online_ratings.games + 1, updated = excluded.updated",
              r.keyHash, r.name, ratingText(r.rating), ratingOrder(r.rating), unixNow());
        c.exec("COMMIT");
      } catch (...) {
        c.exec("ROLLBACK");
        throw;
      }
      return 0;
    });
  }

  std::vector<KeptRating> ratingBoard(std::size_t top) override {
    return withConnection([&](Connection& c) {
      const PgResult r = c.params(
          "SELECT key_hash, name, rating, games FROM online_ratings "
          "ORDER BY rank_order DESC, key_hash LIMIT $1",
          static_cast<std::int64_t>(top));
      std::vector<KeptRating> out;
      for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.text(i, 1), ratingOfText(r.text(i, 2)), r.integer(i, 3)});
      return out;
    });
  }

  BoardRun recordRun(const DailyRun& run) override {
    return withConnection([&](Connection& c) {
      const PgResult r = c.run("record_run", run.day, run.keyHash, run.name,
                               static_cast<std::int64_t>(run.shots), run.replay, unixNow());
      if (r.rows() != 1) throw StoreError("postgresql: a run was not recorded");
      return boardRun(r.integer(0, 3) + 1, r.text(0, 1), r.integer(0, 2), r.integer(0, 0));
    });
  }

  DailyBoard board(const std::string& day, std::size_t top, const std::string& keyHash) override {
    return withConnection([&](Connection& c) {
      std::vector<Connection::Step> steps = {
          {.prepared = "board_top", .params = {day, std::to_string(top)}}};
      if (!keyHash.empty()) steps.push_back({.prepared = "board_own", .params = {day, keyHash}});
      const std::vector<PgResult> read = c.pipeline(steps);
      DailyBoard out;
      const PgResult& runs = read[0];
      for (int i = 0; i < runs.rows(); ++i)
        out.runs.push_back(
            boardRun(i + 1, runs.text(i, 1), runs.integer(i, 2), runs.integer(i, 0)));
      if (read.size() > 1 && read[1].rows() == 1) {
        const PgResult& own = read[1];
        out.own =
            boardRun(own.integer(0, 3) + 1, own.text(0, 1), own.integer(0, 2), own.integer(0, 0));
      }
      return out;
    });
  }

  std::int64_t pruneRuns(const std::string& day) override {
    return withConnection([&](Connection& c) { return c.run("prune_runs", day).touched(); });
  }

  std::optional<std::string> runReplay(std::int64_t id) override {
    return withConnection([&](Connection& c) -> std::optional<std::string> {
      const PgResult r = c.run("run_replay", id);
      if (r.rows() == 0) return std::nullopt;
      return r.text(0, 0);
    });
  }

 private:
  // One sync waiting to be done, by its own thread or by another's batch.
  struct Job {
    const std::string& keyHash;
    const SyncRequest& request;
    int lost = 0;  // attempts that lost their race before this job was taken
    std::optional<SyncResult> result{};
    std::exception_ptr error{};

    SyncResult outcome() {
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  };

  // Runs `mine` on `c` together with the syncs of other keys that wait for a
  // connection (up to a batch); answers every sync it took but `mine`.
  void lead(Connection& c, Job& mine) {
    const std::vector<Waiter*> others = gather(mine.keyHash);
    std::vector<Job*> jobs = {&mine};
    for (Waiter* w : others)
      jobs.push_back(w->job);
    std::vector<bool> answered(others.size(), false);
    try {
      mend(c);
      if (jobs.size() == 1) {
        mine.result = syncOne(c, mine.keyHash, mine.request, mine.lost);
      } else {
        const std::vector<Job*> alone = syncBatch(c, jobs);
        hand(others, answered);  // those done wait for no other
        for (Job* j : alone)
          goOnAlone(c, *j);
      }
    } catch (...) {
      for (std::size_t i = 0; i < jobs.size(); ++i)
        if ((i == 0 || !answered[i - 1]) && !jobs[i]->result && !jobs[i]->error)
          jobs[i]->error = std::current_exception();
    }
    hand(others, answered);
  }

  // A sync on its own: from the kept record, else read and write, and after
  // the losses of `lost` earlier attempts counted in, under the row lock.
  SyncResult syncOne(Connection& c, const std::string& keyHash, const SyncRequest& request,
                     int lost) {
    if (lost == 0)
      if (auto done = syncKept(c, keyHash, request)) return std::move(*done);
    for (int attempt = lost; attempt < OPTIMISTIC_ATTEMPTS; ++attempt)
      if (auto done = syncUnlocked(c, keyHash, request)) return std::move(*done);
    kept_.forget(keyHash);
    return syncLocked(c, keyHash, request);
  }

  // A sync planned from the kept record or from what its read found: the
  // answer when no write is needed, else the write and what it will store.
  struct Plan {
    std::optional<SyncResult> answer{};
    bool known = false;
    std::int64_t rev = 0;  // the revision the write applies to
    SyncStep step{};
  };

  // The plan from the record this process wrote last, if it can be used:
  // not when there is none or the sync is refused (that is decided on the
  // stored record). No retry gets through its write (the write checks), so
  // the device's mark plays no part.
  std::optional<Plan> keptPlan(const std::string& keyHash, const SyncRequest& request) {
    auto kept = kept_.find(keyHash);
    if (!kept) return std::nullopt;
    Plan plan{
        .known = true, .rev = kept->rev, .step = applySync(kept->profile, std::nullopt, request)};
    if (!plan.step.error.empty()) return std::nullopt;
    return plan;
  }

  static Plan readPlan(const PgResult& read, const SyncRequest& request) {
    Plan plan{.known = read.rows() > 0};
    if (!plan.known && request.join) {
      plan.answer = SyncResult{SyncStatus::unknown, {}, false};
      return plan;
    }
    Profile current;
    std::optional<DeviceMark> mark;
    if (plan.known) {
      current =
          profileFromColumns(read.integer(0, 0), read.text(0, 1), read.text(0, 2), read.text(0, 3));
      plan.rev = read.integer(0, 4);
      if (!read.null(0, 5)) mark = DeviceMark{read.integer(0, 5), read.integer(0, 6)};
    }
    plan.step = applySync(current, mark, request);
    if (!plan.step.error.empty())
      plan.answer = SyncResult{SyncStatus::refused, plan.step.error, false};
    else if (plan.step.replay)
      plan.answer = SyncResult{SyncStatus::ok, std::move(plan.step.reply), true};
    return plan;
  }

  static Connection::Step readStep(const std::string& keyHash, const SyncRequest& request) {
    return {.prepared = "read_sync", .params = {keyHash, request.device}};
  }

  // The write of a plan: `write_kept` from a kept record, else
  // `write_synced` or `create_synced` after a read.
  static Connection::Step writeStep(const std::string& keyHash, const SyncRequest& request,
                                    const Plan& plan, bool fromKept) {
    const Profile& p = plan.step.profile;
    const ProfileTexts& t = plan.step.texts;
    const DeviceMark& m = plan.step.mark;
    std::vector<std::string> params = {
        keyHash,   request.device,        std::to_string(p.gems), t.inv, t.seasons, t.daily,
        unixNow(), std::to_string(m.seq), std::to_string(m.delta)};
    if (plan.known) {
      params.push_back(std::to_string(plan.rev));
      params.push_back(std::to_string(MAX_DEVICES_PER_KEY - 1));
    }
    const char* name = !plan.known ? "create_synced" : fromKept ? "write_kept" : "write_synced";
    return {.prepared = name, .params = std::move(params)};
  }

  // What the write of a plan gave: the sync's result, or nothing when
  // another sync wrote the record first (or the kept write met a retry).
  std::optional<SyncResult> written(const std::string& keyHash, const PgResult& wrote, Plan& plan) {
    if (wrote.touched() == 0) {
      kept_.forget(keyHash);
      return std::nullopt;
    }
    const ProfileTexts& t = plan.step.texts;
    // A new record starts at revision 0.
    kept_.keep(keyHash, plan.known ? plan.rev + 1 : 0, std::move(plan.step.profile),
               t.inv.size() + t.seasons.size() + t.daily.size());
    return SyncResult{SyncStatus::ok, std::move(plan.step.reply), false};
  }

  // One statement from the record this process wrote last: nothing when it
  // has none, when the sync is refused, or when the record moved on or the
  // request is a retry.
  std::optional<SyncResult> syncKept(Connection& c, const std::string& keyHash,
                                     const SyncRequest& request) {
    auto plan = keptPlan(keyHash, request);
    if (!plan) return std::nullopt;
    return written(keyHash, c.runStep(writeStep(keyHash, request, *plan, true)), *plan);
  }

  // Two statements, each its own transaction: read the record and the
  // device's mark; write both if the record is still at the revision read.
  // Nothing when another sync wrote the key in between.
  std::optional<SyncResult> syncUnlocked(Connection& c, const std::string& keyHash,
                                         const SyncRequest& request) {
    Plan plan = readPlan(c.runStep(readStep(keyHash, request)), request);
    if (plan.answer) return std::move(plan.answer);
    return written(keyHash, c.runStep(writeStep(keyHash, request, plan, false)), plan);
  }

  // Syncs of different keys in two round trips, each one transaction: the
  // reads with the writes from kept records, then the writes after the
  // reads. Each transaction writes its records in the order of their key
  // hashes, so two of them never wait for each other's locks in a circle.
  // Gives the syncs that are to go on alone (after the others are answered):
  // those whose write lost its race, and every sync of a transaction that
  // failed (none of its writes took effect).
  std::vector<Job*> syncBatch(Connection& c, std::vector<Job*> jobs) {
    std::ranges::sort(jobs, {}, [](const Job* j) -> const std::string& { return j->keyHash; });
    std::vector<Plan> plans(jobs.size());
    std::vector<bool> fromKept(jobs.size(), false), alone(jobs.size(), false);
    std::vector<Connection::Step> reads, keptWrites;
    std::vector<std::size_t> readJobs, keptJobs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const Job& job = *jobs[i];
      if (auto plan = keptPlan(job.keyHash, job.request)) {
        plans[i] = std::move(*plan);
        fromKept[i] = true;
        keptWrites.push_back(writeStep(job.keyHash, job.request, plans[i], true));
        keptJobs.push_back(i);
      } else {
        reads.push_back(readStep(job.keyHash, job.request));
        readJobs.push_back(i);
      }
    }
    std::vector<Connection::Step> first = std::move(reads);
    std::ranges::move(keptWrites, std::back_inserter(first));
    std::vector<std::size_t> firstJobs = std::move(readJobs);
    firstJobs.insert(firstJobs.end(), keptJobs.begin(), keptJobs.end());

    std::vector<Connection::Step> writes;
    std::vector<std::size_t> writeJobs;
    if (const auto results = runTogether(c, first, firstJobs, jobs, alone)) {
      for (std::size_t k = 0; k < first.size(); ++k) {
        const std::size_t i = firstJobs[k];
        Job& job = *jobs[i];
        if (fromKept[i]) {
          alone[i] = !(job.result = written(job.keyHash, (*results)[k], plans[i]));
        } else if (plans[i] = readPlan((*results)[k], job.request); plans[i].answer) {
          job.result = std::move(plans[i].answer);
        } else {
          writes.push_back(writeStep(job.keyHash, job.request, plans[i], false));
          writeJobs.push_back(i);
        }
      }
    }
    if (!writes.empty())
      if (const auto results = runTogether(c, writes, writeJobs, jobs, alone))
        for (std::size_t k = 0; k < writes.size(); ++k) {
          const std::size_t i = writeJobs[k];
          Job& job = *jobs[i];
          alone[i] = !(job.result = written(job.keyHash, (*results)[k], plans[i]));
        }
    std::vector<Job*> left;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (alone[i]) left.push_back(jobs[i]);
    return left;
  }

  // Runs the steps of the syncs `which` as one transaction; when it fails,
  // nothing, and those syncs go on alone.
  std::optional<std::vector<PgResult>> runTogether(Connection& c,
                                                   const std::vector<Connection::Step>& steps,
                                                   const std::vector<std::size_t>& which,
                                                   const std::vector<Job*>& jobs,
                                                   std::vector<bool>& alone) {
    try {
      mend(c);
      return c.pipeline(steps);
    } catch (const StoreError&) {
      for (std::size_t i : which) {
        kept_.forget(jobs[i]->keyHash);
        alone[i] = true;
      }
      return std::nullopt;
    }
  }

  // The rest of a batch's sync whose first attempt lost its race (or whose
  // read failed): on its own, with that attempt counted.
  void goOnAlone(Connection& c, Job& job) {
    try {
      mend(c);
      job.result = syncOne(c, job.keyHash, job.request, 1);
    } catch (const StoreError&) {
      job.error = std::current_exception();
    }
  }

  // Two round trips under the key's row lock: begin, create (unless
  // joining), lock and read; then write and commit.
  static SyncResult syncLocked(Connection& c, const std::string& keyHash,
                               const SyncRequest& request) {
    using Step = Connection::Step;
    const std::string now = unixNow();
    try {
      std::vector<Step> open = {{.sql = "BEGIN", .params = {}}};
      if (!request.join) open.push_back({.prepared = "insert_profile", .params = {keyHash, now}});
      open.push_back({.prepared = "lock_profile", .params = {keyHash}});
      open.push_back({.prepared = "select_mark", .params = {keyHash, request.device}});
      const std::vector<PgResult> read = c.pipeline(open);
      const PgResult& row = read[read.size() - 2];
      const PgResult& m = read.back();
      if (row.rows() == 0) {
        c.exec("ROLLBACK");
        return {SyncStatus::unknown, {}, false};
      }
      const Profile current =
          profileFromColumns(row.integer(0, 0), row.text(0, 1), row.text(0, 2), row.text(0, 3));
      std::optional<DeviceMark> mark;
      if (m.rows() > 0) mark = DeviceMark{m.integer(0, 0), m.integer(0, 1)};
      SyncStep step = applySync(current, mark, request);
      if (!step.error.empty() || step.replay) {
        c.exec("ROLLBACK");
        if (!step.error.empty()) return {SyncStatus::refused, step.error, false};
        return {SyncStatus::ok, std::move(step.reply), true};
      }
      const Profile& p = step.profile;
      c.pipeline(
          {{.prepared = "update_profile",
            .params = {keyHash, std::to_string(p.gems), step.texts.inv, step.texts.seasons,
                       step.texts.daily, now}},
           {.prepared = "upsert_mark",
            .params = {keyHash, request.device, std::to_string(step.mark.seq),
                       std::to_string(step.mark.delta)}},
           {.prepared = "prune_marks", .params = {keyHash, std::to_string(MAX_DEVICES_PER_KEY)}},
           {.sql = "COMMIT", .params = {}}});
      return {SyncStatus::ok, std::move(step.reply), false};
    } catch (const StoreError&) {
      try {
        if (c.healthy()) c.exec("ROLLBACK");
      } catch (const StoreError&) {
      }
      throw;
    }
  }

  static void migrate(Connection& c) {
    c.exec("BEGIN");
    try {
      // One process migrates at a time; the others wait and find it done.
      c.params("SELECT pg_advisory_xact_lock($1)", MIGRATION_LOCK_ID);
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
          "applied BIGINT NOT NULL)");
      const int from = static_cast<int>(
          c.exec("SELECT coalesce(max(version), 0) FROM schema_version").integer(0, 0));
      if (from > SCHEMA_VERSION)
        throw StoreError("the database's schema version " + std::to_string(from) +
                         " is newer than this server's " + std::to_string(SCHEMA_VERSION));
      for (int v = from; v < SCHEMA_VERSION; ++v) {
        c.exec(MIGRATIONS[static_cast<std::size_t>(v)]);
        c.params("INSERT INTO schema_version (version, applied) VALUES ($1, $2)", v + 1, unixNow());
      }
      c.exec("COMMIT");
    } catch (const StoreError&) {
      try {
        c.exec("ROLLBACK");
      } catch (const StoreError&) {
      }
      throw;
    }
  }

  // A thread waiting for a connection; the one given back is handed to it.
  // A waiting sync (`job`) may instead be done by another thread's batch.
  // It is woken once, after the waker has let the mutex go, so it runs at
  // once rather than wake only to wait for the mutex; the waker holds its
  // own share of `wake`, which the woken thread may leave at once.
  // (The library's semaphore spins with sched_yield before it sleeps, which
  // with many serving threads hands the core around instead.)
  class Wakeup {
   public:
    void wait() {
      std::unique_lock lock(mutex_);
      woken_.wait(lock, [this] { return done_; });
    }
    void signal() {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      woken_.notify_one();
    }

   private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
  };
  using Wake = std::shared_ptr<Wakeup>;
  struct Parked;
  struct Waiter {
    Job* job = nullptr;
    Wake wake{};  // none when the sync is parked
    std::unique_ptr<Connection> connection{};
    Parked* parked = nullptr;
  };
  // A sync waiting without a thread (syncThen): what it holds, and whom to
  // answer. Owned by the queue of waiters until a thread takes it.
  struct Parked {
    Parked(std::string k, std::shared_ptr<const SyncRequest> r, SyncDone d)
        : keyHash(std::move(k)), request(std::move(r)), done(std::move(d)) {}
    std::string keyHash;
    std::shared_ptr<const SyncRequest> request;
    SyncDone done;
    Job job{.keyHash = keyHash, .request = *request};
    Waiter waiter{.job = &job, .parked = this};
  };

  static void answer(std::unique_ptr<Parked> p) {
    try {
      p->done(std::move(p->job.result), p->job.error);
    } catch (...) {  // `done` must not throw; nothing more is owed to it
    }
  }

  // One sync run on an event loop (startSync), statement by statement:
  // the write from the kept record, else up to OPTIMISTIC_ATTEMPTS reads and
  // writes. Done, it gives the connection back and answers; otherwise it
  // parks itself first in line, its losses counted, with the connection
  // idle for the drainer.
  class LoopSync : public std::enable_shared_from_this<LoopSync> {
   public:
    LoopSync(PostgresStore& store, LoopWaits& loop, std::unique_ptr<Connection> c,
             std::unique_ptr<Parked> sync)
        : store_(store), loop_(loop), c_(std::move(c)), sync_(std::move(sync)) {}

    void start() {
      try {
        if (auto plan = store_.keptPlan(sync_->keyHash, *sync_->request)) {
          plan_ = std::move(*plan);
          return send(Stage::keptWrite, writeStep(sync_->keyHash, *sync_->request, plan_, true));
        }
        read();
      } catch (...) {
        handOver();
      }
    }

   private:
    enum class Stage { keptWrite, read, write };

    void read() { send(Stage::read, readStep(sync_->keyHash, *sync_->request)); }

    void send(Stage stage, const Connection::Step& step) {
      stage_ = stage;
      if (!c_->sendStep(step)) return handOver();
      wait();
    }

    void wait() {
      loop_.whenReadable(c_->socket(), [self = shared_from_this()](bool ok) {
        if (!ok) return self->handOver();
        try {
          self->arrived();
        } catch (...) {
          self->handOver();
        }
      });
    }

    void arrived() {
      std::optional<PgResult> r = c_->answered();
      if (!r) return wait();
      const std::string& keyHash = sync_->keyHash;
      const SyncRequest& request = *sync_->request;
      switch (stage_) {
        case Stage::keptWrite:
          if (auto done = store_.written(keyHash, *r, plan_)) return finish(std::move(*done));
          return read();
        case Stage::read:
          plan_ = readPlan(*r, request);
          if (plan_.answer) return finish(std::move(*plan_.answer));
          return send(Stage::write, writeStep(keyHash, request, plan_, false));
        case Stage::write:
          if (auto done = store_.written(keyHash, *r, plan_)) return finish(std::move(*done));
          if (++sync_->job.lost < OPTIMISTIC_ATTEMPTS) return read();
          return handOver();
      }
    }

    void finish(SyncResult result) {
      { GiveBack giveBack{store_, c_}; }
      sync_->job.result = std::move(result);
      answer(std::move(sync_));
    }

    // To the drainer, first in line: it has waited its turn already.
    void handOver() {
      c_->abandon();
      {
        std::lock_guard lock(store_.mutex_);
        store_.waiters_.push_front(&sync_.release()->waiter);
        store_.idle_.push_back(std::move(c_));
      }
      store_.drainWake_.notify_one();
    }

    PostgresStore& store_;
    LoopWaits& loop_;
    std::unique_ptr<Connection> c_;
    std::unique_ptr<Parked> sync_;
    Stage stage_ = Stage::read;
    Plan plan_{};
  };

  // The most syncs one connection runs together.
  static constexpr std::size_t MAX_BATCH_SYNCS = 8;

  // Takes an idle connection, or waits for one. When all are busy the
  // borrowers wait in turn: a freed connection goes to the one that has
  // waited longest, never to a later arrival, so no sync waits behind an
  // unlucky number of others. Nothing when the waiter's sync was done
  // meanwhile.
  std::unique_ptr<Connection> borrow(Waiter& me) {
    Wake wake;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty() && waiters_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
      me.wake = wake = std::make_shared<Wakeup>();
      waiters_.push_back(&me);
    }
    wake->wait();
    return std::move(me.connection);
  }

  // Takes waiting syncs of other keys, each key once, the longest waiting
  // first, for a batch with the sync of `keyHash`.
  std::vector<Waiter*> gather(const std::string& keyHash) {
    std::vector<Waiter*> taken;
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end() && taken.size() + 1 < MAX_BATCH_SYNCS;) {
      const Job* job = (*it)->job;
      const auto sameKey = [&](const Waiter* w) { return w->job->keyHash == job->keyHash; };
      if (!job || job->keyHash == keyHash || std::ranges::any_of(taken, sameKey)) {
        ++it;
        continue;
      }
      taken.push_back(*it);
      it = waiters_.erase(it);
    }
    return taken;
  }

  // Wakes the threads whose syncs a batch did, each once: after that their
  // syncs are not touched again.
  void hand(const std::vector<Waiter*>& taken, std::vector<bool>& answered) {
    std::vector<Wake> wakes;
    std::vector<std::unique_ptr<Parked>> parked;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < taken.size(); ++i) {
        Waiter* w = taken[i];
        if (answered[i] || (!w->job->result && !w->job->error)) continue;
        answered[i] = true;
        if (w->parked)
          parked.emplace_back(w->parked);
        else
          wakes.push_back(w->wake);
      }
    }
    for (const Wake& w : wakes)
      w->signal();
    for (auto& p : parked)
      answer(std::move(p));
  }

  // Runs parked syncs on `c`, `first` and then each parked sync that is
  // first in line, until a borrower with a thread is first (it gets `c`) or
  // none waits (`c` goes idle).
  void drive(std::unique_ptr<Connection> c, std::unique_ptr<Parked> first) {
    for (std::unique_ptr<Parked> p = std::move(first); p;) {
      lead(*c, p->job);
      answer(std::move(p));
      Wake wake;
      {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
          idle_.push_back(std::move(c));
          return;
        }
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        if (next->parked) {
          p.reset(next->parked);
          continue;
        }
        next->connection = std::move(c);
        wake = next->wake;
      }
      wake->signal();
      return;
    }
  }

  // A drainer (one a connection): a connection given back by a thread that
  // has its own work to answer (a borrower with a thread), or by a sync on an
  // event loop, while parked syncs are first in line goes idle, and a drainer
  // runs them on it, so no parked sync waits for the next request to arrive,
  // none holds up an unrelated call or a loop, and every connection can be
  // at work.
  void drainLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      drainWake_.wait(lock, [this] { return stopping_ || drainable(); });
      if (!drainable()) return;  // stopping, and nothing parked can run
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      std::unique_ptr<Parked> p(waiters_.front()->parked);
      waiters_.pop_front();
      lock.unlock();
      drive(std::move(c), std::move(p));
      lock.lock();
    }
  }
  bool drainable() const { return !idle_.empty() && !waiters_.empty() && waiters_.front()->parked; }

  // Gives a connection back: to the longest waiting borrower, else idle;
  // when that borrower is a parked sync, idle for the drainer to run it.
  struct GiveBack {
    PostgresStore& store;
    std::unique_ptr<Connection>& c;
    ~GiveBack() {
      Wake wake;
      {
        std::lock_guard lock(store.mutex_);
        if (store.waiters_.empty() || store.waiters_.front()->parked) {
          const bool drain = !store.waiters_.empty();
          store.idle_.push_back(std::move(c));
          if (drain) store.drainWake_.notify_one();
          return;
        }
        Waiter* next = store.waiters_.front();
        store.waiters_.pop_front();
        next->connection = std::move(c);
        wake = next->wake;
      }
      wake->signal();
    }
  };

  // Mends a connection whose link to the server broke.
  static void mend(Connection& c) {
    if (!c.healthy()) c.reset();
    if (!c.healthy()) throw StoreError("the PostgreSQL connection is down");
  }

  template <typename F>
  auto withConnection(F&& f) -> std::invoke_result_t<F, Connection&> {
    Waiter me;
    std::unique_ptr<Connection> c = borrow(me);
    GiveBack giveBack{*this, c};
    mend(*c);
    return f(*c);
  }

  std::string url_;
  KeptRecords kept_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::deque<Waiter*> waiters_;
  std::condition_variable drainWake_;
  bool stopping_ = false;
  // Last: started once the rest is whole.
  std::vector<std::thread> drainers_;  // one a connection
};

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections) {
  return std::make_unique<PostgresStore>(url, std::max(1, connections));
}

}  // namespace caromi::site
