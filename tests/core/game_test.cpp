/*
 * Checks the table rules of the game without any display: racks and daily layouts built from a
 * seed, cue ball placement, respotting, legal targets, snapshots and clones. Layout tests compare
 * one known seed exactly and then sweep 300 seeds for the rules that must hold for each. The
 * placement tests share a nearly empty table, while the others build their own games and set the
 * public state directly to reach the phase they need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/game.h"

using namespace caromi;

namespace {
// Numbers of the balls in each rack row, sorted by y.
std::vector<std::vector<int>> rackRows(const Game& g) {
  std::vector<std::vector<int>> rows(5);
  for (int n = 1; n < 16; ++n) {
    // Rows lie 41.968 apart from x = 1500, so a ball near x = 1584 gives 2, the third row.
    // Rounding absorbs small offsets from the ideal position.
    int r = static_cast<int>(std::lround((g.ball(n).x - 1500) / 41.968));
    rows[static_cast<std::size_t>(r)].push_back(n);
  }
  for (auto& row : rows) {
    std::sort(row.begin(), row.end(), [&](int a, int b) { return g.ball(a).y < g.ball(b).y; });
  }
  return rows;
}
}  // namespace

TEST(Rack, SeedOneFillsTheKnownSlots) {
  Game g(Mode::cpu, 0, 1);
  std::vector<std::vector<int>> expected{
      {1}, {14, 4}, {9, 8, 12}, {10, 11, 2, 15}, {5, 6, 7, 3, 13}};
  EXPECT_EQ(rackRows(g), expected);
  EXPECT_EQ(g.cue().x, 380);
  // The seed also decides the cue ball's height, so this exact value pins the order in which
  // random numbers are drawn.
  EXPECT_EQ(g.cue().y, 476.2847418617457);
  EXPECT_TRUE(g.hand && g.kitchen && g.open && !g.broke);
  EXPECT_TRUE(g.players[1].cpu);
  EXPECT_FALSE(g.players[0].cpu);
}

TEST(Rack, EveryRackHasTheEightInTheMiddleAndMixedCorners) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Game g(Mode::two, 0, seed, {}, {"Player 1", "Player 2"});
    auto rows = rackRows(g);
    ASSERT_EQ(rows[2][1], 8) << seed;
    // The back corners must hold one solid and one stripe. The next check rules out the eight,
    // which belongs to neither group.
    EXPECT_NE(groupOf(rows[4][0]), groupOf(rows[4][4])) << seed;
    EXPECT_NE(groupOf(rows[4][0]), Group::none) << seed;
    for (int n = 0; n < 16; ++n)
      ASSERT_EQ(g.ball(n).n, n);
    EXPECT_NEAR(g.cue().y, 500, 60);
    EXPECT_FALSE(g.players[1].cpu);
  }
}

TEST(DailyLayout, SeedOneAndTheLayoutRules) {
  Game one(Mode::daily, 0, 1);
  std::vector<int> on;
  for (int n = 1; n < 16; ++n) {
    if (one.ball(n).on) on.push_back(n);
  }
  EXPECT_EQ(on, (std::vector<int>{1, 3, 4, 6, 7, 9, 10, 15}));
  // A daily game begins as if the break were over: groups are not in play, and the cue ball may be
  // placed beyond the head string.
  EXPECT_TRUE(one.broke && !one.open && one.hand && !one.kitchen);

  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Game g(Mode::daily, 0, seed);
    EXPECT_FALSE(g.ball(8).on);
    EXPECT_EQ(g.cue().x, 380);
    EXPECT_EQ(g.cue().y, 500);
    int count = 0;
    for (int a = 1; a < 16; ++a) {
      const Ball& p = g.ball(a);
      if (!p.on) continue;
      ++count;
      for (const auto& pk : POCKETS) {
        // Squared distances avoid a root: 40000 means more than 200 from each pocket.
        EXPECT_GT((p.x - pk.x) * (p.x - pk.x) + (p.y - pk.y) * (p.y - pk.y), 40000);
      }
      for (int b = a + 1; b < 16; ++b) {
        const Ball& q = g.ball(b);
        if (q.on) {
          EXPECT_GT((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y), 105.6 * 105.6);
        }
      }
    }
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 9);
  }
}

// Each test gets a fresh game with ball 5 at (300, 300) as the only object ball. The cue ball
// stays where the rack put it, and kitchen is still set until a test clears it.
class Placement : public ::testing::Test {
 protected:
  Game g{Mode::cpu, 0, 1};
  void SetUp() override {
    for (int n = 1; n < 16; ++n)
      g.ball(n).on = false;
    g.ball(5) = Ball{5, 300, 300, 0, 0, true, 0, 0};
  }
};

TEST_F(Placement, CanPlaceBoundaries) {
  EXPECT_TRUE(g.canPlace(300, 349));      // exactly 49 away
  EXPECT_FALSE(g.canPlace(300, 348.99));  // closer
  EXPECT_TRUE(g.canPlace(500, 600));      // on the head string
  EXPECT_FALSE(g.canPlace(500.001, 600));
  // Centres must stay at least 24 from the rails, so 23.9 is too far left and 976.1 too far down.
  EXPECT_FALSE(g.canPlace(23.9, 600));
  EXPECT_FALSE(g.canPlace(100, 976.1));
  g.kitchen = false;
  EXPECT_TRUE(g.canPlace(1500, 600));
  g.cue().x = 1500;
  g.cue().y = 600;
  EXPECT_TRUE(g.canPlace(1500, 600));  // the cue ball is never an obstacle
}

TEST_F(Placement, PlaceClampsThenTests) {
  // With kitchen set, x is clamped to the head string at 500 and y to 976. The next request is
  // within bounds but only 10 from ball 5, so clamping cannot rescue it.
  EXPECT_TRUE(g.place(900, 2000));
  EXPECT_EQ(g.cue().x, 500);
  EXPECT_EQ(g.cue().y, 976);
  EXPECT_FALSE(g.place(300, 310));
  EXPECT_EQ(g.cue().x, 500);  // unchanged after a refusal
  g.kitchen = false;
  EXPECT_TRUE(g.place(1900, -5));
  EXPECT_EQ(g.cue().x, 1900);
  EXPECT_EQ(g.cue().y, 24);
}

TEST_F(Placement, FreeSpotSearchesRingsAndFallsBack) {
  g.kitchen = false;
  Vec2 start = g.freeSpot();
  EXPECT_EQ(start.x, 380);
  EXPECT_EQ(start.y, 500);
  g.ball(5).x = 380;
  g.ball(5).y = 500;
  Vec2 ring = g.freeSpot();  // first ring point 49+ away: radius 60 along +x
  EXPECT_DOUBLE_EQ(ring.x, 440);
  EXPECT_DOUBLE_EQ(ring.y, 500);
  // No ring around this far-off point reaches the table, so the fixed fallback corner is returned.
  Vec2 none = g.freeSpot(5000, 5000);
  EXPECT_EQ(none.x, 25);
  EXPECT_EQ(none.y, 25);
}

TEST_F(Placement, RespotWalksTowardsTheFootRail) {
  g.ball(8).on = false;
  g.ball(5).x = 1500;
  g.ball(5).y = 500;
  g.respot(8);
  EXPECT_TRUE(g.ball(8).on);
  // The eight comes to rest 48 from the blocker, slightly closer than the 49 that canPlace
  // demands.
  EXPECT_EQ(g.ball(8).x, 1548);
  EXPECT_EQ(g.ball(8).y, 500);

  // No free point before x = 1976: the foot spot regardless.
  for (int n = 1; n < 16; ++n) {
    if (n == 8) continue;
    // Balls 34 apart run from 1500 to 1976. Leaving out the eight opens a gap from 1704 to 1772,
    // whose middle is still only 34 from either neighbour, so the eight does not fit there.
    g.ball(n) = Ball{n, 1500 + (n - 1) * 34.0, 500, 0, 0, true, 0, 0};
  }
  g.respot(8);
  EXPECT_EQ(g.ball(8).x, 1500);
  EXPECT_EQ(g.ball(8).y, 500);
}

TEST(Targets, ByPhase) {
  Game g(Mode::cpu, 0, 1);
  // Before the break all fifteen balls count, with the eight moved to the end. Once broke is set
  // it drops out, and it returns as the sole target when a player's group is cleared.
  auto before = g.targets();
  ASSERT_EQ(before.size(), 15u);
  EXPECT_EQ(before.back(), 8);
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end() - 1));

  g.broke = true;
  auto open = g.targets();
  EXPECT_EQ(open.size(), 14u);
  EXPECT_EQ(std::count(open.begin(), open.end(), 8), 0);
  EXPECT_FALSE(g.onTheEight(0));

  g.open = false;
  g.players[0].group = Group::solids;
  g.players[1].group = Group::stripes;
  EXPECT_EQ(g.targets(1), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
  for (int n = 1; n <= 7; ++n)
    g.ball(n).on = false;
  EXPECT_TRUE(g.onTheEight(0));
  EXPECT_EQ(g.targets(0), (std::vector<int>{8}));
  EXPECT_EQ(g.remaining(Group::none), 0);
  EXPECT_EQ(g.remaining(Group::stripes), 7);

  // Practice has no special place for the eight, so the list simply ends with 15.
  Game practice(Mode::practice, 0, 1, {}, {"You", ""});
  EXPECT_EQ(practice.targets().size(), 15u);
  EXPECT_EQ(practice.targets().back(), 15);
}

TEST(Snapshot, RoundsHalvesUpAndRestores) {
  // These inputs are exact ties in binary. Halves go towards positive infinity, so -8.25 becomes
  // -8.2, where rounding away from zero would give -8.3.
  EXPECT_EQ(roundTenth(12.25), 12.3);
  EXPECT_EQ(roundTenth(-8.25), -8.2);
  EXPECT_EQ(roundTenth(0.04999), 0);

  Game g(Mode::cpu, 2, 5);
  g.ball(3).x = 12.25;
  g.ball(3).on = false;
  g.turn = 1;
  g.fouls = 4;
  g.players[0].group = Group::stripes;
  g.players[1].group = Group::solids;
  g.open = false;
  RunSnapshot s = g.snapshot();
  EXPECT_EQ(s.balls[3].x, 12.3);
  EXPECT_FALSE(s.balls[3].on);

  // A different seed gives a different rack, so matching values must come from the snapshot. The
  // velocity set next must be cleared by the restore.
  Game back(Mode::cpu, 2, 99);
  back.ball(3).vx = 10;
  ASSERT_TRUE(back.restore(s));
  EXPECT_EQ(back.ball(3).x, 12.3);
  EXPECT_EQ(back.ball(3).vx, 0);
  EXPECT_FALSE(back.ball(3).on);
  EXPECT_EQ(back.turn, 1);
  EXPECT_EQ(back.fouls, 4);
  EXPECT_EQ(back.players[0].group, Group::stripes);
  EXPECT_FALSE(back.open);
}

TEST(Snapshot, RestoreRefusesImpossibleRecordsWhole) {
  Game source(Mode::cpu, 0, 3);
  const RunSnapshot good = source.snapshot();
  // Each record differs from a valid one in a single field, so a refusal can only be due to that
  // field. Setting ball 4's number to 3 makes a duplicate.
  auto mutate = [&](auto change) {
    RunSnapshot s = good;
    change(s);
    return s;
  };
  const std::vector<RunSnapshot> bad = {
      mutate([](RunSnapshot& s) { s.balls[4].n = 16; }),
      mutate([](RunSnapshot& s) { s.balls[4].n = -1; }),
      mutate([](RunSnapshot& s) { s.balls[4].n = 3; }),
      mutate([](RunSnapshot& s) { s.balls[15].x = std::nan(""); }),
      mutate([](RunSnapshot& s) { s.balls[15].y = HUGE_VAL; }),
      mutate([](RunSnapshot& s) { s.turn = 2; }),
      mutate([](RunSnapshot& s) { s.breaker = -1; }),
  };
  for (const auto& s : bad) {
    // Seed 8 racks differently from seed 3. Several bad values sit in the last ball, so a restore
    // that copied while checking would show up as moved earlier balls.
    Game target(Mode::cpu, 0, 8);
    Game before = target.clone();
    EXPECT_FALSE(target.restore(s));
    for (int n = 0; n < 16; ++n) {
      EXPECT_EQ(target.ball(n).x, before.ball(n).x);
      EXPECT_EQ(target.ball(n).on, before.ball(n).on);
    }
    EXPECT_EQ(target.turn, 0);
  }
}

TEST(Clone, IsIndependent) {
  Game g(Mode::cpu, 0, 1);
  g.potted = {3};
  g.ev.hits = {5};
  Game c = g.clone();
  // A clone starts with empty shot records, though the source keeps its own.
  EXPECT_TRUE(c.potted.empty());
  EXPECT_TRUE(c.ev.hits.empty());
  c.shoot(0, 1);
  // The shot is stepped until nothing is left to simulate and only then settled, which exercises
  // the whole turn on the clone while the source must stay untouched.
  while (c.step()) {
  }
  c.settle();
  EXPECT_EQ(g.cue().x, 380);
  EXPECT_EQ(g.shots[0], 0);
  EXPECT_FALSE(g.broke);
  EXPECT_EQ(g.potted, std::vector<int>{3});
  EXPECT_NE(c.cue().x, 380);
}
