#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "core/game.h"
#include "core/rng.h"
#include "core/shot_run.h"

using namespace caromi;

namespace {
// A practice table with only the listed balls on it, all at rest.
Game emptyTable() {
  Game g(Mode::practice, 0, 1, {}, {"You", ""});
  for (auto& b : g.balls) {
    b.on = false;
    b.vx = b.vy = 0;
  }
  g.cue() = Ball{0, 380, 500, 0, 0, true, 0, 0};
  g.broke = true;
  g.kitchen = false;
  return g;
}

int runToRest(Game& g) {
  int steps = 1;
  while (g.step())
    ++steps;
  return steps;
}

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
}  // namespace

TEST(Shoot, ClampsPowerAndSpinAndResetsTheShot) {
  Game g(Mode::cpu, 0, 1);
  g.shoot(0, 0, 5);
  EXPECT_DOUBLE_EQ(g.cue().vx, 152);  // 0.02 of the break speed
  EXPECT_EQ(g.follow, 1);
  EXPECT_TRUE(g.moving);
  EXPECT_FALSE(g.hand || g.kitchen);
  EXPECT_EQ(g.shots[0], 1);

  // Ignored while moving and once the game is over.
  g.shoot(1, 1);
  EXPECT_EQ(g.shots[0], 1);
  EXPECT_DOUBLE_EQ(g.cue().vx, 152);

  Game after = emptyTable();
  after.shoot(std::acos(-1.0), 0, -3);
  EXPECT_DOUBLE_EQ(after.cue().vx, -84);
  EXPECT_EQ(after.follow, -1);
  after.moving = false;
  after.over = true;
  after.shoot(0, 1);
  EXPECT_EQ(after.shots[0], 1);
}

TEST(Step, SlowBallsStopAndTimeAccumulates) {
  Game g = emptyTable();
  g.cue().vx = 5.5;
  g.moving = true;
  EXPECT_FALSE(g.step());
  EXPECT_EQ(g.cue().x, 380);
  EXPECT_EQ(g.cue().vx, 0);
  EXPECT_DOUBLE_EQ(g.time, 1.0 / 300);

  Game h = emptyTable();
  h.cue().vx = 5.51;
  EXPECT_TRUE(h.step());
  EXPECT_GT(h.cue().x, 380);
  EXPECT_NEAR(h.cue().ax, (h.cue().x - 380) / 24, 1e-15);
}

TEST(Step, ContactEdgeCases) {
  // Approaching balls meet only once the motion brings them closer than 48.
  Game g = emptyTable();
  g.ball(1) = Ball{1, 380 + 48 + 10, 500, 0, 0, true, 0, 0};
  g.cue().vx = 1000;
  g.step();
  EXPECT_TRUE(g.ev.hits.empty());
  runToRest(g);
  EXPECT_EQ(g.firstHit, 1);
  EXPECT_EQ(g.ev.hits.size(), 1u);

  // Same centre: left alone.
  Game same = emptyTable();
  same.ball(2) = Ball{2, 380, 500, 0, 0, true, 0, 0};
  same.cue().vx = 100;
  same.step();
  EXPECT_TRUE(same.ev.hits.empty());

  // Overlapping balls at rest stay overlapped.
  Game rest = emptyTable();
  rest.ball(3) = Ball{3, 400, 500, 0, 0, true, 0, 0};
  rest.step();
  EXPECT_EQ(rest.ball(3).x, 400);
  EXPECT_EQ(rest.cue().x, 380);

  // Touching while separating: pushed to contact, no impulse, no event.
  Game apart = emptyTable();
  apart.ball(4) = Ball{4, 420, 500, 0, 0, true, 0, 0};
  apart.cue().vx = -300;
  apart.step();
  EXPECT_TRUE(apart.ev.hits.empty());
  EXPECT_NEAR(apart.ball(4).x - apart.cue().x, 48, 1e-9);
  EXPECT_LT(apart.cue().vx, 0);
  EXPECT_EQ(apart.ball(4).vx, 0);
  EXPECT_EQ(apart.firstHit, -1);
}

TEST(Step, HeadOnCollisionTransfersSpeedAndSpinKicks) {
  for (double spin : {0.0, 1.0, -1.0}) {
    Game g = emptyTable();
    g.ball(1) = Ball{1, 700, 500, 0, 0, true, 0, 0};
    g.shoot(0, 0.3, spin);
    while (g.ev.hits.empty())
      g.step();
    const double s = g.ev.hits[0];
    EXPECT_NEAR(g.ball(1).vx, s * 0.975, 1e-9);
    EXPECT_NEAR(g.cue().vx, s * 0.025 + s * 0.55 * spin, 1e-9) << spin;
    EXPECT_EQ(g.followDone, spin != 0);
    runToRest(g);
    if (spin > 0) {
      EXPECT_GT(g.cue().x, 700);
    } else if (spin < 0) {
      EXPECT_LT(g.cue().x, 652);
    }
  }
}

TEST(Step, CushionBounceAndRailAfter) {
  Game g = emptyTable();
  g.cue() = Ball{0, 500, 40, 0, -1000, true, 0, 0};
  int steps = 0;
  while (g.ev.rails.empty() && steps++ < 100)
    g.step();
  ASSERT_EQ(g.ev.rails.size(), 1u);
  EXPECT_EQ(g.cue().y, 24);
  EXPECT_NEAR(g.cue().vy / g.ev.rails[0], 0.76 * 0.97, 1e-12);
  EXPECT_FALSE(g.railAfter);  // before any ball contact

  g.firstHit = 1;
  g.cue() = Ball{0, 24, 500, -500, 0, true, 0, 0};
  g.step();
  EXPECT_TRUE(g.railAfter);
}

TEST(Step, PocketsAndEscapes) {
  Game g = emptyTable();
  g.ball(6) = Ball{6, 1990, 990, 800, 800, true, 0, 0};
  g.cue().vx = 0;
  runToRest(g);
  EXPECT_FALSE(g.ball(6).on);
  ASSERT_EQ(g.ev.pots.size(), 1u);
  EXPECT_EQ(g.ev.pots[0].n, 6);
  EXPECT_EQ(g.ev.pots[0].p, 5);
  EXPECT_EQ(g.potted, std::vector<int>{6});

  // A ball already beyond the outer limits is recorded in pocket 0.
  Game out = emptyTable();
  out.ball(9) = Ball{9, 2070, 500, 10, 0, true, 0, 0};
  out.step();
  EXPECT_FALSE(out.ball(9).on);
  EXPECT_EQ(out.ev.pots[0].p, 0);

  // A resting ball inside a capture circle in the edge band is potted too.
  Game resting = emptyTable();
  resting.ball(2) = Ball{2, 1000, 1010, 0, 0, true, 0, 0};
  resting.step();
  EXPECT_FALSE(resting.ball(2).on);
  EXPECT_EQ(resting.ev.pots[0].p, 4);
}

TEST(Step, ShotStopsAfterThirtySeconds) {
  Game g = emptyTable();
  g.cue().vx = 1000;
  g.time = 30 - 0.5 / 300;
  EXPECT_FALSE(g.step());
  EXPECT_EQ(g.cue().vx, 0);
}

TEST(Step, BreakIsBitExact) {
  // The break of rack 1 at full power, pinned to the bit: any change in the
  // order of operations or in floating-point contraction shows here.
  Game g(Mode::cpu, 0, 1);
  g.shoot(0, 1, 0);
  int steps = runToRest(g);
  EXPECT_EQ(steps, 1363);
  EXPECT_EQ(g.firstHit, 1);
  EXPECT_EQ(g.ev.hits.size(), 27u);
  EXPECT_EQ(g.ev.rails.size(), 16u);
  std::uint64_t h = 1469598103934665603ull;
  for (const Ball& b : g.balls) {
    for (double v : {b.x, b.y, b.ax, b.ay})
      h = (h ^ bitsOf(v)) * 1099511628211ull;
  }
  EXPECT_EQ(h, 0x7cec241e5a1a13b6u) << std::hex << h;
}

namespace {
void expectSameState(const Game& a, const Game& b) {
  for (int n = 0; n < 16; ++n) {
    const Ball& p = a.ball(n);
    const Ball& q = b.ball(n);
    ASSERT_EQ(bitsOf(p.x), bitsOf(q.x)) << n;
    ASSERT_EQ(bitsOf(p.y), bitsOf(q.y)) << n;
    ASSERT_EQ(bitsOf(p.vx), bitsOf(q.vx)) << n;
    ASSERT_EQ(bitsOf(p.vy), bitsOf(q.vy)) << n;
    ASSERT_EQ(bitsOf(p.ax), bitsOf(q.ax)) << n;
    ASSERT_EQ(bitsOf(p.ay), bitsOf(q.ay)) << n;
    ASSERT_EQ(p.on, q.on) << n;
  }
  ASSERT_EQ(bitsOf(a.time), bitsOf(b.time));
  ASSERT_EQ(a.firstHit, b.firstHit);
  ASSERT_EQ(a.potted, b.potted);
  ASSERT_EQ(a.railAfter, b.railAfter);
  ASSERT_EQ(a.followDone, b.followDone);
  ASSERT_EQ(a.ev.hits, b.ev.hits);
  ASSERT_EQ(a.ev.rails, b.ev.rails);
  ASSERT_EQ(a.ev.pots.size(), b.ev.pots.size());
  for (std::size_t i = 0; i < a.ev.pots.size(); ++i) {
    ASSERT_EQ(a.ev.pots[i].n, b.ev.pots[i].n);
    ASSERT_EQ(a.ev.pots[i].p, b.ev.pots[i].p);
  }
}
}  // namespace

// The fast path must be the same simulation to the bit: random shots from
// breaks and from the positions they leave, including balls resting in the
// edge band and a step limit that cuts shots short.
TEST(RunToRest, MatchesSteppingToTheBit) {
  Rng rng(31337);
  for (int game = 0; game < 12; ++game) {
    Game g(game % 3 == 0 ? Mode::practice : Mode::cpu, 0, static_cast<std::uint32_t>(game + 1));
    for (int shot = 0; shot < 25 && !g.over; ++shot) {
      const double angle = rng.range(-3.2, 3.2);
      const double power = rng.range(0.02, 1);
      const double spin = rng.range(-1, 1);
      const int limit = shot % 7 == 6 ? 150 : 20000;
      Game stepped = g.clone();
      Game fast = g.clone();
      stepped.shoot(angle, power, spin);
      fast.shoot(angle, power, spin);
      int steps = 0;
      while (steps < limit) {
        ++steps;
        if (!stepped.step()) break;
      }
      ASSERT_EQ(fast.runToRest(limit), steps);
      expectSameState(stepped, fast);
      g = stepped.clone();
      for (auto& b : g.balls)
        b.vx = b.vy = 0;
      g.moving = true;
      g.settle();
    }
  }
}

// Random shots from breaks and the positions they leave, fired and then
// left at rest as the next position.
class RandomShots : public ::testing::Test {
 protected:
  template <typename Check>
  void forEachShot(int games, int shotsPerGame, Check check) {
    Rng rng(4242);
    for (int game = 0; game < games; ++game) {
      Game g(game % 3 == 0 ? Mode::practice : Mode::cpu, 0, static_cast<std::uint32_t>(game + 7));
      for (int shot = 0; shot < shotsPerGame && !g.over; ++shot) {
        Game fired = g.clone();
        fired.shoot(rng.range(-3.2, 3.2), rng.range(0.02, 1), rng.range(-1, 1));
        check(fired);
        Game rest = fired.clone();
        rest.runToRest(20000);
        g = rest.clone();
        for (auto& b : g.balls)
          b.vx = b.vy = 0;
        g.moving = true;
        g.settle();
      }
    }
  }
};

// Once the rest of a shot is quiet, nothing more is recorded for it.
TEST_F(RandomShots, NothingHappensAfterQuietToEnd) {
  int shots = 0, quietBeforeTheEnd = 0;
  forEachShot(12, 25, [&](Game g) {
    ++shots;
    bool running = true;
    while (running && !g.quietToEnd())
      running = g.step();
    if (!running) return;
    ++quietBeforeTheEnd;
    const int firstHit = g.firstHit;
    const auto potted = g.potted;
    const bool railAfter = g.railAfter;
    const std::size_t hits = g.ev.hits.size(), rails = g.ev.rails.size();
    while (g.step()) {
    }
    EXPECT_EQ(g.firstHit, firstHit);
    EXPECT_EQ(g.potted, potted);
    EXPECT_EQ(g.railAfter, railAfter);
    EXPECT_EQ(g.ev.hits.size(), hits);
    EXPECT_EQ(g.ev.rails.size(), rails);
  });
  // Most shots end with a quiet roll.
  EXPECT_GT(quietBeforeTheEnd, shots / 2);
}

// Runs advanced side by side, quiet stretches together, end exactly as
// each shot run alone.
TEST_F(RandomShots, SideBySideRunsMatchRunningAlone) {
  std::deque<Game> games;
  forEachShot(6, 20, [&](const Game& g) { games.push_back(g.clone()); });
  std::vector<Game> alone;
  std::vector<int> aloneSteps;
  std::vector<ShotRun> runs;
  for (Game& g : games) {
    alone.push_back(g.clone());
    aloneSteps.push_back(alone.back().runToRest(20000));
    runs.emplace_back(g, 20000);
  }
  for (bool any = true; any;) {
    any = false;
    std::vector<ShotRun*> quiet;
    for (ShotRun& run : runs) {
      if (!run.running()) continue;
      any = true;
      if (run.quietLeft() > 0) {
        quiet.push_back(&run);
      } else {
        run.advance();
      }
    }
    if (!quiet.empty()) ShotRun::advanceQuiet(quiet.data(), quiet.size(), 20);
  }
  ASSERT_GT(games.size(), 80u);
  for (std::size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].steps(), aloneSteps[i]);
    expectSameState(games[i], alone[i]);
  }
}

// A ball rolling freely never goes further than its rolling reach, and the
// bound is not loose.
TEST(RollingReach, BoundsTheDistanceRolled) {
  for (double speed : {5.6, 6.0, 50.0, 300.0, 1000.0}) {
    Game g = emptyTable();
    g.cue().x = 400;
    g.cue().vx = speed;
    g.moving = true;
    while (g.step()) {
    }
    const double rolled = g.cue().x - 400;
    EXPECT_LE(rolled, rollingReach(speed)) << speed;
    EXPECT_LE(rollingReach(speed), rolled * 1.15 + 0.1) << speed;
  }
}
