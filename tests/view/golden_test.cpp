// Whole frames compared with reviewed images. CAROMI_UPDATE_GOLDEN=1 writes
// the images afresh instead; a failing frame is left in the test's temporary
// folder for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "positions.h"

namespace caromi {
namespace {

using namespace caromi::testing;

// A file that cannot be opened gives no bytes at all; expectGolden asserts that the image is not
// empty before it compares anything.
canvas::Image readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return canvas::Image::fromPng(bytes);
}

// Text rasterising may differ slightly between library builds: a few pixels
// may stray, the picture as a whole may not.
void expectGolden(const canvas::Image& frame, const std::string& name) {
  const std::string path = std::string(CAROMI_GOLDEN_DIR) + "/" + name + ".png";
  // It is enough that the variable is set: a value of 0 also rewrites the image, and nothing is
  // compared in that run.
  if (std::getenv("CAROMI_UPDATE_GOLDEN")) {
    ASSERT_TRUE(frame.writePng(path));
    return;
  }
  const canvas::Image want = readPng(path);
  ASSERT_FALSE(want.empty()) << path;
  ASSERT_EQ(want.width(), frame.width());
  ASSERT_EQ(want.height(), frame.height());
  long stray = 0;
  double total = 0;
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      const canvas::Rgba8 a = want.pixel(x, y), b = frame.pixel(x, y);
      // The largest difference among the four channels stands for the pixel, so a pixel counts
      // once however many channels differ.
      const int d = std::max(
          {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
      total += d;
      if (d > 16) ++stray;
    }
  }
  const double pixels = double(want.width()) * want.height();
  // The two limits catch different faults. At 880x640, or 563200 pixels, up to 1126 may stray,
  // which stops a local change. A shift of 1 in every pixel strays nowhere, yet its mean of 1 is
  // over 0.5.
  const bool ok = stray <= pixels * 0.002 && total / pixels <= 0.5;
  if (!ok) frame.writePng(::testing::TempDir() + name + ".actual.png");
  EXPECT_TRUE(ok) << name << ": " << stray << " stray pixels, mean difference " << total / pixels;
}

// The view keeps a pointer to the game, so the game must outlive the view that comes back.
View aiming(Game& game, double w, double h, double dpr, double aim) {
  View v = boardView(w, h, dpr);
  v.game = &game;
  v.showAim = true;
  v.aim = aim;
  v.power = 0.35;
  return v;
}

// No game is set on this view, which is what makes it draw the menu board.
TEST(Golden, MenuRackPreview) {
  View v = boardView(880, 640);
  expectGolden(renderFrame(v), "menu");
}

TEST(Golden, MidGameAimingWithTheLongGuide) {
  Game game = brokenRack();
  View v = aiming(game, 880, 640, 1, cutShot(game));
  expectGolden(renderFrame(v), "aim_long_guide");
}

TEST(Golden, WrongFirstBallCross) {
  Game game = brokenRack();
  giveSolids(game);
  // The player to move now holds solids, so a ball above 8 is the wrong one to meet first.
  const auto stripe = directlyHittable(game, [](int n) { return n > 8; });
  ASSERT_TRUE(stripe);
  View v = aiming(game, 880, 640, 1, angleTo(game, *stripe));
  expectGolden(renderFrame(v), "wrong_ball");
}

TEST(Golden, PortraitWithUprightNumbersAndEffects) {
  Game game = brokenRack();
  View v = aiming(game, 390, 640, 2, cutShot(game));
  v.drop(4, 1900, 880, 5);
  const Vec2 cue = v.ballScreen(0);
  v.pop("Nice!", cue.x, cue.y - 30, "#ffe48a");
  canvas::Image board(int(v.W * v.dpr), int(v.H * v.dpr));
  canvas::Canvas ctx(board);
  // Six steps of 0.02 s bring the effects 0.12 s into their lives, so the image catches them
  // midway. All six frames go onto the same board, and the last one has to cover those before it.
  for (int i = 0; i < 6; ++i) {
    v.step(0.02);
    v.render(ctx);
  }
  expectGolden(board, "portrait");
}

TEST(Golden, ThemeChangeRepaintsTheTable) {
  Game game = brokenRack();
  View v = aiming(game, 880, 640, 1, cutShot(game));
  // This first frame fills the cached table in the old theme. Without it the test would not show
  // that resetArt() makes the new colours appear.
  renderFrame(v);
  v.theme = themeById("purple");
  v.resetArt();
  expectGolden(renderFrame(v), "theme_purple");
}

}  // namespace
}  // namespace caromi
