// The overlay on the program's own stack, driven by its frame loop.
#include <gtest/gtest.h>

#include "../app/harness.h"
#include "golden.h"
#include "meta/fx_view.h"

namespace caromi {
namespace {

const Palette WINTER{.base = "#2f6fb0",
                     .deep = "#16305e",
                     .light = "#e8f4ff",
                     .accent = "#9fd8ff",
                     .glow = "#cfe9ff"};

TEST(OverlayFrames, TheIdleMenuRecomposesOnlyTheParticles) {
  test::HarnessOptions options;
  options.width = 1100;
  options.height = 800;
  test::Harness h(options);
  h.start();
  h.advance(500);
  const canvas::Image before = h.board.image();
  canvas::Image menu(before.width(), before.height());
  {
    canvas::Canvas copy(menu);
    copy.drawImage(before, 0, 0);
  }

  FxLayer fx({.now = [&h] { return h.now; }, .reduce = false, .seed = 9});
  fx.size(1100, 800);
  addFxLayer(h.app->stack(), fx);
  fx.set("snow", WINTER);
  h.app->changed();
  const int painted = h.app->frames();
  h.advance(1000);
  EXPECT_LE(h.app->frames(), painted + 1) << "the board was painted again";
  // The particles alone move: 30 frames a second, every other display frame.
  EXPECT_NEAR(h.app->recomposed(), 30, 2);
  int differing = 0;
  for (int y = 0; y < 800; y += 4)
    for (int x = 0; x < 1100; x += 4)
      differing += testing::pixelDifference(menu.pixel(x, y), h.board.image().pixel(x, y)) > 8;
  EXPECT_GT(differing, 20) << "particles are on the window";

  // Effects off: the particles go, the menu is as it was, and frames stop.
  fx.set("none", WINTER);
  h.advance(200);
  int worst = 0;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1100; ++x)
      worst =
          std::max(worst, testing::pixelDifference(menu.pixel(x, y), h.board.image().pixel(x, y)));
  EXPECT_LE(worst, 1);
  const int recomposed = h.app->recomposed(), frames = h.app->frames();
  h.advance(500);
  EXPECT_EQ(h.app->recomposed(), recomposed);
  EXPECT_EQ(h.app->frames(), frames);
}

}  // namespace
}  // namespace caromi
