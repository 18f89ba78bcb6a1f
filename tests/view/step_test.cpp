// The frame split: step() moves the view on, render() only paints it.
#include <gtest/gtest.h>

#include "positions.h"

namespace caromi {
namespace {

using namespace caromi::testing;

// A picture of the view as it is, without a step.
canvas::Image paint(View& v) {
  canvas::Image board(int(std::lround(v.W * v.dpr)), int(std::lround(v.H * v.dpr)));
  canvas::Canvas ctx(board);
  v.render(ctx);
  return board;
}

// Every effect at once, part-way through its life, over an aimed shot.
void startAll(View& v) {
  v.showAim = true;
  v.aim = 0.3;
  v.hit(380, 500, 0.3, 0.8);
  v.drop(5, 300, 300, 2);
  v.pop("Nice!", 200, 150, "#ffe48a");
}

TEST(Step, RenderingAgainWithoutAStepPaintsTheSamePicture) {
  struct Case {
    const char* name;
    std::function<void(View&)> start;
    bool moves;  // whether the next step shows a change
  };
  const Case cases[] = {
      {"drop", [](View& v) { v.drop(5, 300, 300, 2); }, true},
      {"flash", [](View& v) { v.drop(0, 300, 300, 4); }, true},
      {"pop", [](View& v) { v.pop("Nice!", 100, 100, "#ffe48a"); }, true},
      {"strike", [](View& v) { v.hit(380, 500, 0, 1); }, true},
      // Each step jolts the board by a random whole-pixel offset, which may
      // happen to repeat.
      {"shake", [](View& v) { v.shake(); }, false},
  };
  Game game = brokenRack();
  for (const Case& c : cases) {
    View v = boardView(330, 240);
    v.game = &game;
    c.start(v);
    v.step(0.05);
    const canvas::Image first = paint(v);
    EXPECT_TRUE(samePixels(first, paint(v))) << c.name;
    if (!c.moves) continue;
    v.step(0.05);
    EXPECT_FALSE(samePixels(first, paint(v))) << c.name;
  }
}

TEST(Step, TwoStepsShowWhatOneStepOfTheirSumShows) {
  Game game = brokenRack();
  View split = boardView(550, 400);
  View whole = boardView(550, 400);
  for (View* v : {&split, &whole}) {
    v->game = &game;
    startAll(*v);
  }
  // Times a binary fraction holds exactly, so the sums agree to the bit.
  split.step(0.0625);
  split.step(0.125);
  whole.step(0.1875);
  const canvas::Image a = paint(split);
  EXPECT_TRUE(samePixels(a, paint(whole)));

  View still = boardView(550, 400);
  still.game = &game;
  startAll(still);
  EXPECT_FALSE(samePixels(a, paint(still)));
}

TEST(Step, EffectsRunOutOnTheMenuBoardToo) {
  Game game = brokenRack();
  View v = boardView(330, 240);
  v.game = &game;
  startAll(v);
  v.shake();
  v.step(0.05);
  v.game = nullptr;  // back to the menu mid-effect
  for (int i = 0; i < 40; ++i)
    v.step(0.05);
  EXPECT_TRUE(v.drops.empty());
  EXPECT_TRUE(v.flashes.empty());
  EXPECT_TRUE(v.pops.empty());
  EXPECT_FALSE(v.strike);
  EXPECT_LE(v.shakeT, 0);
}

}  // namespace
}  // namespace caromi
