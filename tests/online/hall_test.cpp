// The online hall's clocks, pairing, rematches, messages and limits, spoken
// to over HTTPS by hand (curl) against a real caromi-site started with short
// clocks and small caps, on either engine (with PostgreSQL, a cluster the
// test starts). Events are waited for by long-poll, never by sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "seat_calls.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"

namespace {

using nlohmann::json;
using onlinetest::Answer;
using onlinetest::enterBody;
using onlinetest::Seat;
using onlinetest::seatOf;

caromi::testing::PostgresCluster& hallCluster() {
  static caromi::testing::PostgresCluster c;
  return c;
}

class OnlineHall : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres" && !hallCluster().ok())
      GTEST_SKIP() << "no PostgreSQL: " << hallCluster().error();
  }
  // A site with these further options.
  void open(std::vector<std::string> args) {
    caromi::testing::TestSiteOptions options;
    if (GetParam() == "postgres") options.db = hallCluster().freshDatabase();
    options.args = std::move(args);
    site = std::make_unique<caromi::testing::TestSite>(options);
    ASSERT_TRUE(site->ok()) << site->output();
  }

  // A request by curl to the site.
  Answer call(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "") {
    return onlinetest::call(*site, method, path, body, token);
  }
  // Two keys seated in one match by an invite code.
  std::pair<Seat, Seat> pair() {
    const Answer invited = call("POST", "/api/online/invite", enterBody('a'));
    const Seat a = seatOf(invited);
    const Seat b =
        seatOf(call("POST", "/api/online/join", enterBody('b', invited.doc.value("code", ""))));
    return {a, b};
  }
  Answer post(const std::string& route, const Seat& s, json body = json::object()) {
    body["match"] = s.match;
    return call("POST", "/api/online/" + route, body.dump(), s.token);
  }
  Answer poll(const Seat& s, long long after) {
    return call("GET", onlinetest::eventsPath(s, after), "", s.token);
  }
  // Long-polls `s` from event `after` until an event of `kind` comes (or
  // `most` events passed, or a whole poll's wait brought nothing); every
  // event seen, in order.
  std::vector<json> until(const Seat& s, const std::string& kind, long long after = 0,
                          int most = 50) {
    return onlinetest::until([&](long long n) { return poll(s, n); }, kind, after, most);
  }
  static int count(const std::vector<json>& events, const std::string& kind) {
    int n = 0;
    for (const json& e : events)
      n += e["kind"] == kind;
    return n;
  }

  std::unique_ptr<caromi::testing::TestSite> site;
};

TEST_P(OnlineHall, TheShotClockPassesTheTurnWithBallInHandAndThreeMissesLose) {
  open({"--shot-clock", "0.5"});
  const auto [a, b] = pair();
  // No one shoots: the clock passes the turn back and forth until the
  // breaker has missed three times.
  const std::vector<json> events = until(b, "over");
  ASSERT_FALSE(events.empty());
  std::vector<json> clocks;
  for (const json& e : events)
    if (e["kind"] == "clock") clocks.push_back(e);
  ASSERT_EQ(clocks.size(), 5u);
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    EXPECT_EQ(clocks[i]["seat"], i % 2) << i;  // the seat that ran out of time
    if (i + 1 < clocks.size()) {
      EXPECT_EQ(clocks[i]["state"]["turn"], 1 - static_cast<int>(i % 2)) << i;
      EXPECT_EQ(clocks[i]["state"]["hand"], true) << i;
    }
  }
  const json& over = events.back();
  EXPECT_EQ(over["winner"], 1);
  EXPECT_NE(over["reason"].get<std::string>().find("ran out of time three times"),
            std::string::npos)
      << over.dump();
  // The game is over: a shot now is refused.
  EXPECT_EQ(post("shot", a, {{"shot", {{"angle", 0}, {"power", 0.5}, {"spin", 0}}}}).status, 409);
}

TEST_P(OnlineHall, ASeatThatStopsPollingLosesAfterTheSeatHold) {
  open({"--seat-hold", "1"});
  const auto [a, b] = pair();
  // b keeps polling; a is never heard from again.
  const std::vector<json> events = until(b, "over");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["winner"], 1);
  EXPECT_NE(events.back()["reason"].get<std::string>().find("lost the connection"),
            std::string::npos)
      << events.back().dump();
  EXPECT_EQ(count(events, "clock"), 0);
}

TEST_P(OnlineHall, ARematchNeedsBothSeatsAndTheOtherSeatBreaks) {
  open({"--shot-clock", "0.3"});
  const auto [a, b] = pair();
  // Before the game is over there is no rematch.
  EXPECT_EQ(post("rematch", a).status, 409);
  // The shot clock ends the game (a leave would close the match).
  const long long over = until(b, "over").back()["n"];
  // One seat asking changes nothing, however often it asks.
  EXPECT_EQ(post("rematch", a).status, 204);
  EXPECT_EQ(post("rematch", a).status, 204);
  const Answer asked = poll(b, over);
  ASSERT_EQ(asked.status, 200);
  ASSERT_EQ(asked.doc["events"].size(), 1u) << asked.doc.dump();
  EXPECT_EQ(asked.doc["events"][0]["kind"], "rematch");
  EXPECT_EQ(asked.doc["turn"], -1);  // still no game to play
  EXPECT_EQ(post("shot", b, {{"shot", {{"angle", 0}, {"power", 0.5}, {"spin", 0}}}}).status, 409);
  // Both asked: a new game where the other seat breaks.
  EXPECT_EQ(post("rematch", b).status, 204);
  const std::vector<json> next = until(a, "start", over);
  EXPECT_EQ(count(next, "rematch"), 2);
  EXPECT_EQ(next.back()["game"], 2);
  EXPECT_EQ(next.back()["state"]["breaker"], 1);
  EXPECT_EQ(next.back()["state"]["turn"], 1);
  // After a leave, a match takes no rematch.
  const long long started = next.back()["n"];
  EXPECT_EQ(post("leave", a).status, 204);
  until(b, "over", started);
  EXPECT_EQ(post("rematch", b).status, 409);
  EXPECT_EQ(post("rematch", a).status, 409);
}

TEST_P(OnlineHall, AMessageAndAnAimReachTheOtherSeat) {
  open({});
  const auto [a, b] = pair();
  const long long last = until(b, "start").back()["n"];
  EXPECT_EQ(post("say", b, {{"message", 3}}).status, 204);
  // Out of range, or sooner than a second after the last one.
  EXPECT_EQ(post("say", b, {{"message", 6}}).status, 400);
  EXPECT_EQ(post("say", b, {{"message", -1}}).status, 400);
  EXPECT_EQ(post("say", b, {{"message", 1}}).status, 429);
  // The breaker aims; the other seat sees it.
  EXPECT_EQ(post("aim", a, {{"angle", 1.25}, {"power", 0.5}}).status, 204);
  const std::vector<json> events = until(a, "aim", last);
  ASSERT_EQ(count(events, "say"), 1);
  EXPECT_EQ(events.front()["kind"], "say");
  EXPECT_EQ(events.front()["seat"], 1);
  EXPECT_EQ(events.front()["message"], 3);
  const std::vector<json> seenByB = until(b, "aim", last);
  EXPECT_EQ(seenByB.back()["seat"], 0);
  EXPECT_EQ(seenByB.back()["angle"], 1.25);
  EXPECT_EQ(seenByB.back()["power"], 0.5);
  // A seat token of the match is needed.
  Seat stranger = a;
  stranger.token = "st_0";
  EXPECT_EQ(post("say", stranger, {{"message", 0}}).status, 403);
}

// The site's cap of polls waiting at once (503), and a seat's own (429).
TEST_P(OnlineHall, APollBeyondTheCapIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> seats;  // the seats polling at once
    int refused;
  };
  const Case cases[] = {
      {{"--online-polls", "1"}, {0, 1}, 503},
      {{}, {1, 1, 1}, 429},
  };
  for (const Case& c : cases) {
    open(c.args);
    const auto [a, b] = pair();
    const long long last = until(b, "start").back()["n"];
    // Whichever poll comes beyond the cap is refused at once; the others
    // wait until something happens.
    std::vector<std::future<Answer>> polls;
    for (const int seat : c.seats)
      polls.push_back(
          std::async(std::launch::async, [&, s = seat == 0 ? a : b] { return poll(s, last); }));
    const auto anyReady = [&] {
      for (auto& p : polls)
        if (p.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return true;
      return false;
    };
    while (!anyReady()) {
    }
    EXPECT_EQ(post("say", a, {{"message", 0}}).status, 204);
    int refused = 0;
    for (auto& p : polls) {
      const Answer got = p.get();
      if (got.status == c.refused) {
        ++refused;
        continue;
      }
      EXPECT_EQ(got.status, 200) << c.refused;
      ASSERT_EQ(got.doc["events"].size(), 1u) << got.doc.dump();
      EXPECT_EQ(got.doc["events"][0]["kind"], "say");
    }
    EXPECT_EQ(refused, 1) << c.refused;
  }
}

TEST_P(OnlineHall, FarApartRatingsArePairedOnlyOnceTheWaitWidens) {
  open({"--quick-widen", "0.5"});
  // a wins a game by b's leave: their ratings end far apart.
  {
    const auto [a, b] = pair();
    EXPECT_EQ(post("leave", b).status, 204);
    const json over = until(a, "over").back();
    ASSERT_GT(over["after"][0].get<double>() - over["after"][1].get<double>(), 200);
  }
  const Seat a = seatOf(call("POST", "/api/online/quick", enterBody('a')));
  EXPECT_EQ(a.seat, 0);
  // b asks at once: not paired, it waits in a match of its own.
  const Seat early = seatOf(call("POST", "/api/online/quick", enterBody('b')));
  EXPECT_EQ(early.seat, 0);
  EXPECT_NE(early.match, a.match);
  EXPECT_EQ(post("leave", early).status, 204);
  // Once a has waited the widening time, b is paired with a.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const Seat b = seatOf(call("POST", "/api/online/quick", enterBody('b')));
  EXPECT_EQ(b.seat, 1);
  EXPECT_EQ(b.match, a.match);
  const json start = until(a, "start").back();
  EXPECT_GT(start["ratings"][0].get<double>() - start["ratings"][1].get<double>(), 200);
}

TEST_P(OnlineHall, AMatchLeftBeforeAnyoneJoinedTakesNoOne) {
  open({});
  // An invite whose opener left: its code is gone.
  const Answer invited = call("POST", "/api/online/invite", enterBody('a'));
  EXPECT_EQ(post("leave", seatOf(invited)).status, 204);
  EXPECT_EQ(call("POST", "/api/online/join", enterBody('b', invited.doc.value("code", ""))).status,
            404);
  // A quick match whose player left: the next key waits on its own.
  const Seat c = seatOf(call("POST", "/api/online/quick", enterBody('c')));
  EXPECT_EQ(post("leave", c).status, 204);
  const Seat d = seatOf(call("POST", "/api/online/quick", enterBody('d')));
  EXPECT_EQ(d.seat, 0);
  EXPECT_NE(d.match, c.match);
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineHall, ::testing::Values("sqlite", "postgres"));

}  // namespace
