// Two caromi-site processes on one PostgreSQL database (a cluster the test
// starts) serve the same online matches: a match entered through one is
// played through the other, a poll held by one is answered by a shot posted
// to the other, and the clock, which both run, fires once.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "proto/online.h"
#include "seat_calls.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"
#include "tests/support/command.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using caromi::testing::TestSite;
using onlinetest::Answer;
using onlinetest::enterBody;
using onlinetest::Seat;
using onlinetest::seatOf;

caromi::testing::PostgresCluster& sharedCluster() {
  static caromi::testing::PostgresCluster c;
  return c;
}

class SharedMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sharedCluster().ok()) GTEST_SKIP() << "no PostgreSQL: " << sharedCluster().error();
    db = sharedCluster().freshDatabase();
    ASSERT_FALSE(db.empty());
    char tmpl[] = "/tmp/caromi-shared-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Both processes, with these further options.
  void open(const std::vector<std::string>& args = {}) {
    for (auto& site : sites) {
      caromi::testing::TestSiteOptions options;
      options.db = db;
      options.args = args;
      site = std::make_unique<TestSite>(options);
      ASSERT_TRUE(site->ok()) << site->output();
    }
  }

  // The lab on the data folder `device`, pointed at site `s`; what it said
  // on standard error goes to `err`, if given.
  json lab(const std::string& device, const std::string& args, int s, std::string* err = nullptr) {
    const TestSite& site = *sites[static_cast<std::size_t>(s)];
    const fs::path errFile = dir / (device + ".err");
    const auto [code, out] = caromi::testing::runCommand(
        "env -u CAROMI_AUTOMATION CAROMI_DATA_DIR='" + (dir / device).string() + "' " + CAROMI_LAB +
        " " + args + " --site " + site.origin() + " --ca '" + site.caFile() + "' </dev/null 2>'" +
        errFile.string() + "'");
    EXPECT_EQ(code, 0) << args;
    if (err) {
      std::ifstream in(errFile);
      err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return code == 0 ? json::parse(out, nullptr, false) : json();
  }

  // A request by curl to site `s`.
  Answer call(int s, const std::string& method, const std::string& path,
              const std::string& body = "", const std::string& token = "") {
    return onlinetest::call(*sites[static_cast<std::size_t>(s)], method, path, body, token);
  }
  // Seat 0 invited through process 0, seat 1 joined through process 1.
  std::pair<Seat, Seat> pair() {
    const Answer invited = call(0, "POST", "/api/online/invite", enterBody('a'));
    const Seat a = seatOf(invited);
    const Seat b =
        seatOf(call(1, "POST", "/api/online/join", enterBody('b', invited.doc.value("code", ""))));
    return {a, b};
  }
  Answer shoot(int s, const Seat& seat, double power) {
    const json body = {{"match", seat.match},
                       {"shot", {{"angle", 0}, {"power", power}, {"spin", 0}}}};
    return call(s, "POST", "/api/online/shot", body.dump(), seat.token);
  }
  Answer poll(int s, const Seat& seat, long long after) {
    return call(s, "GET", onlinetest::eventsPath(seat, after), "", seat.token);
  }
  // Every event of the match through process `s` until one of `kind`.
  std::vector<json> until(int s, const Seat& seat, const std::string& kind) {
    return onlinetest::until([&](long long n) { return poll(s, seat, n); }, kind);
  }

  // Runs `statement` on the database the sites share.
  bool sql(const std::string& statement) {
    PGconn* c = PQconnectdb(db.c_str());
    PGresult* r = PQexec(c, statement.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return ok;
  }

  std::string db;
  fs::path dir;
  std::array<std::unique_ptr<TestSite>, 2> sites;
};

TEST_F(SharedMatches, BotsOnTwoProcessesPlayOneMatchAndAgree) {
  // One connection for the hall's requests is enough: none waits for a
  // second while it holds one.
  open({"--hall-connections", "1"});
  struct Case {
    std::string name;
    std::array<std::string, 2> devices;  // fresh keys for each case
  };
  const Case cases[] = {
      {"invite", {"a", "b"}},  // the code made through process 0, joined through 1
      {"quick", {"c", "d"}},   // one waits on process 0, the other comes to process 1
  };
  for (const Case& c : cases) {
    std::string way = "--quick";
    if (c.name == "invite")
      way = "--code " + lab(c.devices[0], "online create", 0)["code"].get<std::string>();
    std::string saidA, saidB;
    auto first = std::async(std::launch::async, [&] {
      return lab(c.devices[0], "online bot " + way + " --level 2 --seed 3", 0, &saidA);
    });
    const json b = lab(c.devices[1], "online bot " + way + " --level 1 --seed 4", 1, &saidB);
    const json a = first.get();
    EXPECT_EQ(a["match"], b["match"]) << c.name;
    EXPECT_NE(a["seat"], b["seat"]) << c.name;
    EXPECT_EQ(a["winner"], b["winner"]) << c.name;
    EXPECT_EQ(a["shots"], b["shots"]) << c.name;
    EXPECT_EQ(a["hash"], b["hash"]) << c.name;
    EXPECT_GT(a["shots"].get<int>(), 0) << c.name;
    // Both played every shot themselves and came to the site's states.
    EXPECT_NE(saidA.find("took the site's state 0 times"), std::string::npos) << saidA;
    EXPECT_NE(saidB.find("took the site's state 0 times"), std::string::npos) << saidB;
  }
}

TEST_F(SharedMatches, AShotPostedToOneProcessAnswersAPollHeldByTheOther) {
  open();
  const auto [a, b] = pair();
  const std::vector<json> start = until(1, b, "start");
  ASSERT_FALSE(start.empty());
  const long long started = start.back()["n"];
  // b's poll waits on process 0 (a whole long-poll, unless woken; a poll
  // that waited its whole time would bring the shot too).
  const auto asked = std::chrono::steady_clock::now();
  auto held = std::async(std::launch::async, [&, b = b] { return poll(0, b, started); });
  // Out of turn, through process 0: refused, and nothing changed.
  EXPECT_EQ(shoot(0, b, 0.9).status, 409);
  // a breaks through process 1.
  const Answer shot = shoot(1, a, 0.9);
  ASSERT_EQ(shot.status, 200) << shot.doc.dump();
  EXPECT_EQ(shot.doc["events"][0]["n"], started + 1);
  const Answer woken = held.get();
  EXPECT_LT(std::chrono::steady_clock::now() - asked,
            std::chrono::seconds(caromi::proto::LONG_POLL_SECONDS) / 2);
  ASSERT_EQ(woken.status, 200);
  ASSERT_FALSE(woken.doc["events"].empty()) << woken.doc.dump();
  EXPECT_EQ(woken.doc["events"][0], shot.doc["events"][0]);
  EXPECT_EQ(woken.doc["turn"], shot.doc["turn"]);
}

TEST_F(SharedMatches, TheMatchCapCountsTheMatchesOfEveryProcess) {
  open({"--online-matches", "1"});
  EXPECT_EQ(call(0, "POST", "/api/online/invite", enterBody('a')).status, 200);
  EXPECT_EQ(call(1, "POST", "/api/online/invite", enterBody('b')).status, 503);
  EXPECT_EQ(call(1, "POST", "/api/online/quick", enterBody('c')).status, 503);
}

TEST_F(SharedMatches, TheShotClockFiresOnceWithBothProcessesRunningIt) {
  open({"--shot-clock", "0.3"});
  const auto [a, b] = pair();
  // Nobody shoots: each turn's clock runs out once, whichever process
  // looks first, until the breaker has missed three times.
  const std::vector<json> events = until(0, a, "over");
  ASSERT_FALSE(events.empty());
  std::vector<json> clocks;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["n"], static_cast<long long>(i) + 1);
    if (events[i]["kind"] == "clock") clocks.push_back(events[i]);
  }
  ASSERT_EQ(clocks.size(), 5u);
  for (std::size_t i = 0; i < clocks.size(); ++i)
    EXPECT_EQ(clocks[i]["seat"], i % 2) << i;
  EXPECT_EQ(events.back()["winner"], 1);
  // The other process has the same log.
  EXPECT_EQ(until(1, b, "over"), events);
}

TEST_F(SharedMatches, AShotLostInFlightIsGivenUpAndTheShooterShootsAgain) {
  open({"--lost-shot", "0.5"});
  const auto [a, b] = pair();
  const std::vector<json> start = until(1, b, "start");
  ASSERT_FALSE(start.empty());
  const long long started = start.back()["n"];
  // The match as a process leaves it that took a's break and went away
  // before it put the shot in place: in flight, the clock to look when the
  // shot is lost.
  const std::string now = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint";
  ASSERT_TRUE(sql("UPDATE online_matches SET turn = -1, deadline = " + now +
                  " + 500, doc = (doc::jsonb || jsonb_build_object('inFlight', true, "
                  "'shotNo', 1, 'inFlightAt', " +
                  now + "))::text"));
  EXPECT_EQ(shoot(0, a, 0.9).status, 409);
  // The clock gives the shot up; then a breaks (the lost shot made no event).
  Answer shot;
  for (int tries = 0; tries < 100; ++tries) {
    shot = shoot(1, a, 0.9);
    if (shot.status != 409) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(shot.status, 200) << shot.doc.dump();
  EXPECT_EQ(shot.doc["events"][0]["n"], started + 1);
  EXPECT_EQ(shot.doc["events"][0]["state"]["shots"], json({1, 0}));
}

}  // namespace
