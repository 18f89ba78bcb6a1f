// What a frame draws and what it keeps: the cached background and sprites,
// the effects' lifetimes, trails, shake, the menu and the guide's parts.
#include <gtest/gtest.h>

#include "positions.h"

namespace caromi {
namespace {

using namespace caromi::testing;

TEST(Cache, BackgroundIsRepaintedOnlyAfterLayoutOrThemeChange) {
  Game game = brokenRack();
  View v = boardView(550, 400);
  v.game = &game;
  renderFrame(v);
  ASSERT_FALSE(v.table.empty());
  // The address of the surface stands for one painting of the background. Equal pixels would not
  // tell a reused background from one painted again.
  const auto* painted = v.table.surface();

  // Aiming, shooting and effects reuse it.
  v.showAim = true;
  v.aim = 1;
  v.hit(game.cue().x, game.cue().y, 1, 0.5);
  v.shake();
  v.drop(3, 100, 100, 0);
  renderFrame(v, 0.02);
  EXPECT_EQ(v.table.surface(), painted);

  v.theme = themeById("red");
  v.resetArt();
  EXPECT_TRUE(v.table.empty());
  renderFrame(v);
  EXPECT_NE(v.table.surface(), painted);

  v.layout(600, 400, 1, 64, 104);
  EXPECT_TRUE(v.table.empty());
}

TEST(Cache, GlossSpriteIsTheBallsDiameterInDevicePixels) {
  Game game = brokenRack();
  for (double dpr : {1.0, 2.0}) {
    View v = boardView(1100, 800, dpr);
    v.game = &game;
    renderFrame(v);
    // A ball is 48 table units across and s is the scale to screen pixels. At 1100x800 s is
    // 980/2156, so the sprite is 21.8, rounded to 22, at dpr 1 and 43.6, rounded to 44, at dpr 2.
    // It is never smaller than 8.
    const int n = std::max(8, int(std::lround(48 * v.s * dpr)));
    EXPECT_EQ(v.glossKey, std::to_string(n));
    EXPECT_EQ(v.glossC.width(), n);
  }
  EXPECT_EQ(View::shadowImg().width(), 128);
  // Two calls must give the same surface: the shadow is made once and shared, not drawn afresh for
  // each call.
  EXPECT_EQ(View::shadowImg().surface(), View::shadowImg().surface());
}

// Frames of 0.05 s until `seconds` have passed.
void run(View& v, double seconds) {
  canvas::Image board(int(v.W), int(v.H));
  canvas::Canvas ctx(board);
  // The small margin keeps rounding from adding a step. The pop case asks for 1.55 - 1.45, which
  // comes out a hair above 0.1, and without the margin that would take three steps instead of two.
  for (double t = 0; t < seconds - 1e-9; t += 0.05) {
    v.step(0.05);
    v.render(ctx);
  }
}

TEST(Effects, EachEndsAfterItsLifetime) {
  // The two times bracket an effect's lifetime: it must still live at stillAt and be gone at
  // goneAt. alive looks at the view's own state, not at pixels.
  struct Case {
    const char* name;
    std::function<void(View&)> start;
    std::function<bool(const View&)> alive;
    double stillAt, goneAt;
  };
  // The first two rows both start with drop() but watch different lists: the falling ball is gone
  // by 0.3 s, while the flash lasts beyond 0.65 s.
  const Case cases[] = {
      {"drop", [](View& v) { v.drop(5, 300, 300, 2); },
       [](const View& v) { return !v.drops.empty(); }, 0.2, 0.3},
      {"flash", [](View& v) { v.drop(0, 300, 300, 4); },
       [](const View& v) { return !v.flashes.empty(); }, 0.65, 0.75},
      {"pop", [](View& v) { v.pop("Nice!", 100, 100, "#ffe48a"); },
       [](const View& v) { return !v.pops.empty(); }, 1.45, 1.55},
      {"strike", [](View& v) { v.hit(380, 500, 0, 1); },
       [](const View& v) { return v.strike.has_value(); }, 0.4, 0.45},
      {"shake", [](View& v) { v.shake(); }, [](const View& v) { return v.shakeT > 0; }, 0.3, 0.4},
  };
  Game game = brokenRack();
  for (const Case& c : cases) {
    View v = boardView(330, 240);
    v.game = &game;
    c.start(v);
    run(v, c.stillAt);
    EXPECT_TRUE(c.alive(v)) << c.name;
    // The view has already run up to stillAt, so just the difference is added.
    run(v, c.goneAt - c.stillAt);
    EXPECT_FALSE(c.alive(v)) << c.name;
  }
}

TEST(Effects, DropFlashesInTheBallsColourAtThePocketCentre) {
  View v = boardView(330, 240);
  v.drop(11, 500, 500, 5);
  v.drop(0, 500, 500, 1);
  v.drop(8, 500, 500, 1);
  ASSERT_EQ(v.flashes.size(), 3u);
  EXPECT_EQ(v.flashes[0].color, "#d8282f");
  // The cue ball and the 8 flash in colours of their own, which are not what ballColor() gives for
  // them.
  EXPECT_EQ(v.flashes[1].color, "#ff6b6b");
  EXPECT_EQ(v.flashes[2].color, "#ffd36b");
  // The target is the centre of pocket 5, the last argument, and not the point 500, 500 where the
  // ball left the table.
  EXPECT_EQ(v.drops[0].px, POCKETS[5].x);
  EXPECT_EQ(v.drops[0].py, POCKETS[5].y);
}

TEST(Frame, TrailsStartAtSevenHundredUnitsPerSecond) {
  Game game = brokenRack();
  View still = boardView(550, 400);
  still.game = &game;
  const canvas::Image rest = renderFrame(still);

  const int n = *directlyHittable(game, [](int) { return true; });
  // The two speeds lie on either side of the limit, 699 just below it. Each row changes its own
  // copy of the game, and the frame is drawn with a step of 0 s, so a difference from the picture
  // at rest can only be the trail.
  for (auto [speed, trail] : {std::pair{699.0, false}, {800.0, true}}) {
    Game moving = game;
    moving.ball(n).vx = speed;
    View v = boardView(550, 400);
    v.game = &moving;
    EXPECT_EQ(samePixels(renderFrame(v), rest), !trail) << speed;
  }
}

TEST(Frame, ShakeMovesOnlyTheBackground) {
  Game game = brokenRack();
  View calm = boardView(550, 400);
  calm.game = &game;
  const canvas::Image a = renderFrame(calm);
  View shaken = boardView(550, 400);
  shaken.game = &game;
  shaken.shake();
  const canvas::Image b = renderFrame(shaken);
  EXPECT_FALSE(samePixels(a, b));
  for (const Ball& ball : game.balls) {
    if (!ball.on) continue;
    // Samples each ball's centre where the calm view puts it. Had the balls moved with the
    // background, these pixels would be likely to differ.
    const Vec2 p = calm.ballScreen(ball.n);
    EXPECT_EQ(a.pixel(int(p.x), int(p.y)), b.pixel(int(p.x), int(p.y))) << ball.n;
  }
}

TEST(Frame, MenuShowsTheRackWithoutShadows) {
  View v = boardView(1100, 800);
  const canvas::Image menu = renderFrame(v);
  // Beside the cue ball, where its shadow would fall, the cloth is untouched.
  const Vec2 p = v.toScreen(380 - 5, 500 + 30);
  EXPECT_EQ(menu.pixel(int(p.x), int(p.y)), v.table.pixel(int(p.x), int(p.y)));
  // Rows of the rack are 48 * 0.87 = 41.76 units apart, and the 8 lies two rows behind the front
  // ball at 1500, at x = 1583.52.
  const Vec2 eight = v.toScreen(1500 + 2 * 48 * 0.87, 500);
  EXPECT_NE(menu.pixel(int(eight.x), int(eight.y)), v.table.pixel(int(eight.x), int(eight.y)));
}

TEST(Guide, WrongFirstBallShowsNoPathsEvenWithTheLongGuide) {
  Game game = brokenRack();
  giveSolids(game);
  // Builds a new view on every call, so two frames differ by nothing but the target and the guide
  // setting.
  auto frameWith = [&](int target, bool guide) {
    View v = boardView(550, 400);
    v.game = &game;
    v.showAim = true;
    v.guide = guide;
    v.aim = angleTo(game, target);
    return renderFrame(v);
  };
  const auto stripe = directlyHittable(game, [](int n) { return n > 8; });
  const auto solid = directlyHittable(game, [](int n) { return n < 8; });
  ASSERT_TRUE(stripe && solid);
  EXPECT_TRUE(samePixels(frameWith(*stripe, true), frameWith(*stripe, false)));
  // The counterpart that gives the check above its meaning: on a legal ball the long guide does
  // change the picture.
  EXPECT_FALSE(samePixels(frameWith(*solid, true), frameWith(*solid, false)));
}

TEST(Guide, HiddenWhileDraggingTheCueBallOrWhileBallsMove) {
  Game game = brokenRack();
  View plain = boardView(550, 400);
  plain.game = &game;
  const canvas::Image none = renderFrame(plain);
  plain.showAim = true;
  // Shows first that the aim is visible in this view; otherwise the two checks that follow would
  // pass without proving anything.
  EXPECT_FALSE(samePixels(renderFrame(plain), none));
  plain.handDrag = true;
  EXPECT_TRUE(samePixels(renderFrame(plain), none));
  // Cleared before the balls are set moving, so that each condition is seen to hide the guide by
  // itself.
  plain.handDrag = false;
  game.moving = true;
  EXPECT_TRUE(samePixels(renderFrame(plain), none));
}

}  // namespace
}  // namespace caromi
