// The daily board over real HTTPS: runs are played again by the site and
// ranked by the count it finds there, whatever they claim; refused runs get
// a clear reason and change nothing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <future>
#include <nlohmann/json.hpp>

#include "ai/planner.h"
#include "core/rng.h"
#include "proto/board.h"
#include "proto/replay_game.h"
#include "site/store.h"
#include "tests/site/test_site.h"

namespace caromi::site {
namespace {

using nlohmann::json;
using testing::TestSite;
using testing::TestSiteOptions;

// Counts in whole days of 86400 seconds from now and formats the result with gmtime, so the
// machine's time zone has no effect; -2 gives the UTC date two days ago.
std::string utcDate(int daysFromToday) {
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 86400;
  // Room for the ten characters of YYYY-MM-DD and the terminating zero.
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&at));
  return day;
}

// The computer clears the date's table, as `caromi-lab daily-play` does.
proto::Replay clearedRun(const std::string& day, int level, std::uint32_t seed) {
  proto::Replay replay;
  replay.mode = "daily";
  replay.day = day;
  // The start is worked out from the replay itself, so mode and day must be filled in before this
  // line.
  Game game = *startGame(proto::gameStartOf(replay));
  Rng rng(seed);
  // The cap ends a game that is not clearing; result.over then stays false, which callers needing
  // a cleared run have to check.
  while (!game.over && replay.shots.size() < proto::MAX_REPLAY_SHOTS) {
    // Read before the shot is planned, while the cue ball's position is read after it: a place is
    // recorded only when the ball was in hand as the turn began, and it is where the ball lies
    // once the plan is made.
    const bool inHand = game.hand;
    const ShotPlan plan = planShot(game, level, rng);
    proto::ReplayShot shot{
        .angle = plan.angle, .power = plan.power, .spin = plan.spin, .place = {}};
    if (inHand) shot.place = std::array<double, 2>{game.cue().x, game.cue().y};
    // Plays the shot converted back from its record, not the plan itself, so this game follows
    // exactly what the replay holds.
    playShot(game, proto::shotOf(shot));
    replay.shots.push_back(shot);
  }
  replay.result = {.over = game.over, .winner = game.winner, .shots = game.shots};
  return replay;
}

// What playing a run again finds: its count, or none when it does not clear.
std::optional<int> countOf(const proto::Replay& run) {
  std::string why;
  const std::optional<Game> game = proto::playReplay(run, why);
  // A replay that cannot be played and one that ends with balls left both give none; the reason in
  // why is dropped.
  if (!game || !game->over) return std::nullopt;
  return game->shots[0];
}

std::string body(const std::string& key, const std::string& name, const proto::Replay& run) {
  return proto::runRequestJson({.player = key, .name = name, .run = run}).dump();
}

// One HTTPS site and one cleared run serve the whole suite, so runs stored by one test are still
// there for the next. The ranking test expects an empty board (ranks 1 and 2, two runs in all) and
// therefore has to come first; the later tests use other keys.
class Board : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite();
    ASSERT_TRUE(site_->ok()) << site_->output();
    run_ = new proto::Replay(clearedRun(utcDate(0), 2, 7));
    // The tests alter copies of this run and rely on the original clearing the table.
    ASSERT_TRUE(run_->result.over);
  }
  static void TearDownTestSuite() {
    delete site_;
    delete run_;
  }

  // Each call gives a fresh connection that checks the site's certificate against the test's own
  // CA file; if that check fails, the request yields no response.
  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", site_->port());
    c->set_ca_cert_path(site_->caFile().c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }
  json board(const std::string& day) {
    auto res = client()->Get(("/api/daily/board?date=" + day).c_str());
    // EXPECT, since ASSERT cannot be used in a function that returns a value; without a response
    // the caller gets a null JSON value.
    EXPECT_TRUE(res && res->status == 200);
    return res ? json::parse(res->body) : json();
  }

  static TestSite* site_;
  static proto::Replay* run_;
};
TestSite* Board::site_ = nullptr;
proto::Replay* Board::run_ = nullptr;

TEST_F(Board, ARunIsRankedByTheCountTheSiteFindsAndCanBeWatched) {
  const int found = countOf(*run_).value();
  auto c = client();
  // The first run claims a single shot; the site counts them itself.
  proto::Replay lying = *run_;
  // Only the claimed result is changed; the shots stay those of the real run, so the site must
  // answer with found and not 1.
  lying.result.shots = {1, 0};
  auto first = c->Post("/api/daily", body("lk_aaaaaaaaaaaaaaaaaaa1", "Ann Lee 2", lying),
                       "application/json");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const json mine = json::parse(first->body);
  EXPECT_EQ(mine["shots"], found);
  EXPECT_EQ(mine["you"]["rank"], 1);
  EXPECT_EQ(mine["you"]["shots"], found);
  // The same count later ranks behind it.
  auto second =
      c->Post("/api/daily", body("lk_aaaaaaaaaaaaaaaaaaa2", "Bo", *run_), "application/json");
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(second->body)["you"]["rank"], 2);

  const json today = board(utcDate(0));
  ASSERT_EQ(today["runs"].size(), 2u);
  EXPECT_EQ(today["runs"][0]["name"], "Ann Lee 2");
  EXPECT_EQ(today["runs"][1]["name"], "Bo");
  // The POST form names a player's key as well as the date, and the answer carries that player's
  // own entry under "you".
  auto asked = c->Post("/api/daily/board",
                       json{{"date", utcDate(0)}, {"player", "lk_aaaaaaaaaaaaaaaaaaa2"}}.dump(),
                       "application/json");
  ASSERT_TRUE(asked);
  EXPECT_EQ(json::parse(asked->body)["you"]["name"], "Bo");

  // Watch: the run's shots as sent, its result the one the site found.
  const std::string id = std::to_string(mine["you"]["id"].get<long long>());
  auto watched = c->Get(("/api/daily/run/" + id).c_str());
  ASSERT_TRUE(watched);
  ASSERT_EQ(watched->status, 200);
  std::string why;
  const auto doc = proto::readReplay(watched->body, why);
  ASSERT_TRUE(doc) << why;
  EXPECT_EQ(doc->result.shots[0], found);
  // Only the shots are compared, as the run was sent with a false result.
  EXPECT_EQ(proto::replayJson(*doc)["shots"], proto::replayJson(*run_)["shots"]);

  auto page = c->Get(("/caromi/daily?date=" + utcDate(0)).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Ann Lee 2"), std::string::npos);
  EXPECT_NE(page->body.find("href=\"/api/daily/run/" + id + "\""), std::string::npos);
  auto todays = c->Get("/caromi/daily");
  ASSERT_TRUE(todays);
  // Leaving out the date must give the same page as naming today's UTC date.
  EXPECT_EQ(todays->body, page->body);
}

// A run changed by one shot is refused or ranked by what its shots do, never
// by what it says.
TEST_F(Board, AnAlteredRunCountsForWhatItsShotsDo) {
  // A slight and a larger turn of the second shot. Either may still clear the table, so the
  // expected answer is not fixed but taken from countOf on the same altered run.
  for (double turn : {0.02, 0.4}) {
    proto::Replay altered = *run_;
    altered.shots[1].angle += turn;
    const std::optional<int> found = countOf(altered);
    auto res = client()->Post("/api/daily", body("lk_aaaaaaaaaaaaaaaaaaa3", "Cy", altered),
                              "application/json");
    ASSERT_TRUE(res);
    if (!found) {
      EXPECT_EQ(res->status, 422) << res->body;
    } else {
      ASSERT_EQ(res->status, 200) << res->body;
      EXPECT_EQ(json::parse(res->body)["shots"], *found);
    }
  }
}

TEST_F(Board, RefusedRunsGetAClearReasonAndChangeNothing) {
  const std::string key = "lk_rrrrrrrrrrrrrrrrrrrr";
  proto::Replay unfinished = *run_;
  // Without its last shot the run no longer clears, though its result still claims that it does.
  unfinished.shots.pop_back();
  proto::Replay old = *run_;
  old.day = utcDate(-2);
  proto::Replay ahead = *run_;
  ahead.day = utcDate(2);
  json tooMany = proto::runRequestJson({.player = key, .name = "Rex", .run = *run_});
  // Repeats the first shot until the list holds MAX_REPLAY_SHOTS + 1, one more than allowed.
  while (tooMany["run"]["shots"].size() <= proto::MAX_REPLAY_SHOTS)
    tooMany["run"]["shots"].push_back(tooMany["run"]["shots"][0]);
  struct Case {
    std::string what, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"the table is not cleared", body(key, "Rex", unfinished), 422},
      {"two days ago", body(key, "Rex", old), 422},
      {"two days ahead", body(key, "Rex", ahead), 422},
      {"more shots than a run may hold", tooMany.dump(), 400},
      {"larger than a run may be", std::string(proto::MAX_RUN_REQUEST_BYTES + 1, ' '), 413},
      {"a name out of form", body(key, "<i>Rex</i>", *run_), 400},
      {"no key", body("", "Rex", *run_), 400},
      {"not JSON", "a run", 400},
  };
  auto c = client();
  for (const Case& k : cases) {
    auto res = c->Post("/api/daily", k.body, "application/json");
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what << ": " << res->body;
    // Parsing without exceptions turns a reply that is not JSON into a discarded value, so the
    // check below fails with the case's name instead of throwing.
    const json error = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(error.is_object() && error["error"].is_string()) << k.what;
  }
  // These are the dates the refused runs carried, so one stored under its claimed day would show
  // up here. A day without runs must still answer 200, as board() expects.
  for (int day : {-2, 0, 2}) {
    const json shown = board(utcDate(day));
    for (const json& run : shown["runs"])
      EXPECT_NE(run["name"], "Rex");
  }

  // An unknown id, one that is no number, an empty one, and one of twenty digits, too large for 64
  // bits, must all look alike: not found.
  for (const char* path : {"/api/daily/run/999999", "/api/daily/run/x1", "/api/daily/run/",
                           "/api/daily/run/99999999999999999999"}) {
    auto res = c->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  // A day that is not in the calendar, a broken percent escape, an empty date and a word are bad
  // requests, not empty boards.
  for (const char* path : {"/api/daily/board?date=2026-02-30", "/api/daily/board?date=%zz",
                           "/api/daily/board?date=", "/caromi/daily?date=tomorrow"}) {
    auto res = c->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
  }
}

// Runs count against their key's rate, as syncs do.
TEST(BoardLimits, RunsCountAgainstTheKeysRate) {
  TestSiteOptions options;
  options.https = false;
  options.args = {"--key-rate", "2", "--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  const proto::Replay run = clearedRun(utcDate(0), 1, 3);
  httplib::Client c("127.0.0.1", site.port());
  std::vector<int> statuses;
  for (const char* key : {"lk_kkkkkkkkkkkkkkkkkkkk", "lk_kkkkkkkkkkkkkkkkkkkk",
                          "lk_kkkkkkkkkkkkkkkkkkkk", "lk_jjjjjjjjjjjjjjjjjjjj"}) {
    auto res = c.Post("/api/daily", body(key, "Kay", run), "application/json");
    statuses.push_back(res ? res->status : -1);
  }
  // At two requests a minute the first key's third run gets 429, while the other key, from the
  // same address, still gets 200. The repeated run itself is no ground for refusal. A missing
  // response would show as -1.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429, 200}));
}

// The site keeps the runs of the days it is told to, counted back from the
// UTC date, and removes the older ones as it starts.
TEST(BoardKeep, RunsOlderThanTheDaysKeptAreRemovedAtStart) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/caromi-keep-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const std::string db = "sqlite:" + (dir / "site.db").string();
  {
    // The block closes this store before the site opens the same file.
    const std::unique_ptr<Store> store = openStore(db, 1);
    for (int back : {0, 2, 3, 4, 40})
      store->recordRun({.day = utcDate(-back),
                        .keyHash = "k" + std::to_string(back),
                        .name = "Ana",
                        .shots = 5,
                        .replay = "{}"});
  }
  TestSiteOptions options;
  options.https = false;
  options.db = db;
  // With three days kept, the runs 0, 2 and 3 days back stay and those 4 and 40 days back go; 3
  // and 4 mark the two sides of the limit.
  options.args = {"--daily-keep-days", "3", "--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client c("127.0.0.1", site.port());
  const auto runsOf = [&](int back) {
    auto res = c.Get(("/api/daily/board?date=" + utcDate(-back)).c_str());
    // 99 matches none of the expected counts, so a failed request neither ends the wait below nor
    // passes a check.
    return res && res->status == 200 ? json::parse(res->body)["runs"].size() : 99;
  };
  // The site may answer before its pruning is done, so this polls for up to about 5 s (100 times
  // 50 ms).
  for (int i = 0; i < 100 && runsOf(4) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(runsOf(0), 1u);
  EXPECT_EQ(runsOf(2), 1u);
  EXPECT_EQ(runsOf(3), 1u);
  EXPECT_EQ(runsOf(4), 0u);
  EXPECT_EQ(runsOf(40), 0u);
  site.stop();
  std::filesystem::remove_all(dir);
}

// With the board's one thread held up and its queue full, a run is
// answered 503 at once.
TEST(BoardThreads, AFullQueueAnswers503AtOnce) {
  TestSiteOptions options;
  options.https = false;
  options.args = {"--daily-threads", "1", "--daily-queue", "1", "--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  const proto::Replay run = clearedRun(utcDate(0), 1, 3);
  // Hold the database's write lock, so the board's thread waits on it.
  sqlite3* db = nullptr;
  // substr(7) drops the "sqlite:" prefix, leaving the file's path.
  ASSERT_EQ(sqlite3_open(site.dbUrl().substr(7).c_str(), &db), SQLITE_OK);
  // The site prunes old daily runs as it starts: wait out that write.
  sqlite3_busy_timeout(db, 5000);
  // EXCLUSIVE takes the lock right away; a plain BEGIN would take none until the first statement
  // that needs it.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::future<int>> sent;
  for (int i = 0; i < 3; ++i) {
    // i is captured by value because the loop changes it while the thread runs; it also gives each
    // request a key of its own.
    sent.push_back(std::async(std::launch::async, [&, i] {
      httplib::Client c("127.0.0.1", site.port());
      auto res =
          c.Post("/api/daily", body("lk_qqqqqqqqqqqqqqqqqqq" + std::to_string(i), "Quin", run),
                 "application/json");
      return res ? res->status : -1;
    }));
    // The pause keeps the order: the first run occupies the thread, the second fills the queue,
    // and the third finds no room.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The lock is still held here, so an answer within 3 s cannot have waited for the database.
  EXPECT_EQ(sent[2].wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(sent[2].get(), 503);
  // The first two runs can finish only after this, so their results are collected below it; asking
  // for them earlier would block on the held lock.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(sent[0].get(), 200);
  EXPECT_EQ(sent[1].get(), 200);
}

}  // namespace
}  // namespace caromi::site
