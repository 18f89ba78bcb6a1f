/*
 * Checks the motif shapes and the shop tiles built from them by painting into small images and
 * reading pixels back. Single pixels are used where a rule can be worked out by hand, such as
 * which part of a crescent is filled or how strong a glow is. Whole pictures go through
 * expectGolden, which compares them with stored images and fails when they differ by more than
 * slight smoothing. Each test paints on an image of its own, so their order does not matter.
 */
#include "meta/motif.h"

#include <gtest/gtest.h>

#include <cmath>

#include "golden.h"

namespace caromi {
namespace {

using testing::expectGolden;

// None of these colours is #ffe48a, the gold that GoldFrameOnlyOnDeluxe looks for.
const Palette WINTER{.base = "#2f6fb0",
                     .deep = "#16305e",
                     .light = "#e8f4ff",
                     .accent = "#9fd8ff",
                     .glow = "#cfe9ff"};
const Palette RAMADAN{.base = "#1d3b6e",
                      .deep = "#0c1a36",
                      .light = "#ffe9b0",
                      .accent = "#ffb84d",
                      .glow = "#fff1c9"};

// The order decides each shape's cell in the golden sheet, so a new or moved name means a new
// golden picture. The sheet has 15 cells for these 13 shapes; a sixteenth would fall outside it.
const char* const SHAPES[] = {"snowflake", "firework", "crescent", "lantern", "blossom",
                              "sun",       "leaf",     "pumpkin",  "star",    "heart",
                              "gift",      "bat",      "confetti"};

int alphaAt(const canvas::Image& img, int x, int y) {
  return img.pixel(x, y).a;
}

TEST(Motif, EveryShapeAsDrawnOnASheet) {
  constexpr int CELL = 64;
  canvas::Image sheet(CELL * 5, CELL * 3);
  canvas::Canvas ctx(sheet);
  int i = 0;
  for (const char* shape : SHAPES) {
    ASSERT_TRUE(knownMotif(shape)) << shape;
    // Five cells to a row, each shape at its cell's middle: the pumpkin, i = 7, is in column 2 of
    // row 1, at (160, 96).
    const double x = CELL * (i % 5) + CELL / 2.0, y = CELL * (i / 5) + CELL / 2.0;
    paintMotif(ctx, shape, x, y, 24, "#e05a2a", "#2a6fd6");
    ++i;
  }
  expectGolden(sheet, "motifs");
}

TEST(Motif, UnknownShapePaintsNothingAndEveryShapeLeavesTheStateAsFound) {
  canvas::Image img(64, 64);
  canvas::Canvas ctx(img);
  // Values other than the defaults, so that a shape which resets the state instead of restoring it
  // is caught.
  ctx.setGlobalAlpha(0.5);
  ctx.setLineWidth(3);
  ctx.translate(5, 7);
  paintMotif(ctx, "teapot", 32, 32, 20, "#ff0000");
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(alphaAt(img, x, y), 0);
  for (const char* shape : SHAPES) {
    paintMotif(ctx, shape, 20, 20, 10, "#ff0000", "#00ff00");
    EXPECT_EQ(ctx.globalAlpha(), 0.5) << shape;
    EXPECT_EQ(ctx.lineWidth(), 3) << shape;
    EXPECT_EQ(ctx.getTransform(), (canvas::Matrix{1, 0, 0, 1, 5, 7})) << shape;
  }
}

TEST(Motif, StarPointsUpAndIsClosed) {
  canvas::Image img(64, 64);
  canvas::Canvas ctx(img);
  ctx.setFillStyle("#000");
  // With radius 20 the upper point reaches y = 12. A star turned upside down would reach y = 52
  // and cover (32, 50).
  starPath(ctx, 32, 32, 20);
  ctx.fill();
  EXPECT_GT(alphaAt(img, 32, 14), 200);  // the first point, straight up
  EXPECT_EQ(alphaAt(img, 32, 50), 0);    // between the two lower points
  EXPECT_GT(alphaAt(img, 32, 32), 250);
}

TEST(Motif, CrescentPaintsWhereExactlyOneCircleIs) {
  constexpr double S = 20;
  canvas::Image img(64, 64);
  canvas::Canvas ctx(img);
  paintMotif(ctx, "crescent", 32, 32, S, "#ffffff", "#ff0000");
  // Turns shares of the size into pixels: at(-0.5, 0) reads (22, 32).
  auto at = [&](double x, double y) { return img.pixel(int(32 + x * S), int(32 + y * S)); };
  EXPECT_EQ(at(-0.5, 0).a, 255);      // first circle only
  EXPECT_EQ(at(0.9, -0.2).a, 255);    // second circle only
  EXPECT_EQ(at(0.3, 0.1).a, 0);       // both
  EXPECT_EQ(at(0.55, -0.45).r, 255);  // the star, in the detail colour
  // Green tells the star from the crescent, whose white has a red of 255 as well.
  EXPECT_EQ(at(0.55, -0.45).g, 0);
}

TEST(Motif, LanternGlowAtAThirdOfTheAlphaInForce) {
  constexpr double S = 20;
  for (double alpha : {1.0, 0.18}) {
    canvas::Image img(64, 64);
    canvas::Canvas ctx(img);
    ctx.setGlobalAlpha(alpha);
    paintMotif(ctx, "lantern", 32, 32, S, "#ffffff", "#ffcc00");
    // Inside the glow, beside the body.
    EXPECT_NEAR(alphaAt(img, int(32 + 0.7 * S), int(32 + 0.1 * S)), 0.35 * alpha * 255, 1.5)
        << alpha;
    // The body, at the alpha in force, over the glow.
    const double body = alpha + 0.35 * alpha * (1 - alpha);
    EXPECT_NEAR(alphaAt(img, 32 - 6, 32 + 1), body * 255, 1.5) << alpha;
  }
}

TEST(Tile, GoldFrameOnlyOnDeluxe) {
  for (const char* style : {"season", "night", "shop", "deluxe"}) {
    canvas::Image img(88, 88);
    canvas::Canvas ctx(img);
    paintTile(ctx, 88, 88, WINTER, "snowflake", style);
    // Three pixels in from the left edge, halfway down, where the deluxe frame runs.
    const canvas::Rgba8 edge = img.pixel(3, 44);
    const bool gold = edge.r == 0xff && edge.g == 0xe4 && edge.b == 0x8a;
    EXPECT_EQ(gold, std::string(style) == "deluxe") << style;
  }
}

TEST(Tile, DeluxeTileAtTwiceTheRatio) {
  canvas::Image img(176, 176);
  canvas::Canvas ctx(img);
  // The tile is still laid out in 88 units; the scale alone fills the 176 pixels.
  ctx.scale(2, 2);
  paintTile(ctx, 88, 88, WINTER, "snowflake", "deluxe");
  expectGolden(img, "tile_deluxe_snowflake");
}

TEST(Tile, LanternTileWithFaintScatteredLanterns) {
  canvas::Image img(120, 88);
  canvas::Canvas ctx(img);
  paintTile(ctx, 120, 88, RAMADAN, "lantern", "season");
  expectGolden(img, "tile_lantern");
}

}  // namespace
}  // namespace caromi
