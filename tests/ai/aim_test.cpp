#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai/aim.h"

using namespace caromi;

namespace {
// A table with only the cue ball, at (500, 500).
Game bare() {
  Game g(Mode::practice, 0, 1, {}, {"You", ""});
  for (auto& b : g.balls)
    b.on = false;
  g.cue() = Ball{0, 500, 500, 0, 0, true, 0, 0};
  return g;
}

void put(Game& g, int n, double x, double y) {
  g.ball(n) = Ball{n, x, y, 0, 0, true, 0, 0};
}
}  // namespace

TEST(CastAim, CushionsWhenNothingIsAhead) {
  Game g = bare();
  CastResult east = castAim(g, 0);
  EXPECT_EQ(east.ball, -1);
  EXPECT_EQ(east.x, 1976);
  EXPECT_EQ(east.nx, -1);
  EXPECT_EQ(east.ny, 0);
  EXPECT_EQ(east.cut, 0);

  CastResult south = castAim(g, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(south.y, 976);
  EXPECT_EQ(south.nx, 0);
  EXPECT_EQ(south.ny, -1);

  // Behind or level with the cue ball is never met, even when touching.
  put(g, 3, 300, 500);
  put(g, 4, 500, 530);
  EXPECT_EQ(castAim(g, 0).ball, -1);
}

TEST(CastAim, ExactCornerReportsTheYSide) {
  Game g = bare();
  const double a = std::numbers::pi / 4;
  // From here both cushion distances come out exactly equal.
  g.cue().x = 1502.25;
  g.cue().y = 502.25;
  ASSERT_EQ((1976 - g.cue().x) / std::cos(a), (976 - g.cue().y) / std::sin(a));
  CastResult r = castAim(g, a);
  EXPECT_EQ(r.nx, 0);
  EXPECT_EQ(r.ny, -1);
}

TEST(CastAim, BallContacts) {
  Game g = bare();
  put(g, 6, 800, 548);  // exactly 48 off the line: missed
  EXPECT_EQ(castAim(g, 0).ball, -1);

  put(g, 5, 900, 520);
  put(g, 3, 900, 480);  // same travel as 5: the lower number wins
  CastResult tie = castAim(g, 0);
  EXPECT_EQ(tie.ball, 3);

  Game h = bare();
  put(h, 7, 800, 500);
  CastResult full = castAim(h, 0);
  EXPECT_EQ(full.ball, 7);
  EXPECT_EQ(full.x, 752);
  EXPECT_EQ(full.cut, 1);
  EXPECT_EQ(full.tx, -0.0);
  EXPECT_EQ(full.ty, 1);  // head-on: the tangent is (-ny, nx)

  // A cut to the left: tangent on the aim's side, forward along the aim.
  Game cut = bare();
  put(cut, 2, 800, 530);
  CastResult c = castAim(cut, 0);
  EXPECT_EQ(c.ball, 2);
  EXPECT_GT(c.cut, 0);
  EXPECT_LT(c.cut, 1);
  EXPECT_NEAR(c.nx * c.nx + c.ny * c.ny, 1, 1e-12);
  EXPECT_NEAR(c.tx * c.nx + c.ty * c.ny, 0, 1e-12);
  EXPECT_GE(c.tx, 0);

  // Overlapping ahead: met with a negative travel.
  Game over = bare();
  put(over, 9, 520, 500);
  CastResult o = castAim(over, 0);
  EXPECT_EQ(o.ball, 9);
  EXPECT_EQ(o.x, 472);

  // A ball beyond the cushion line is not reported.
  Game far = bare();
  far.cue().x = 1900;
  put(far, 1, 2040, 500);
  EXPECT_EQ(castAim(far, 0).ball, -1);
}

TEST(PathClear, ClearanceAndFootPoints) {
  Game g = bare();
  put(g, 4, 800, 547);  // exactly 47 from the segment
  EXPECT_TRUE(pathClear(g, 500, 500, 1000, 500, {0}));
  g.ball(4).y = 546.9;
  EXPECT_FALSE(pathClear(g, 500, 500, 1000, 500, {0}));
  EXPECT_TRUE(pathClear(g, 500, 500, 1000, 500, {0, 4}));

  // Just beyond the end: never an obstacle, even overlapping the end point.
  Game end = bare();
  put(end, 2, 1000.5, 500);
  EXPECT_TRUE(pathClear(end, 500, 500, 1000, 500, {0}));

  // Zero length: every ball is tested against the start point.
  Game zero = bare();
  put(zero, 3, 520, 500);
  EXPECT_FALSE(pathClear(zero, 500, 500, 500, 500, {0}));
  EXPECT_TRUE(pathClear(zero, 600, 500, 600, 500, {0}));
  // The cue ball counts unless ignored.
  EXPECT_FALSE(pathClear(zero, 400, 500, 600, 500, {3}));
}
