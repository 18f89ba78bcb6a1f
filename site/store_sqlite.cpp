// The SQLite engine: one connection in write-ahead-log mode, one writer at a
// time (a process lock, and SQLite's own lock against other processes). The
// log is copied back into the database by a thread of its own, so syncs seldom
// wait for a checkpoint's writes and flushes.
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "site/store.h"

namespace caromi::site {

namespace {

constexpr int BUSY_TIMEOUT_MS = 10'000;
// The log is checkpointed once it holds this many pages (SQLite's own
// default), and at least this often while it holds any.
constexpr int CHECKPOINT_WAL_PAGES = 1000;
constexpr auto CHECKPOINT_INTERVAL = std::chrono::milliseconds(500);
// The log starts again from its beginning only after a checkpoint during
// which nothing was written. Once it holds this many pages (64 MiB), the
// writer itself checkpoints what the thread has not copied yet, with every
// other sync waiting; this bounds the log's size.
constexpr int WAL_RESTART_PAGES = 16384;

// Numbered migrations: entry i brings the schema from version i to i + 1.
constexpr std::array<const char*, SCHEMA_VERSION> MIGRATIONS = {
    R"sql(
CREATE TABLE profiles (
  key_hash TEXT PRIMARY KEY,
  gems INTEGER NOT NULL,
  inv TEXT NOT NULL,
  seasons TEXT NOT NULL,
  daily TEXT NOT NULL,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE device_marks (
  key_hash TEXT NOT NULL REFERENCES profiles (key_hash),
  device TEXT NOT NULL,
  seq INTEGER NOT NULL,
  delta INTEGER NOT NULL,
  reply TEXT NOT NULL,
  PRIMARY KEY (key_hash, device)
) WITHOUT ROWID;
CREATE TABLE hellos (
  day TEXT NOT NULL,
  game TEXT NOT NULL,
  platform TEXT NOT NULL,
  n INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (day, game, platform, n)
) WITHOUT ROWID;
)sql",
    // Each write of a record counts up its revision (the PostgreSQL engine
    // writes only the revision it read; the schemas stay alike).
    "ALTER TABLE profiles ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;",
    // A device's mark keeps only what answering its retry needs (no reply
    // text), and when it was last written (`seen`, the record's revision
    // then), so that a key keeps the marks of its latest devices only.
    R"sql(
CREATE TABLE device_marks_3 (
  key_hash TEXT NOT NULL REFERENCES profiles (key_hash),
  device TEXT NOT NULL,
  seq INTEGER NOT NULL,
  delta INTEGER NOT NULL,
  seen INTEGER NOT NULL,
  PRIMARY KEY (key_hash, device)
) WITHOUT ROWID;
INSERT INTO device_marks_3 (key_hash, device, seq, delta, seen)
  SELECT key_hash, device, seq, delta, 0 FROM device_marks;
DROP TABLE device_marks;
ALTER TABLE device_marks_3 RENAME TO device_marks;
)sql",
    // The daily board: one run per key and date, ranked by shots and then by
    // id (the order the site took them in; AUTOINCREMENT never reuses one).
    R"sql(
CREATE TABLE daily_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  day TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  name TEXT NOT NULL,
  shots INTEGER NOT NULL,
  replay TEXT NOT NULL,
  created INTEGER NOT NULL,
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
    // Version 6 holds the online matches PostgreSQL shares between server
    // processes; with SQLite one process serves them from memory.
    R"sql(
SELECT 1;
)sql",
};

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the values in order and resets the statement for a fresh run.
  template <typename... T>
  Statement& bind(const T&... values) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    [[maybe_unused]] int i = 0;
    (bindOne(++i, values), ...);
    return *this;
  }

  // True while there is a row.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  void run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
  }

  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  void done() { sqlite3_reset(stmt_); }

 private:
  void bindOne(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, int v) { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Checkpoints the write-ahead log on its own connection. Passive
// checkpoints never block the writer; the serving connection's own automatic
// checkpoints are off.
class Checkpointer {
 public:
  explicit Checkpointer(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the SQLite database " + path + ": " + why);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close(db_);
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Called by the writer after each commit with the log's size in pages.
  void committed(int walPages) {
    if (walPages < CHECKPOINT_WAL_PAGES) {
      pending_ = true;
      return;
    }
    {
      std::lock_guard lock(mutex_);
      full_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, CHECKPOINT_INTERVAL, [this] { return stop_ || full_; });
      if (stop_) break;
      if (!full_ && !pending_.exchange(false)) continue;
      full_ = false;
      lock.unlock();
      // A checkpoint that cannot finish now (a reader still needs the log)
      // is simply tried again later.
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool full_ = false;
  std::atomic<bool> pending_{false};
  std::thread thread_;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the SQLite database " + path + ": " + why);
    }
    try {
      sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
      exec("PRAGMA journal_mode=WAL");
      // In WAL mode NORMAL keeps the database consistent; a power cut may
      // lose the last commits, never half of one.
      exec("PRAGMA synchronous=NORMAL");
      exec("PRAGMA foreign_keys=ON");
      migrate();
      prepare();
      checkpointer_ = std::make_unique<Checkpointer>(path);
      sqlite3_wal_hook(db_, &SqliteStore::walHook, checkpointer_.get());
    } catch (...) {
      statements_.reset();
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteStore() override {
    sqlite3_wal_hook(db_, nullptr, nullptr);
    checkpointer_.reset();
    statements_.reset();
    sqlite3_close(db_);
  }

  int threads() const override { return DEFAULT_STORE_THREADS_SQLITE; }

  SyncResult sync(const std::string& keyHash, const SyncRequest& request) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    auto& s = *statements_;
    std::optional<Profile> current = load(keyHash);
    if (!current) {
      if (request.join) return {SyncStatus::unknown, {}, false};
      current = Profile{};
      s.insertProfile.bind(keyHash, unixNow()).run();
    }
    std::optional<DeviceMark> mark;
    if (s.selectMark.bind(keyHash, request.device).step())
      mark = DeviceMark{s.selectMark.integer(0), s.selectMark.integer(1)};
    s.selectMark.done();
    SyncStep step = applySync(*current, mark, request);
    if (!step.error.empty()) return {SyncStatus::refused, step.error, false};
    if (!step.replay) {
      s.updateProfile
          .bind(keyHash, step.profile.gems, step.texts.inv, step.texts.seasons, step.texts.daily,
                unixNow())
          .run();
      s.upsertMark.bind(keyHash, request.device, step.mark.seq, step.mark.delta).run();
      s.pruneMarks.bind(keyHash, MAX_DEVICES_PER_KEY).run();
    }
    tx.commit();
    return {SyncStatus::ok, std::move(step.reply), step.replay};
  }

  void hello(const HelloCount& h) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    statements_->countHello.bind(h.day, h.game, h.platform, h.n).run();
    tx.commit();
  }

  std::vector<HelloCount> helloCounts() override {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT day, game, platform, n, count FROM hellos ORDER BY 1, 2, 3, 4");
    std::vector<HelloCount> out;
    while (q.step())
      out.push_back(
          {q.text(0), q.text(1), q.text(2), static_cast<int>(q.integer(3)), q.integer(4)});
    return out;
  }

  std::optional<Profile> profile(const std::string& keyHash) override {
    std::lock_guard lock(mutex_);
    return load(keyHash);
  }

  std::int64_t profileCount() override {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT count(*) FROM profiles");
    q.step();
    return q.integer(0);
  }

  int schemaVersion() override {
    std::lock_guard lock(mutex_);
    return currentVersion();
  }

  std::optional<KeptRating> onlineRating(const std::string& keyHash) override {
    std::lock_guard lock(mutex_);
    Statement q(db_, "SELECT name, rating, games FROM online_ratings WHERE key_hash = ?1");
    if (!q.bind(keyHash).step()) return std::nullopt;
    return KeptRating{keyHash, q.text(0), ratingOfText(q.text(1)), q.integer(2)};
  }

  void saveRatings(const std::vector<KeptRating>& ratings) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement upsert(db_,
                     "INSERT INTO online_ratings (key_hash, name, rating, rank_order, games, "
                     "updated) VALUES (?1, ?2, ?3, ?4, 1, ?5) ON CONFLICT (key_hash) DO UPDATE "
                     "SET name = excluded.name, rating = excluded.rating, rank_order = "
                     "excluded.rank_order, games = games + 1, updated = excluded.updated");
    for (const KeptRating& r : ratings)
      upsert.bind(r.keyHash, r.name, ratingText(r.rating), ratingOrder(r.rating), unixNow()).run();
    tx.commit();
  }

  std::vector<KeptRating> ratingBoard(std::size_t top) override {
    std::lock_guard lock(mutex_);
    Statement q(db_,
                "SELECT key_hash, name, rating, games FROM online_ratings "
                "ORDER BY rank_order DESC, key_hash LIMIT ?1");
    q.bind(static_cast<std::int64_t>(top));
    std::vector<KeptRating> out;
    while (q.step())
      out.push_back({q.text(0), q.text(1), ratingOfText(q.text(2)), q.integer(3)});
    return out;
  }

  BoardRun recordRun(const DailyRun& run) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    auto& s = *statements_;
    std::int64_t id = 0, shots = 0;
    const bool had = s.selectOwnRun.bind(run.day, run.keyHash).step();
    if (had) {
      id = s.selectOwnRun.integer(0);
      shots = s.selectOwnRun.integer(2);
    }
    s.selectOwnRun.done();
    if (!had || run.shots < shots) {
      if (had) s.deleteRun.bind(id).run();
      s.insertRun.bind(run.day, run.keyHash, run.name, run.shots, run.replay, unixNow()).run();
      id = sqlite3_last_insert_rowid(db_);
      shots = run.shots;
    } else {
      s.renameRun.bind(id, run.name).run();
    }
    const std::int64_t ahead =
        s.countAhead.bind(run.day, shots, id).step() ? s.countAhead.integer(0) : 0;
    s.countAhead.done();
    tx.commit();
    return boardRun(ahead + 1, run.name, shots, id);
  }

  DailyBoard board(const std::string& day, std::size_t top, const std::string& keyHash) override {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    DailyBoard out;
    s.selectTop.bind(day, static_cast<std::int64_t>(top));
    while (s.selectTop.step())
      out.runs.push_back(boardRun(static_cast<std::int64_t>(out.runs.size()) + 1,
                                  s.selectTop.text(1), s.selectTop.integer(2),
                                  s.selectTop.integer(0)));
    s.selectTop.done();
    if (keyHash.empty()) return out;
    if (s.selectOwnRun.bind(day, keyHash).step()) {
      const std::int64_t id = s.selectOwnRun.integer(0), shots = s.selectOwnRun.integer(2);
      std::string name = s.selectOwnRun.text(1);
      s.selectOwnRun.done();
      const std::int64_t ahead =
          s.countAhead.bind(day, shots, id).step() ? s.countAhead.integer(0) : 0;
      s.countAhead.done();
      out.own = boardRun(ahead + 1, name, shots, id);
    }
    s.selectOwnRun.done();
    return out;
  }

  std::int64_t pruneRuns(const std::string& day) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    statements_->pruneRuns.bind(day).run();
    const std::int64_t removed = sqlite3_changes64(db_);
    tx.commit();
    return removed;
  }

  std::optional<std::string> runReplay(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    auto& q = statements_->selectReplay;
    std::optional<std::string> out;
    if (q.bind(id).step()) out = q.text(0);
    q.done();
    return out;
  }

 private:
  struct Statements {
    explicit Statements(sqlite3* db)
        : selectProfile(db, "SELECT gems, inv, seasons, daily FROM profiles WHERE key_hash = ?1"),
          insertProfile(db,
                        "INSERT INTO profiles (key_hash, gems, inv, seasons, daily, created, "
                        "updated) VALUES (?1, 0, '[]', '{}', '{}', ?2, ?2)"),
          updateProfile(db,
                        "UPDATE profiles SET gems = ?2, inv = ?3, seasons = ?4, daily = ?5, "
                        "updated = ?6, rev = rev + 1 WHERE key_hash = ?1"),
          selectMark(db, "SELECT seq, delta FROM device_marks WHERE key_hash = ?1 AND device = ?2"),
          // Seen at the record's revision after this write: the newest mark.
          upsertMark(db,
                     "INSERT INTO device_marks (key_hash, device, seq, delta, seen) VALUES "
                     "(?1, ?2, ?3, ?4, (SELECT rev FROM profiles WHERE key_hash = ?1)) "
                     "ON CONFLICT (key_hash, device) DO UPDATE SET seq = excluded.seq, "
                     "delta = excluded.delta, seen = excluded.seen"),
          pruneMarks(db,
                     "DELETE FROM device_marks WHERE key_hash = ?1 AND device IN (SELECT device "
                     "FROM device_marks WHERE key_hash = ?1 ORDER BY seen DESC, device "
                     "LIMIT -1 OFFSET ?2)"),
          countHello(db,
                     "INSERT INTO hellos (day, game, platform, n, count) VALUES "
                     "(?1, ?2, ?3, ?4, 1) ON CONFLICT (day, game, platform, n) DO UPDATE "
                     "SET count = count + 1"),
          selectOwnRun(db,
                       "SELECT id, name, shots FROM daily_runs WHERE day = ?1 AND key_hash = ?2"),
          insertRun(db,
                    "INSERT INTO daily_runs (day, key_hash, name, shots, replay, created) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          deleteRun(db, "DELETE FROM daily_runs WHERE id = ?1"),
          renameRun(db, "UPDATE daily_runs SET name = ?2 WHERE id = ?1"),
          countAhead(db,
                     "SELECT count(*) FROM daily_runs WHERE day = ?1 AND "
                     "(shots < ?2 OR (shots = ?2 AND id < ?3))"),
          selectTop(db,
                    "SELECT id, name, shots FROM daily_runs WHERE day = ?1 "
                    "ORDER BY shots, id LIMIT ?2"),
          selectReplay(db, "SELECT replay FROM daily_runs WHERE id = ?1"),
          pruneRuns(db, "DELETE FROM daily_runs WHERE day < ?1"),
          begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          rollback(db, "ROLLBACK") {}
    Statement selectProfile, insertProfile, updateProfile, selectMark, upsertMark, pruneMarks,
        countHello;
    Statement selectOwnRun, insertRun, deleteRun, renameRun, countAhead, selectTop, selectReplay,
        pruneRuns;
    Statement begin, commit, rollback;
  };

  // BEGIN IMMEDIATE takes the write lock at once, so two processes sharing
  // the file never interleave a read and a write of one key.
  class Transaction {
   public:
    explicit Transaction(SqliteStore& store) : s_(*store.statements_) { s_.begin.bind().run(); }
    ~Transaction() {
      if (!done_) {
        try {
          s_.rollback.bind().run();
        } catch (const StoreError&) {
        }
      }
    }
    void commit() {
      s_.commit.bind().run();
      done_ = true;
    }

   private:
    Statements& s_;
    bool done_ = false;
  };

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw StoreError("sqlite: " + why);
    }
  }

  int currentVersion() {
    Statement q(db_, "SELECT coalesce(max(version), 0) FROM schema_version");
    q.step();
    return static_cast<int>(q.integer(0));
  }

  void migrate() {
    exec("BEGIN IMMEDIATE");
    try {
      exec(
          "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
          "applied INTEGER NOT NULL)");
      const int from = currentVersion();
      if (from > SCHEMA_VERSION)
        throw StoreError("the database's schema version " + std::to_string(from) +
                         " is newer than this server's " + std::to_string(SCHEMA_VERSION));
      for (int v = from; v < SCHEMA_VERSION; ++v) {
        exec(MIGRATIONS[static_cast<std::size_t>(v)]);
        Statement mark(db_, "INSERT INTO schema_version (version, applied) VALUES (?1, ?2)");
        mark.bind(v + 1, unixNow()).run();
      }
      exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void prepare() { statements_ = std::make_unique<Statements>(db_); }

  std::optional<Profile> load(const std::string& keyHash) {
    auto& q = statements_->selectProfile;
    if (!q.bind(keyHash).step()) {
      q.done();
      return std::nullopt;
    }
    Profile p = profileFromColumns(q.integer(0), q.text(1), q.text(2), q.text(3));
    q.done();
    return p;
  }

  // Replaces SQLite's automatic checkpoint on the serving connection; runs
  // after each commit, under the store's lock.
  static int walHook(void* checkpointer, sqlite3* db, const char*, int pages) {
    if (pages >= WAL_RESTART_PAGES)
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else
      static_cast<Checkpointer*>(checkpointer)->committed(pages);
    return SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<Checkpointer> checkpointer_;
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

}  // namespace caromi::site
