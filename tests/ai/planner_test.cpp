/*
 * Checks the computer player from single positions up to whole games. Hand-built tables pin down
 * what findShots offers and what scoreShot returns, then planShot is run over fixed seeds and its
 * plans are held to the bounds of each level. Self-play repeats plan, shoot, step to rest and
 * settle, testing the game's invariants after each shot. Last, plainPlan works out the same choice
 * one shot at a time and must agree with planShot exactly, down to the generator's final state, so
 * the order and number of random draws are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai/aim.h"
#include "ai/planner.h"

using namespace caromi;

namespace {
Game table(Mode mode = Mode::cpu) {
  Game g(mode, 0, 1, {}, {"You", "Computer"});
  for (auto& b : g.balls)
    b.on = false;
  g.cue() = Ball{0, 1000, 700, 0, 0, true, 0, 0};
  // With `broke` false planShot would return a break shot, and with `hand` true it would first
  // move the cue ball.
  g.broke = true;
  g.hand = false;
  g.kitchen = false;
  return g;
}

void put(Game& g, int n, double x, double y) {
  g.ball(n) = Ball{n, x, y, 0, 0, true, 0, 0};
}

// The state after `draws` steps, handed to a new Rng as its seed; this relies on a state being
// usable as a seed.
std::uint32_t drawFrom(std::uint32_t seed, int draws) {
  Rng rng(seed);
  for (int i = 0; i < draws; ++i)
    rng.next();
  return rng.state();
}
}  // namespace

TEST(FindShots, ScoresAStraightSidePot) {
  Game g = table();
  put(g, 1, 1000, 100);
  auto shots = findShots(g);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].ball, 1);
  EXPECT_EQ(shots[0].pocket, 1);
  // The mouth of pocket 1 is at (1000, 8), 92 from the ball. The ghost ball sits 48 behind the
  // ball at y = 148, so the cue ball travels 700 - 148 = 552. The score is 3000 - 276 - 82.8 =
  // 2641.2.
  EXPECT_DOUBLE_EQ(shots[0].score, 3000 - 0.5 * 552 - 0.9 * 92);
  EXPECT_DOUBLE_EQ(shots[0].power, 0.16 + (0.6 * 552 + 92) / 4200.0);
  EXPECT_DOUBLE_EQ(shots[0].angle, -std::numbers::pi / 2);
  EXPECT_EQ(shots[0].spin, 0);
}

TEST(FindShots, GeometryFilters) {
  struct Case {
    const char* name;
    double bx, by;
    double cx, cy;
  };
  const Case positions[] = {
      {"ball on the aiming point", 16, 16, 300, 300},
      {"ghost outside the inner box", 40, 500, 1000, 500},
      {"side pocket along the rail", 700, 40, 300, 40},
      {"too thin a cut", 1000, 100, 1300, 148},
  };
  // The filters are worked out again from each shot found, so a position that yields no shot
  // passes.
  for (const auto& c : positions) {
    Game g = table();
    put(g, 1, c.bx, c.by);
    g.cue().x = c.cx;
    g.cue().y = c.cy;
    for (const auto& s : findShots(g)) {
      // Whatever is found must respect the filters for every pocket.
      const Pocket& pk = POCKETS[static_cast<std::size_t>(s.pocket)];
      const double l = std::hypot(pk.mx - c.bx, pk.my - c.by);
      const double ux = (pk.mx - c.bx) / l, uy = (pk.my - c.by) / l;
      // The ghost is the cue ball's centre at contact, two radii of 24 back from the ball. For the
      // ball at (40, 500) aimed at pocket 1 it falls at x of about -3, outside the box where a
      // centre can be.
      const double gx = c.bx - 48 * ux, gy = c.by - 48 * uy;
      // The cosine of the cut angle: 1 is a full hit, and 0.22 is a cut of about 77 degrees.
      const double cut = std::cos(s.angle) * ux + std::sin(s.angle) * uy;
      EXPECT_GE(l, 1) << c.name;
      EXPECT_TRUE(gx >= 24 && gx <= 1976 && gy >= 24 && gy <= 976) << c.name;
      EXPECT_GE(cut, 0.22 - 1e-12) << c.name;
      // Side pockets must be entered largely across the table. From (700, 40) to pocket 1, `uy` is
      // only about -0.11, so that pot has to be dropped.
      if (s.pocket == 1 || s.pocket == 4) {
        EXPECT_GE(std::fabs(uy), 0.45) << c.name;
      } else {
        EXPECT_GE(std::fabs(ux), 0.25) << c.name;
        EXPECT_GE(std::fabs(uy), 0.25) << c.name;
      }
    }
  }
  // The side pot of the first test disappears with a blocker on either leg.
  ASSERT_EQ(findShots(table()).size(), 0u);
  // The cue ball stays where table() puts it; the last two numbers are not read here.
  const Case blockers[] = {
      {"blocker between cue ball and ghost", 1000, 400, 0, 0},
      {"blocker between object ball and pocket", 1000, 50, 0, 0},
  };
  for (const auto& c : blockers) {
    Game blocked = table();
    put(blocked, 1, 1000, 100);
    put(blocked, 2, c.bx, c.by);
    // Shots at ball 2 or into another pocket may still turn up; only the blocked pot must be gone.
    for (const auto& s : findShots(blocked))
      EXPECT_FALSE(s.ball == 1 && s.pocket == 1) << c.name;
  }
}

TEST(ScoreShot, WinsAndLossesDominate) {
  Game g = table();
  g.open = false;
  g.players[0].group = Group::solids;
  g.players[1].group = Group::stripes;
  put(g, 8, 1000, 100);
  put(g, 9, 300, 300);
  ShotPlan straight{-std::numbers::pi / 2, 0.4, 0, 0, 8, 1, {}};
  EXPECT_EQ(scoreShot(g, straight), 10000);  // on the 8 with all solids gone
  // A solid well off the shot's line turns the same pot from a win into a loss.
  put(g, 3, 1700, 800);
  EXPECT_EQ(scoreShot(g, straight), -10000);  // 8 in too early
  // Nothing changes on the real game.
  EXPECT_TRUE(g.ball(8).on);
  EXPECT_EQ(g.shots[0], 0);
}

TEST(PlanShot, BreakWithBallInHand) {
  for (int level = 0; level < 3; ++level) {
    Game g(Mode::cpu, level, 42);
    g.turn = 1;
    const std::uint32_t seed = 777;
    Rng rng(seed);
    ShotPlan plan = planShot(g, level, rng);
    ASSERT_TRUE(plan.place);
    EXPECT_LE(plan.place->x, 500);
    // planShot moves the cue ball in the game it is given as well as reporting the spot.
    EXPECT_EQ(g.cue().x, plan.place->x);
    EXPECT_EQ(g.cue().y, plan.place->y);
    EXPECT_EQ(plan.power, LEVELS[static_cast<std::size_t>(level)].breakPower);
    EXPECT_EQ(plan.ball, 1);
    EXPECT_EQ(plan.pocket, -1);
    // Easy spends one draw on the spot; then one draw aims off the foot spot.
    Rng replay(level == 0 ? drawFrom(seed, 1) : seed);
    double off = replay.range(-6, 6);
    // The foot spot is (1500, 500). The angle is taken from the cue ball's new place, so the spot
    // must be chosen before this draw.
    EXPECT_EQ(plan.angle, std::atan2(500 - g.cue().y + off, 1500 - g.cue().x));
  }
}

TEST(PlanShot, ErrorsStayWithinTheLevelBounds) {
  for (int level = 0; level < 3; ++level) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      Game g = table();
      put(g, 1, 1000, 100);
      put(g, 12, 1500, 600);
      Rng rng(seed);
      ShotPlan plan = planShot(g, level, rng);
      EXPECT_GE(plan.power, 0.1);
      EXPECT_LE(plan.power, 1);
      EXPECT_FALSE(plan.place);
      // Only this pot has a known true angle, straight up at -pi/2; other plans aim elsewhere.
      if (plan.ball == 1 && plan.pocket == 1) {
        const double e =
            LEVELS[static_cast<std::size_t>(level)].maxAimErrorDeg * std::numbers::pi / 180;
        EXPECT_LE(std::fabs(plan.angle + std::numbers::pi / 2), e + 1e-12);
      }
    }
  }
}

TEST(PlanShot, HardPicksTheBestVariantOfTheBestCandidates) {
  // Hard's choice before its final error must be one of its variants: the
  // plan's spin is one of the three and its power within 2 % of a factor.
  Game g(Mode::cpu, 2, 9);
  g.shoot(0, 1);
  while (g.step()) {
  }
  g.settle();
  Rng rng(5);
  // Copied first, since planShot may move the cue ball in `g`.
  Game before = g.clone();
  ShotPlan plan = planShot(g, 2, rng);
  const auto candidates = findShots(before);
  if (plan.ball >= 0) {
    EXPECT_TRUE(plan.spin == 0 || plan.spin == 0.6 || plan.spin == -0.6);
    bool matches = false;
    for (std::size_t c = 0; c < std::min<std::size_t>(7, candidates.size()); ++c) {
      if (candidates[c].ball != plan.ball || candidates[c].pocket != plan.pocket) continue;
      for (double f : {0.85, 1.0, 1.25}) {
        // A candidate of power 0.4 with factor 1.25 gives 0.5, so the final power must lie between
        // 0.49 and 0.51.
        double p = std::min(1.0, candidates[c].power * f);
        matches = matches || std::fabs(plan.power / p - 1) <= 0.02 + 1e-12;
      }
    }
    EXPECT_TRUE(matches);
  } else {
    EXPECT_EQ(plan.pocket, -1);
    EXPECT_EQ(plan.score, 0);
  }
}

namespace {
// A failed ASSERT here leaves only this helper; the calling game plays on with the failure
// recorded.
void expectInvariants(const Game& g) {
  for (int i = 0; i < 16; ++i) {
    const Ball& b = g.balls[static_cast<std::size_t>(i)];
    ASSERT_EQ(b.n, i);
    if (b.on) {
      ASSERT_TRUE(b.x >= -60 && b.x <= 2060 && b.y >= -60 && b.y <= 1060);
    }
  }
  if (!g.open) {
    ASSERT_NE(g.players[0].group, g.players[1].group);
  }
  if (g.kitchen) {
    ASSERT_TRUE(g.hand);
  }
}
}  // namespace

// Whole games between computer players, every level against every other.
TEST(SelfPlay, GamesEndAndKeepTheirInvariants) {
  Rng master(2024);
  int games = 0;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      // Five pairings include level 2 and four do not: 5 * 8 + 4 * 30 = 160 games.
      const int count = (a == 2 || b == 2) ? 8 : 30;
      for (int k = 0; k < count; ++k, ++games) {
        Game g(Mode::cpu, b, static_cast<std::uint32_t>(master.next() * 4294967296.0));
        g.players[0].cpu = true;
        g.breaker = k % 2;
        g.turn = g.breaker;
        const std::array<int, 2> levels{a, b};
        int shots = 0;
        // The cap makes a game that never ends fail the check below instead of hanging the test.
        while (!g.over && shots < 500) {
          Rng rng(static_cast<std::uint32_t>(master.integer(0, 999999999)));
          ShotPlan plan = planShot(g, levels[static_cast<std::size_t>(g.turn)], rng);
          g.shoot(plan.angle, plan.power, plan.spin);
          while (g.step())
            g.ev.clear();
          g.settle();
          ++shots;
          expectInvariants(g);
        }
        EXPECT_TRUE(g.over) << a << " vs " << b << " game " << k;
      }
    }
  }
  EXPECT_GT(games, 100);
}

namespace {
// The plan as it reads when every shot is scored with scoreShot in turn and
// nothing is cut short: the planner must choose exactly the same.
ShotPlan plainPlan(Game& game, int level, Rng& rng) {
  const LevelConstants& lv = levelConstants(level);
  std::optional<Vec2> place;
  if (game.hand) {
    struct Spot {
      double x, y, value;
    };
    std::vector<Spot> spots;
    Game probe = game.clone();
    // In the kitchen this is 7 columns by 10 rows, otherwise 18 by 10, less the spots canPlace
    // refuses.
    for (double x = 64; x <= (game.kitchen ? 476 : 1976); x += game.kitchen ? 60 : 110) {
      for (double y = 64; y <= 936; y += 90) {
        if (!game.canPlace(x, y)) continue;
        probe.cue().x = x;
        probe.cue().y = y;
        probe.cue().on = true;
        const auto shots = findShots(probe);
        // A spot with no pot ranks below those with one; the first shot is taken as the spot's
        // best.
        spots.push_back({x, y, shots.empty() ? -9999 : shots.front().score});
      }
    }
    // Stable, so equal spots keep grid order and the choice is repeatable.
    std::stable_sort(spots.begin(), spots.end(),
                     [](const Spot& a, const Spot& b) { return a.value > b.value; });
    const int count = static_cast<int>(spots.size());
    // Level 0 draws even when there is no spot; the index is then -1, and the count check below
    // keeps it from being used.
    const int index = level == 0 ? std::min(count - 1, rng.integer(0, 6)) : 0;
    if (count > 0 && game.place(spots[index].x, spots[index].y)) {
      place = Vec2{spots[index].x, spots[index].y};
    }
  }
  ShotPlan plan;
  if (!game.broke) {
    plan.angle = std::atan2(500 - game.cue().y + rng.range(-6, 6), 1500 - game.cue().x);
    plan.power = lv.breakPower;
    plan.ball = 1;
    plan.place = place;
    return plan;
  }
  const double e = lv.maxAimErrorDeg * std::numbers::pi / 180;
  const auto candidates = findShots(game);
  bool chosen = false;
  if (!candidates.empty() && !lv.simulate) {
    // With two candidates, draws 0, 1 and 2 pick 0, 1 and 1.
    plan = candidates[std::min<std::size_t>(candidates.size() - 1, rng.integer(0, 2))];
    chosen = true;
  } else if (!candidates.empty()) {
    double best = 0;
    for (std::size_t c = 0; c < std::min<std::size_t>(candidates.size(), lv.candidates); ++c) {
      for (int f = 0; f < lv.powerFactorCount; ++f) {
        for (int s = 0; s < lv.spinCount; ++s) {
          ShotPlan v = candidates[c];
          v.power = std::min(1.0, v.power * lv.powerFactors[f]);
          v.spin = lv.spins[s];
          const double value = scoreShot(game, v, level == 2);
          // The first variant is taken whatever its value, so negative scores compare properly; on
          // a tie the earlier one stays.
          if (!chosen || value > best) {
            plan = v;
            best = value;
            chosen = true;
          }
        }
      }
    }
    // When even the best pot scores this badly, the fallback search replaces it.
    if (best < -500) chosen = false;
  }
  if (!chosen) {
    const auto targets = game.targets();
    const int n = static_cast<int>(targets.size());
    double best = 0;
    for (int k = 0; k < lv.fallbackTrials; ++k) {
      ShotPlan trial;
      // With three targets, trials 0 to 2 aim straight at each, 3 to 5 repeat them nudged by up to
      // 0.05 radians, and later ones go in any direction. Testing `n` first avoids a remainder by
      // zero.
      if (n > 0 && k < 2 * n) {
        const Ball& b = game.ball(targets[k % n]);
        trial.angle = std::atan2(b.y - game.cue().y, b.x - game.cue().x);
        if (k >= n) trial.angle += rng.range(-0.05, 0.05);
      } else {
        trial.angle = rng.range(-std::numbers::pi, std::numbers::pi);
      }
      trial.power = rng.range(0.3, 0.75);
      // Drawn after the angle and power; the noise can let a lower-scoring trial win.
      const double value = scoreShot(game, trial) + rng.range(0, lv.fallbackNoise);
      if (k == 0 || value > best) {
        plan = trial;
        best = value;
      }
    }
  }
  // The angle's error is drawn before the power's; swapping them would change both.
  plan.angle += rng.range(-e, e);
  plan.power = std::clamp(plan.power * (1 + rng.range(-1, 1) * lv.powerError), 0.1, 1.0);
  plan.place = place;
  return plan;
}
}  // namespace

// Positions from games at every level, including ball in hand and the
// fallback search, planned both ways.
TEST(PlanShot, ChoosesAsScoringEveryShotInTurnWould) {
  Rng master(515);
  int plans = 0, fallbacks = 0, simulated = 0;
  for (int game = 0; game < 18; ++game) {
    Game g(Mode::cpu, game % 3, static_cast<std::uint32_t>(master.next() * 4294967296.0));
    for (int shot = 0; !g.over && shot < 60; ++shot) {
      const int level = (game + shot) % 3;
      const auto seed = static_cast<std::uint32_t>(master.integer(0, 999999999));
      // Each planner gets its own copy, as both may place the cue ball, and `g` stays as it was
      // for the real shot.
      Game a = g.clone(), b = g.clone();
      Rng ra(seed), rb(seed);
      const ShotPlan p = planShot(a, level, ra);
      const ShotPlan q = plainPlan(b, level, rb);
      ASSERT_EQ(p.angle, q.angle) << game << "/" << shot;
      ASSERT_EQ(p.power, q.power);
      ASSERT_EQ(p.spin, q.spin);
      ASSERT_EQ(p.ball, q.ball);
      ASSERT_EQ(p.pocket, q.pocket);
      ASSERT_EQ(p.place.has_value(), q.place.has_value());
      // Equal plans are not enough: an extra or missing draw shows up here.
      ASSERT_EQ(ra.state(), rb.state());
      ++plans;
      // Breaks are left out; a ball of -1 marks a plan from the fallback search.
      fallbacks += g.broke && p.ball == -1;
      simulated += g.broke && level > 0 && p.ball > 0;
      if (p.place) g.place(p.place->x, p.place->y);
      g.shoot(p.angle, p.power, p.spin);
      g.runToRest(20000);
      g.settle();
    }
  }
  // These floors make sure the games reached both the fallback and the simulated choice often
  // enough for the comparison to mean something.
  EXPECT_GT(plans, 400);
  EXPECT_GT(fallbacks, 30);
  EXPECT_GT(simulated, 100);
}
