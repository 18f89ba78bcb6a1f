// Layout, coordinate mapping, the colour functions and the rail grain.
#include <gtest/gtest.h>

#include <cmath>

#include "view/colors.h"
#include "view/view.h"

namespace caromi {
namespace {

// The last two arguments are space kept free of the table. 64 comes off the height; the other
// comes off the height in portrait (118) and off the width in landscape (104). The orientation is
// worked out here just to choose between them, as layout() decides on its own whether to turn.
View laidOut(double w, double h, double dpr = 1) {
  View v;
  const bool portrait = h > 1.08 * w;
  v.layout(w, h, dpr, 64, portrait ? 118 : 104);
  return v;
}

// For a width of 1000 the limit is 1080, and a height exactly on it still counts as landscape.
TEST(Layout, OrientationTurnsOnlyAboveOnePointZeroEight) {
  EXPECT_FALSE(laidOut(1000, 1080).rot);
  EXPECT_TRUE(laidOut(1000, 1081).rot);
  EXPECT_FALSE(laidOut(1100, 800).rot);
}

TEST(Layout, LandscapeCentresTheFramedTableInTheFreeArea) {
  const View v = laidOut(1100, 800);
  // Free area 980 x 724: the width decides.
  EXPECT_DOUBLE_EQ(v.s, 980.0 / 2156);
  // The frame adds 78 units on each side, so 2000 x 1000 becomes 2156 x 1156. The table's origin
  // therefore lies 78 scaled units inside the frame's corner, and the height left over is split
  // evenly above and below.
  EXPECT_NEAR(v.ox, 8 + 78 * v.s, 1e-9);
  EXPECT_NEAR(v.oy, 68 + (724 - 1156 * v.s) / 2 + 78 * v.s, 1e-9);
}

TEST(Layout, SmallestWindowIsPortraitAndTheHeightDecides) {
  const View v = laidOut(360, 520);
  EXPECT_TRUE(v.rot);
  // Turned, the long side runs down the window: 344/1156 is about 0.298 and 326/2156 about 0.151,
  // so the smaller one, from the height, is the scale. The 326 is 520 - 64 - 118 - 12.
  EXPECT_DOUBLE_EQ(v.s, std::min(344.0 / 1156, 326.0 / 2156));
  EXPECT_DOUBLE_EQ(v.s, 326.0 / 2156);
  EXPECT_NEAR(v.ox, (360 - 1156 * v.s) / 2 + 78 * v.s, 1e-9);
  EXPECT_NEAR(v.oy, 70 + 78 * v.s, 1e-9);
}

TEST(Mapping, PortraitTurnsTheTableAQuarterClockwise) {
  const View v = laidOut(600, 1000);
  ASSERT_TRUE(v.rot);
  // The head end is at the top, and the table's y axis runs from right to left.
  EXPECT_LT(v.toScreen(500, 500).y, v.toScreen(1500, 500).y);
  EXPECT_GT(v.toScreen(1000, 0).x, v.toScreen(1000, 1000).x);
  // After the turn this is the corner that lands at the top left of the playing area, so it falls
  // on ox, oy, where 0, 0 would in landscape.
  const Vec2 corner = v.toScreen(0, 1000);
  EXPECT_DOUBLE_EQ(corner.x, v.ox);
  EXPECT_DOUBLE_EQ(corner.y, v.oy);
}

TEST(Mapping, ToTableInvertsToScreenBothWaysInBothOrientations) {
  // The last point lies outside the playing area on both axes: the mapping has to hold beyond the
  // cushions too.
  const Vec2 tablePoints[] = {{0, 0}, {2000, 1000}, {500, 250}, {1234.5, 987.25}, {-60, 1040}};
  const Vec2 screenPoints[] = {{0, 0}, {300, 400}, {599.5, 12.25}};
  for (const View& v : {laidOut(1100, 800), laidOut(600, 1000), laidOut(360, 520, 2)}) {
    for (const Vec2& p : tablePoints) {
      const Vec2 back = v.toTable(v.toScreen(p.x, p.y).x, v.toScreen(p.x, p.y).y);
      EXPECT_NEAR(back.x, p.x, 1e-9) << "rot " << v.rot;
      EXPECT_NEAR(back.y, p.y, 1e-9) << "rot " << v.rot;
    }
    // Starting from the screen as well covers points that are off the table, such as 0, 0.
    for (const Vec2& q : screenPoints) {
      const Vec2 t = v.toTable(q.x, q.y);
      EXPECT_NEAR(v.toScreen(t.x, t.y).x, q.x, 1e-9);
      EXPECT_NEAR(v.toScreen(t.x, t.y).y, q.y, 1e-9);
    }
  }
}

TEST(Mapping, TransformLandsOnTheDevicePixelsOfTheScreenPoint) {
  for (const View& v : {laidOut(1100, 800, 2), laidOut(600, 1000, 1.5)}) {
    const canvas::Matrix m = v.tfMatrix();
    for (const Vec2& p : {Vec2{0, 0}, Vec2{2000, 0}, Vec2{700, 900}}) {
      const Vec2 screen = v.toScreen(p.x, p.y);
      // The matrix is in canvas order, x' = a*x + c*y + e and y' = b*x + d*y + f, and includes the
      // dpr, which toScreen() leaves out.
      EXPECT_NEAR(m.a * p.x + m.c * p.y + m.e, screen.x * v.dpr, 1e-9);
      EXPECT_NEAR(m.b * p.x + m.d * p.y + m.f, screen.y * v.dpr, 1e-9);
    }
  }
}

TEST(Colors, ShadeLightensAndDarkensWithHalvesRoundedUp) {
  struct Case {
    const char* color;
    double amount;
    const char* want;
  };
  // A positive amount moves each channel that share of the way to 255, a negative one towards 0.
  // For 7a, or 122: 122 + 133 * 0.16 = 143.28 gives 143, and 122 * 0.72 = 87.84 gives 88.
  const Case cases[] = {
      {"#7a4a24", 0.16, "rgb(143,103,71)"}, {"#7a4a24", -0.28, "rgb(88,53,26)"},
      {"#222", 0.3, "rgb(100,100,100)"},    {"#FFFFFF", -1, "rgb(0,0,0)"},
      {"#000000", 1, "rgb(255,255,255)"},   {"#010101", -0.5, "rgb(1,1,1)"},  // 0.5 rounds up
      {"#1f8a4c", 0, "rgb(31,138,76)"},     {"teal", 0.5, "teal"},  // not a hex colour: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shade(c.color, c.amount), c.want) << c.color << " " << c.amount;
  }
}

TEST(Colors, StripesShareTheSolidsColours) {
  EXPECT_EQ(ballColor(0), "#f4f1e8");
  EXPECT_EQ(ballColor(9), "#f2b705");
  EXPECT_EQ(ballColor(9), ballColor(1));
  EXPECT_EQ(ballColor(15), "#7a1f1f");
  EXPECT_EQ(ballColor(8), "#14151a");
  for (int n = 9; n <= 15; ++n)
    EXPECT_EQ(ballColor(n), ballColor(n - 8));
}

TEST(Themes, SixInOrderWithShortButtColours) {
  ASSERT_EQ(THEMES.size(), 6u);
  EXPECT_EQ(THEMES[0].id, "green");
  EXPECT_EQ(THEMES[5].name, "Champion gold");
  EXPECT_EQ(themeById("red").cue[1], "#222");
  // An amount of 0 changes nothing, so this shows how a short colour is read: each digit is
  // doubled, and hex 11 is 17.
  EXPECT_EQ(shade(themeById("gold").cue[1], 0), "rgb(17,17,17)");
  // An unknown id falls back to the green theme instead of failing.
  EXPECT_EQ(themeById("no such").id, "green");
}

// The strokes come from a fixed pseudo-random sequence, so their values can be pinned. One draw
// added, dropped or moved would shift the values after it, and the second stroke is checked to
// catch that.
TEST(Grain, FirstStrokesFollowTheParkMillerDraws) {
  const std::vector<GrainStroke> g = grainStrokes();
  ASSERT_EQ(g.size(), 40u);
  EXPECT_TRUE(g[0].horizontal);
  EXPECT_NEAR(g[0].at, -67.99, 0.005);
  EXPECT_NEAR(g[0].amplitude, 4.235, 0.001);
  EXPECT_NEAR(g[0].frequency, 0.00587, 0.00001);
  EXPECT_NEAR(g[0].phase, 0.2709, 0.0001);
  EXPECT_FALSE(g[0].dark);
  EXPECT_NEAR(g[0].alpha, 0.0504, 0.0001);
  EXPECT_NEAR(g[0].width, 1.9385, 0.0001);
  EXPECT_FALSE(g[1].horizontal);
  EXPECT_NEAR(g[1].at, -13.77, 0.005);
  // Restarted for every paint.
  const std::vector<GrainStroke> again = grainStrokes();
  // The last stroke comes after all the other draws, so exact equality here shows that the whole
  // sequence started over.
  EXPECT_EQ(again[39].at, g[39].at);
  EXPECT_EQ(again[39].width, g[39].width);
}

}  // namespace
}  // namespace caromi
