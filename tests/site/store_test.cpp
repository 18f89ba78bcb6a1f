// The store on both engines: SQLite in a temporary file and a real
// PostgreSQL cluster started for these tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "site/store.h"
#include "tests/site/postgres_cluster.h"

namespace caromi::site {
namespace {

using nlohmann::json;

constexpr int CLIENTS = 8;
constexpr int SYNCS_PER_CLIENT = 200;
constexpr int MAX_TEST_DELTA = 50;

testing::PostgresCluster& cluster() {
  static testing::PostgresCluster c;
  return c;
}

SyncRequest request(const std::string& key, const std::string& device, std::int64_t seq,
                    std::int64_t delta) {
  SyncRequest r;
  r.game = "caromi";
  r.player = key;
  r.device = device;
  r.seq = seq;
  r.delta = delta;
  return r;
}

std::int64_t gemsOf(const SyncResult& r) {
  return json::parse(r.reply).at("gems").get<std::int64_t>();
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      char tmpl[] = "/tmp/caromi-store-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir_ = tmpl;
      url_ = "sqlite:" + (dir_ / "site.db").string();
    } else {
      // PostgreSQL must run here: a cluster that cannot start is a failure.
      ASSERT_TRUE(cluster().ok()) << cluster().error();
      url_ = cluster().freshDatabase();
      ASSERT_FALSE(url_.empty()) << "could not create a database";
    }
    store_ = openStore(url_, 2);
  }

  void TearDown() override {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<Store> reopen(int connections = 2) { return openStore(url_, connections); }

  // Runs SQL on the test's database behind the store's back.
  bool execute(const std::string& sql) {
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      bool ok = sqlite3_open((dir_ / "site.db").c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      if (!ok) ADD_FAILURE() << sqlite3_errmsg(db);
      sqlite3_close(db);
      return ok;
    }
    PGconn* c = PQconnectdb(url_.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return ok;
  }

  // The one number a query on the test's database gives.
  std::int64_t count(const std::string& sql) {
    std::int64_t n = -1;
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      sqlite3_stmt* q = nullptr;
      if (sqlite3_open((dir_ / "site.db").c_str(), &db) == SQLITE_OK &&
          sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int64(q, 0);
      sqlite3_finalize(q);
      sqlite3_close(db);
      return n;
    }
    PGconn* c = PQconnectdb(url_.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
      n = std::stoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    PQfinish(c);
    return n;
  }

  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<Store> store_;
};

const std::string KEY = "lk_0123456789abcdefghjk";
const std::string LEGACY = "lp_abcdefghijklmnopqrstuvwx";

TEST_P(StoreTest, FirstSyncCreatesTheKeyAndAJoinOfAnUnknownKeyIsRefused) {
  SyncRequest join = request(LEGACY, "device00000a", 1, 40);
  join.join = true;
  EXPECT_EQ(store_->sync(keyHash(LEGACY), join).status, SyncStatus::unknown);
  EXPECT_EQ(store_->profileCount(), 0);

  SyncRequest first = request(KEY, "device00000a", 1, 40);
  first.inv = {"winter-table"};
  first.seasons["winter-2026"] = {.pts = 80, .free = {0}, .prem = {}};
  first.daily = DailyRecord{.last = "2026-12-14", .step = 1, .total = 1};
  const SyncResult made = store_->sync(keyHash(KEY), first);
  ASSERT_EQ(made.status, SyncStatus::ok);
  EXPECT_EQ(gemsOf(made), 40);

  // A second device joins and gets everything; its own things are added.
  SyncRequest second = request(KEY, "device00000b", 1, 15);
  second.join = true;
  second.inv = {"fx-winter"};
  second.seasons["winter-2026"] = {.pts = 20, .free = {}, .prem = {3}};
  const SyncResult joined = store_->sync(keyHash(KEY), second);
  ASSERT_EQ(joined.status, SyncStatus::ok);
  const json reply = json::parse(joined.reply);
  EXPECT_EQ(reply["gems"], 55);
  EXPECT_EQ(reply["inv"], json({"winter-table", "fx-winter"}));
  EXPECT_EQ(reply["seasons"]["winter-2026"], json({{"pts", 80}, {"free", {0}}, {"prem", {3}}}));
  EXPECT_EQ(reply["daily"]["last"], "2026-12-14");

  // What was stored survives a restart, under the hash only.
  store_ = reopen();
  auto kept = store_->profile(keyHash(KEY));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->gems, 55);
  EXPECT_FALSE(store_->profile(KEY));
}

TEST_P(StoreTest, ARetriedSyncDoesNotApplyItsDeltaTwice) {
  const SyncRequest first = request(KEY, "device00000a", 1, 30);
  const SyncResult one = store_->sync(keyHash(KEY), first);
  store_->sync(keyHash(KEY), request(KEY, "device00000b", 1, 100));
  const SyncResult again = store_->sync(keyHash(KEY), first);
  EXPECT_TRUE(again.replayed);
  // Answered with the key's record as it is now.
  EXPECT_EQ(gemsOf(one), 30);
  EXPECT_EQ(gemsOf(again), 130);
  EXPECT_EQ(store_->profile(keyHash(KEY))->gems, 130);
  // The device's next sync goes on from there.
  EXPECT_EQ(gemsOf(store_->sync(keyHash(KEY), request(KEY, "device00000a", 2, 5))), 135);
}

TEST_P(StoreTest, ConcurrentSyncsOfOneKeyLoseNothing) {
  // Two store instances stand for two server processes on one database.
  std::vector<std::unique_ptr<Store>> stores;
  stores.push_back(reopen(CLIENTS / 2));
  stores.push_back(reopen(CLIENTS / 2));
  const std::string hash = keyHash(KEY);
  ASSERT_EQ(stores[0]->sync(hash, request(KEY, "device0seed0", 1, 0)).status, SyncStatus::ok);
  std::atomic<std::int64_t> sum{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 rng(static_cast<unsigned>(c) + 1);
      std::uniform_int_distribution<int> delta(0, MAX_TEST_DELTA);
      const std::string device = "device" + std::string(5, 'a') + static_cast<char>('a' + c);
      Store& store = *stores[static_cast<std::size_t>(c % 2)];
      for (int s = 1; s <= SYNCS_PER_CLIENT; ++s) {
        const int d = delta(rng);
        SyncRequest r = request(KEY, device, s, d);
        r.inv = {"item-" + std::to_string(c)};
        try {
          if (store.sync(hash, r).status != SyncStatus::ok) ++failures;
          sum += d;
        } catch (const StoreError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(failures, 0);
  const auto p = store_->profile(hash);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->gems, sum.load());
  EXPECT_EQ(p->inv.size(), static_cast<std::size_t>(CLIENTS));
}

// A sync through the call that answers later, waited for here (a lost
// answer fails the sync rather than hang the test).
constexpr auto NO_ANSWER_AFTER = std::chrono::seconds(60);
SyncResult syncLater(Store& store, const SyncRequest& r) {
  auto answer = std::make_shared<std::promise<SyncResult>>();
  store.syncThen(keyHash(r.player), std::make_shared<const SyncRequest>(r),
                 [answer](std::optional<SyncResult> result, std::exception_ptr error) {
                   if (error)
                     answer->set_exception(error);
                   else
                     answer->set_value(std::move(*result));
                 });
  auto answered = answer->get_future();
  if (answered.wait_for(NO_ANSWER_AFTER) != std::future_status::ready)
    throw StoreError("the sync was never answered");
  return answered.get();
}

// Many clients on many keys through few connections: a store may then do
// the syncs of several keys together. Each sync must still apply once, to
// its own key, and be answered with its own key's record; retries replay,
// joins of unknown keys change nothing.
// Half the clients wait in the store's call, half are answered later by
// whichever thread runs their sync; some read a record meanwhile, which
// borrows a connection in turn.
TEST_P(StoreTest, ConcurrentSyncsOfManyKeysAreEachAppliedOnceToTheirOwnKey) {
  constexpr int KEYS = 12, THREADS = 16, SYNCS_PER_THREAD = 120, UNKNOWN = KEYS;
  std::vector<std::unique_ptr<Store>> stores;
  stores.push_back(reopen(1));
  stores.push_back(reopen(1));
  const auto keyOf = [](int k) {
    std::string key = "lk_0123456789abcdefgh";
    key += "0123456789abcdefghjk"[k % 20];
    key += "0123456789abcdefghjk"[k / 20];
    return key;
  };
  std::vector<std::atomic<std::int64_t>> sums(KEYS);
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < THREADS; ++t) {
    clients.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) * 31u + 7u);
      std::uniform_int_distribution<int> pickKey(0, UNKNOWN), delta(0, MAX_TEST_DELTA), dice(0, 9);
      const std::string device = "device" + std::string(4, 'a') + static_cast<char>('a' + t) + "x";
      Store& store = *stores[static_cast<std::size_t>(t % 2)];
      for (int seq = 1; seq <= SYNCS_PER_THREAD; ++seq) {
        const int k = pickKey(rng);
        SyncRequest r = request(keyOf(k), device, seq, delta(rng));
        r.inv = {"key-" + std::to_string(k)};
        r.join = k == UNKNOWN;
        try {
          const bool later = t / 2 % 2 == 1;
          const SyncResult first = later ? syncLater(store, r) : store.sync(keyHash(r.player), r);
          if (dice(rng) == 1) store.profile(keyHash(keyOf(k)));
          if (k == UNKNOWN) {
            failures += first.status != SyncStatus::unknown;
            continue;
          }
          const auto inv = json::parse(first.reply).at("inv");
          // The key's own record: its marker and no other key's.
          failures += first.status != SyncStatus::ok || first.replayed ||
                      inv != json::array({"key-" + std::to_string(k)});
          sums[static_cast<std::size_t>(k)] += r.delta;
          if (dice(rng) == 0) {
            const SyncResult again = later ? syncLater(store, r) : store.sync(keyHash(r.player), r);
            failures += !again.replayed || json::parse(again.reply).at("inv") !=
                                               json::array({"key-" + std::to_string(k)});
          }
        } catch (const StoreError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(store_->profile(keyHash(keyOf(UNKNOWN))));
  for (int k = 0; k < KEYS; ++k) {
    const auto p = store_->profile(keyHash(keyOf(k)));
    ASSERT_TRUE(p) << k;
    EXPECT_EQ(p->gems, sums[static_cast<std::size_t>(k)].load()) << k;
  }
}

// A store may keep the records it wrote; another process's write, or an edit
// in the database that counts up the record's revision, must still count.
TEST_P(StoreTest, WritesOfAnotherProcessOrOfAnEditAreNeverLost) {
  const std::string hash = keyHash(KEY);
  auto other = reopen(1);
  for (int seq = 1; seq <= 3; ++seq)
    ASSERT_EQ(gemsOf(store_->sync(hash, request(KEY, "device00000a", seq, 10))), 10 * seq);
  EXPECT_EQ(gemsOf(other->sync(hash, request(KEY, "device00000b", 1, 5))), 35);
  const SyncResult after = store_->sync(hash, request(KEY, "device00000a", 4, 1));
  EXPECT_EQ(gemsOf(after), 36);
  // A retry here is still a retry; a device new to the key still adds.
  const SyncResult retried = store_->sync(hash, request(KEY, "device00000a", 4, 1));
  EXPECT_TRUE(retried.replayed);
  EXPECT_EQ(retried.reply, after.reply);
  EXPECT_EQ(gemsOf(store_->sync(hash, request(KEY, "device00000c", 1, 2))), 38);
  ASSERT_TRUE(execute("UPDATE profiles SET gems = 100, rev = rev + 1"));
  EXPECT_EQ(gemsOf(store_->sync(hash, request(KEY, "device00000a", 5, 1))), 101);
  EXPECT_EQ(other->profile(hash)->gems, 101);
}

// A key keeps the marks of its latest devices only, each a few numbers: the
// device ids are the clients' choice. A device whose mark went is new again
// to the key.
TEST_P(StoreTest, AKeyKeepsTheMarksOfItsLatestDevicesOnly) {
  const std::string hash = keyHash(KEY);
  constexpr int DEVICES_SEEN = MAX_DEVICES_PER_KEY + 8;
  auto device = [](int i) {
    std::string id = "dev" + std::to_string(100000000 + i);
    return id;
  };
  for (int i = 0; i < DEVICES_SEEN; ++i)
    ASSERT_EQ(store_->sync(hash, request(KEY, device(i), 1, 1)).status, SyncStatus::ok);
  EXPECT_EQ(count("SELECT count(*) FROM device_marks"), MAX_DEVICES_PER_KEY);
  // The latest device's retry is still one; the first device's mark went.
  EXPECT_TRUE(store_->sync(hash, request(KEY, device(DEVICES_SEEN - 1), 1, 1)).replayed);
  EXPECT_FALSE(store_->sync(hash, request(KEY, device(0), 1, 1)).replayed);
  EXPECT_EQ(count("SELECT count(*) FROM device_marks"), MAX_DEVICES_PER_KEY);
  EXPECT_EQ(store_->profile(hash)->gems, DEVICES_SEEN + 1);
  // A device seen again keeps its mark while others come.
  for (int i = DEVICES_SEEN; i < DEVICES_SEEN + MAX_DEVICES_PER_KEY - 1; ++i)
    ASSERT_EQ(store_->sync(hash, request(KEY, device(i), 1, 1)).status, SyncStatus::ok);
  EXPECT_TRUE(store_->sync(hash, request(KEY, device(0), 1, 1)).replayed);
}

TEST_P(StoreTest, HellosAreCountedPerDayGamePlatformAndN) {
  store_->hello({.day = "2026-12-14", .game = "caromi", .platform = "linux", .n = 1});
  store_->hello({.day = "2026-12-14", .game = "caromi", .platform = "linux", .n = 1});
  store_->hello({.day = "2026-12-14", .game = "caromi", .platform = "linux", .n = 0});
  store_->hello({.day = "2026-12-15", .game = "caromi", .platform = "windows", .n = 0});
  const std::vector<HelloCount> want = {
      {"2026-12-14", "caromi", "linux", 0, 1},
      {"2026-12-14", "caromi", "linux", 1, 2},
      {"2026-12-15", "caromi", "windows", 0, 1},
  };
  EXPECT_EQ(store_->helloCounts(), want);
}

TEST_P(StoreTest, MigrationsRunOnceAndANewerSchemaIsRefused) {
  EXPECT_EQ(store_->schemaVersion(), SCHEMA_VERSION);
  store_->sync(keyHash(KEY), request(KEY, "device00000a", 1, 7));
  store_ = reopen();
  EXPECT_EQ(store_->schemaVersion(), SCHEMA_VERSION);
  EXPECT_EQ(store_->profile(keyHash(KEY))->gems, 7);
  store_.reset();

  // A database migrated by a later server is left alone.
  ASSERT_TRUE(execute("INSERT INTO schema_version (version, applied) VALUES (" +
                      std::to_string(SCHEMA_VERSION + 1) + ", 0)"));
  EXPECT_THROW(reopen(), StoreError);
}

TEST_P(StoreTest, ARecordOfTheFirstSchemaIsKeptAndSyncsOnAfterTheMigration) {
  store_.reset();
  // What a server of schema version 1 left: its tables and one record with a
  // device mark.
  const std::string hash = keyHash(KEY);
  ASSERT_TRUE(execute(
      "DROP TABLE IF EXISTS online_quick; DROP TABLE IF EXISTS online_events;"
      " DROP TABLE IF EXISTS online_matches;"
      " DROP TABLE online_ratings; DROP TABLE daily_runs; DROP TABLE device_marks;"
      " DROP TABLE profiles;"
      "DELETE FROM schema_version WHERE version > 1;"
      "CREATE TABLE profiles (key_hash TEXT PRIMARY KEY, gems BIGINT NOT NULL, inv TEXT NOT NULL,"
      " seasons TEXT NOT NULL, daily TEXT NOT NULL, created BIGINT NOT NULL,"
      " updated BIGINT NOT NULL);"
      "CREATE TABLE device_marks (key_hash TEXT NOT NULL REFERENCES profiles (key_hash),"
      " device TEXT NOT NULL, seq BIGINT NOT NULL, delta BIGINT NOT NULL, reply TEXT NOT NULL,"
      " PRIMARY KEY (key_hash, device));"
      "INSERT INTO profiles VALUES ('" +
      hash +
      "', 70, '[\"winter-table\"]', '{}', '{}', 0, 0);"
      "INSERT INTO device_marks VALUES ('" +
      hash + "', 'device00000a', 4, 10, '{\"gems\":70}');"));
  store_ = reopen();
  EXPECT_EQ(store_->schemaVersion(), SCHEMA_VERSION);
  // The old mark still answers a retry; new syncs apply once each.
  const SyncResult retried = store_->sync(hash, request(KEY, "device00000a", 4, 10));
  EXPECT_TRUE(retried.replayed);
  EXPECT_EQ(gemsOf(retried), 70);
  EXPECT_EQ(gemsOf(store_->sync(hash, request(KEY, "device00000a", 5, 3))), 73);
  EXPECT_EQ(gemsOf(store_->sync(hash, request(KEY, "device00000b", 1, 2))), 75);
  EXPECT_EQ(store_->profile(hash)->inv, std::vector<std::string>{"winter-table"});
}

// Ratings are kept exactly, count their games, take the name last played
// under, and rank highest first.
TEST_P(StoreTest, OnlineRatingsAreKeptExactlyAndRanked) {
  const std::string a = keyHash("lk_aaaaaaaaaaaaaaaaaaaa"), b = keyHash("lk_bbbbbbbbbbbbbbbbbbbb");
  EXPECT_FALSE(store_->onlineRating(a));
  const proto::Rating odd{1512.123456789012, 290.0000000001, 0.0600001};
  store_->saveRatings({{.keyHash = a, .name = "Ann", .rating = odd, .games = 0},
                       {.keyHash = b, .name = "Bob", .rating = {1600, 300, 0.06}, .games = 0}});
  store_->saveRatings({{.keyHash = a, .name = "Ann B", .rating = odd, .games = 0}});
  EXPECT_EQ(store_->onlineRating(a),
            (KeptRating{.keyHash = a, .name = "Ann B", .rating = odd, .games = 2}));
  const std::vector<KeptRating> board = store_->ratingBoard(10);
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].name, "Bob");
  EXPECT_EQ(board[1].games, 2);
  EXPECT_EQ(store_->ratingBoard(1).size(), 1u);
}

DailyRun run(const std::string& key, const std::string& name, int shots,
             const std::string& day = "2026-12-18") {
  return {.day = day,
          .keyHash = keyHash(key),
          .name = name,
          .shots = shots,
          .replay = "{\"shots\": " + std::to_string(shots) + "}"};
}

// Fewest shots first, then the run taken first; a key keeps its best run of
// a date (a tie does not replace it), shown under the name sent last.
TEST_P(StoreTest, TheBoardRanksByShotsThenByOrderAndKeepsEachKeysBestRun) {
  const std::string a = "lk_aaaaaaaaaaaaaaaaaaaa", b = "lk_bbbbbbbbbbbbbbbbbbbb",
                    c = "lk_cccccccccccccccccccc";
  EXPECT_EQ(store_->recordRun(run(a, "Ana", 12)).rank, 1);
  EXPECT_EQ(store_->recordRun(run(b, "Bo", 10)).rank, 1);
  const BoardRun tied = store_->recordRun(run(c, "Cy", 10));
  EXPECT_EQ(tied.rank, 2);
  const BoardRun better = store_->recordRun(run(a, "Ana", 11));
  EXPECT_EQ(better.rank, 3);
  EXPECT_EQ(better.shots, 11);
  const BoardRun worse = store_->recordRun(run(a, "Ana B", 15));
  EXPECT_EQ(worse, (BoardRun{.rank = 3, .name = "Ana B", .shots = 11, .id = better.id}));
  EXPECT_EQ(store_->recordRun(run(b, "Bo", 10)).rank, 1);  // a tie keeps the earlier run
  store_->recordRun(run(c, "Cy", 3, "2026-12-17"));        // another date's board

  const DailyBoard board = store_->board("2026-12-18", proto::BOARD_SIZE, keyHash(a));
  ASSERT_EQ(board.runs.size(), 3u);
  EXPECT_EQ(board.runs[0].name, "Bo");
  EXPECT_EQ(board.runs[1], tied);
  EXPECT_EQ(board.runs[2], worse);
  EXPECT_EQ(board.own, worse);
  EXPECT_FALSE(store_->board("2026-12-18", proto::BOARD_SIZE, keyHash(KEY)).own);
  EXPECT_EQ(store_->board("2026-12-17", proto::BOARD_SIZE, "").runs.at(0).shots, 3);
  // The kept run's document; the one it replaced is gone.
  EXPECT_EQ(store_->runReplay(better.id), "{\"shots\": 11}");
  EXPECT_EQ(count("SELECT count(*) FROM daily_runs"), 4);
  EXPECT_FALSE(store_->runReplay(better.id + 1000));

  // A stored name of another form is shown as a stand-in, never as it is.
  ASSERT_TRUE(execute("UPDATE daily_runs SET name = '<b>x</b>' WHERE shots = 11"));
  EXPECT_EQ(store_->board("2026-12-18", proto::BOARD_SIZE, "").runs[2].name, STAND_IN_NAME);
}

TEST_P(StoreTest, TheBoardShowsItsFirstRunsAndTheAskersOwnBeyondThem) {
  const auto key = [](int i) { return "lk_" + std::string(16, 'm') + std::to_string(1000 + i); };
  const int runs = static_cast<int>(proto::BOARD_SIZE) + 2;
  for (int i = 0; i < runs; ++i)
    store_->recordRun(run(key(i), "P" + std::to_string(i), 20 + i));
  const DailyBoard board = store_->board("2026-12-18", proto::BOARD_SIZE, keyHash(key(runs - 1)));
  ASSERT_EQ(board.runs.size(), proto::BOARD_SIZE);
  EXPECT_EQ(board.runs.back().rank, static_cast<int>(proto::BOARD_SIZE));
  EXPECT_EQ(board.runs.back().name, "P" + std::to_string(proto::BOARD_SIZE - 1));
  ASSERT_TRUE(board.own);
  EXPECT_EQ(board.own->rank, runs);
}

// Runs of dates before the one given go; that date's and later ones stay.
TEST_P(StoreTest, OldRunsArePrunedAndNewerOnesKept) {
  const std::string a = "lk_aaaaaaaaaaaaaaaaaaaa", b = "lk_bbbbbbbbbbbbbbbbbbbb";
  const BoardRun kept = store_->recordRun(run(a, "Ana", 12, "2026-12-18"));
  store_->recordRun(run(b, "Bo", 10, "2026-12-18"));
  const BoardRun old = store_->recordRun(run(a, "Ana", 9, "2026-12-17"));
  store_->recordRun(run(b, "Bo", 8, "2025-12-31"));
  EXPECT_EQ(store_->pruneRuns("2026-12-18"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM daily_runs"), 2);
  EXPECT_TRUE(store_->board("2026-12-17", proto::BOARD_SIZE, "").runs.empty());
  EXPECT_FALSE(store_->runReplay(old.id));
  EXPECT_EQ(store_->board("2026-12-18", proto::BOARD_SIZE, "").runs.size(), 2u);
  EXPECT_EQ(store_->runReplay(kept.id), "{\"shots\": 12}");
  EXPECT_EQ(store_->pruneRuns("2026-12-18"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The write-ahead log is checkpointed beside the syncs; it must still start
// again from its beginning now and then rather than grow with every sync.
TEST(SqliteStore, TheLogStaysBoundedUnderEndlessSyncs) {
  constexpr int KEYS = 1000;
  constexpr int SYNCS = 14'000;  // some 140 MiB of log pages
  constexpr std::uintmax_t MAX_LOG_BYTES = 72u << 20;
  char tmpl[] = "/tmp/caromi-store-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  {
    auto store = openStore("sqlite:" + (dir / "site.db").string(), 1);
    for (int n = 0; n < SYNCS; ++n) {
      const std::string key = "lk_" + std::string(16, 'a') + std::to_string(1000 + n % KEYS);
      ASSERT_EQ(store->sync(keyHash(key), request(key, "device00000a", n / KEYS + 1, 1)).status,
                SyncStatus::ok);
    }
    EXPECT_LE(std::filesystem::file_size(dir / "site.db-wal"), MAX_LOG_BYTES);
  }
  std::filesystem::remove_all(dir);
}

TEST(StoreUrls, UnknownOrEmptyAddressesAreRefused) {
  EXPECT_THROW(openStore("mysql://x", 1), StoreError);
  EXPECT_THROW(openStore("sqlite:", 1), StoreError);
  EXPECT_THROW(openStore("sqlite:/nonexistent-folder/x.db", 1), StoreError);
  EXPECT_THROW(openStore("postgresql://nobody@127.0.0.1:1/none", 1), StoreError);
}

}  // namespace
}  // namespace caromi::site
