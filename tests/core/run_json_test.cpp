/*
 * Checks that a game's snapshot can be stored as JSON and read back. Reading is guarded twice:
 * runSnapshotFromJson refuses records of the wrong shape, and Game::restore refuses a snapshot
 * that reads well but describes an impossible position.
 */
#include <gtest/gtest.h>

#include "app/run_json.h"

using namespace caromi;
using nlohmann::json;

TEST(RunSnapshotJson, WritesTheStoredFormat) {
  Game g(Mode::cpu, 1, 1);
  // Positions are stored to one decimal, and these halves round upwards: 12.25 is written as 12.3
  // and -8.25 as -8.2.
  g.ball(3).x = 12.25;
  g.ball(3).y = -8.25;
  g.ball(3).on = false;
  g.players[0].group = Group::solids;
  g.players[1].group = Group::stripes;
  g.open = false;
  g.fouls = 2;
  std::string text = runSnapshotToJson(g.snapshot()).dump();
  // rfind from position 0 matches only at the start, so this pins the order of the first keys as
  // well.
  EXPECT_EQ(
      text.rfind(R"({"mode":"cpu","level":1,"day":"","balls":[[0,380,476.3,1],[1,1500.1,)", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"([3,12.3,-8.2,0])"), std::string::npos);
  EXPECT_NE(
      text.find(
          R"("turn":0,"open":false,"broke":false,"hand":true,"kitchen":true,)"
          R"("groups":["solids","stripes"],"shots":[0,0],"pots":[0,0],"breaker":0,"fouls":2})"),
      std::string::npos)
      << text;
}

TEST(RunSnapshotJson, RoundTripsAndDefaultsFouls) {
  Game g(Mode::daily, 0, 4, "2026-01-02");
  json j = json::parse(runSnapshotToJson(g.snapshot()).dump());
  // `fouls` is the one key that may be missing; it is then read as 0.
  j.erase("fouls");
  auto s = runSnapshotFromJson(j);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fouls, 0);
  EXPECT_EQ(s->mode, Mode::daily);
  EXPECT_EQ(s->day, "2026-01-02");
  EXPECT_EQ(s->groups[0], Group::none);
  Game back(Mode::daily, 0, 77, "2026-01-02");
  ASSERT_TRUE(back.restore(*s));
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(back.ball(n).on, g.ball(n).on);
    // The tolerance is half of the stored step of 0.1, the most that rounding can move a ball.
    EXPECT_NEAR(back.ball(n).x, g.ball(n).x, 0.05);
  }
}

TEST(RunSnapshotJson, RefusesMalformedRecords) {
  Game g(Mode::two, 0, 9);
  const json good = json::parse(runSnapshotToJson(g.snapshot()).dump());
  ASSERT_TRUE(runSnapshotFromJson(good));

  const char* missing[] = {"mode", "level",   "day",    "balls", "turn", "open",   "broke",
                           "hand", "kitchen", "groups", "shots", "pots", "breaker"};
  for (const char* key : missing) {
    json j = good;
    j.erase(key);
    EXPECT_FALSE(runSnapshotFromJson(j)) << key;
  }
  // Each path is a JSON pointer: /balls/3/0 is the number of the fourth ball, so 4 there makes
  // ball 4 appear twice and ball 3 not at all.
  const std::vector<std::pair<const char*, json>> wrong = {
      {"/mode", "snooker"},
      {"/level", "1"},
      {"/turn", 0.5},
      {"/open", 1},
      {"/groups", json::array({"solids"})},
      {"/groups/0", "spots"},
      {"/shots", json::array({1, 2, 3})},
      {"/pots/1", nullptr},
      {"/fouls", "many"},
      {"/balls/3", json::array({3, 1.0, 2.0})},
      {"/balls/3/0", 16},
      {"/balls/3/0", 4},
      {"/balls/3/1", "x"},
      {"/balls/3/3", 2},
      {"/day", 5},
  };
  for (const auto& [path, value] : wrong) {
    json j = good;
    j[json::json_pointer(path)] = value;
    auto s = runSnapshotFromJson(j);
    if (s) {
      // A snapshot that parses must still be refused by the game if impossible.
      Game target(Mode::two, 0, 9);
      EXPECT_FALSE(target.restore(*s)) << path;
    }
  }
  json shortList = good;
  // Index 15 is the last ball, so only the count is wrong.
  shortList["balls"].erase(15);
  EXPECT_FALSE(runSnapshotFromJson(shortList));
  EXPECT_FALSE(runSnapshotFromJson(json::array()));
  EXPECT_FALSE(runSnapshotFromJson(json(nullptr)));
}
