// The shot controls through the program's own input path: table drags and
// ball in hand, the power bar in both arrangements, spin, nudges, keys.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai/aim.h"
#include "harness.h"

namespace caromi::test {
namespace {

using platform::PointerPhase;

// The view's aim is in radians, so dividing a change of aim by this gives degrees. An angle of 0
// points along +x and pi/2 along +y, as atan2(dy, dx) gives it.
constexpr double DEG = std::numbers::pi / 180;

// Pointer events take screen positions while the game holds table units. Converting through the
// live view keeps the tests independent of window size and layout.
Vec2 screenOf(Harness& h, double x, double y) {
  return h.app->view().toScreen(x, y);
}

TEST(Controls, BallInHandIsPickedWithin72UnitsAndAimedBeyond) {
  // The two distances lie on either side of the 72-unit limit, 70 picking up the ball and 80
  // aiming. Each gets its own harness, since a drag changes the game.
  for (double distance : {70.0, 80.0}) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.press("practice"));
    Game& g = *h.game();
    ASSERT_TRUE(g.hand && g.kitchen);
    const Vec2 cue{g.cue().x, g.cue().y};
    const Vec2 p = screenOf(h, cue.x, cue.y + distance);
    h.pointer(PointerPhase::Down, p.x, p.y);
    if (distance < 72) {
      EXPECT_EQ(h.app->controls().drag(), Controls::Drag::hand);
      EXPECT_TRUE(h.app->view().handDrag);
      const Vec2 to = screenOf(h, cue.x - 100, cue.y + 50);
      h.pointer(PointerPhase::Move, to.x, to.y);
      EXPECT_NEAR(g.cue().x, cue.x - 100, 0.5);
      EXPECT_NEAR(g.cue().y, cue.y + 50, 0.5);
      // Outside the kitchen the ball stops at its line.
      const Vec2 far = screenOf(h, 1500, 500);
      // Only x is bounded here, because the kitchen ends at a line of constant x. The drag goes on
      // past the line with the ball held at or before it.
      h.pointer(PointerPhase::Move, far.x, far.y);
      EXPECT_LE(g.cue().x, HEAD_X);
      h.pointer(PointerPhase::Up, far.x, far.y);
      EXPECT_FALSE(h.app->view().handDrag);
      EXPECT_TRUE(h.app->view().showAim);
    } else {
      EXPECT_EQ(h.app->controls().drag(), Controls::Drag::aim);
      // The press was straight along +y from the ball, so the angle is atan2(80, 0), which is
      // pi/2.
      EXPECT_NEAR(h.app->view().aim, std::numbers::pi / 2, 1e-9);
      h.pointer(PointerPhase::Up, p.x, p.y);
    }
    EXPECT_EQ(h.app->controls().drag(), Controls::Drag::none);
  }
}

TEST(Controls, AimIgnoresPointsWithinTheDeadZoneAroundTheCueBall) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  const Game& g = *h.game();
  // Out of the hand radius: practice breaks from the kitchen with ball in hand,
  // so take the hand first and aim from afar, then check the dead zone.
  const double before = h.app->view().aim;
  // This offset is about 11.2 units long and must leave the aim untouched, hence the exact
  // comparison. The next one, 19.3 units, already turns it, so the edge of the dead zone lies
  // between the two. Calling aimAt directly keeps the hand drag out of it.
  h.app->controls().aimAt(g.cue().x + 10, g.cue().y + 5);
  EXPECT_EQ(h.app->view().aim, before);
  h.app->controls().aimAt(g.cue().x, g.cue().y - 19.3);
  EXPECT_NEAR(h.app->view().aim, -std::numbers::pi / 2, 1e-9);
}

TEST(Controls, AReleasedBallInHandAimsAtTheNearestClearTarget) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("daily"));
  Game& g = *h.game();
  const Vec2 at = screenOf(h, g.cue().x, g.cue().y);
  // A press on the ball's centre is within the hand radius, so this starts a placement, not an
  // aim.
  h.pointer(PointerPhase::Down, at.x, at.y);
  const Vec2 to = screenOf(h, 200, 300);
  h.pointer(PointerPhase::Move, to.x, to.y);
  h.pointer(PointerPhase::Up, to.x, to.y);
  // The chosen target: the nearest whose straight line meets it first.
  double best = 1e18, angle = 0;
  for (int t : g.targets()) {
    const Ball& b = g.ball(t);
    const double a = std::atan2(b.y - g.cue().y, b.x - g.cue().x);
    // A target that the cast does not meet first costs 5000 extra. A blocked ball 400 away scores
    // 5400 and loses to a clear one at 900, yet a blocked ball can still win when none is clear.
    // On a tie the earlier target stays.
    const double score =
        std::hypot(b.x - g.cue().x, b.y - g.cue().y) + (castAim(g, a).ball != t ? 5000 : 0);
    if (score < best) {
      best = score;
      angle = a;
    }
  }
  EXPECT_NEAR(h.app->view().aim, angle, 1e-12);
  // A daily game keeps the placement at once.
  const auto run = h.stored()["run"];
  ASSERT_TRUE(run.is_object());
  // In the stored record the cue ball is entry 0, with x and y at indexes 1 and 2. The tolerance
  // leaves room for coordinates rounded to one decimal, which are off by at most 0.05.
  EXPECT_NEAR(run["balls"][0][1].get<double>(), g.cue().x, 0.06);
  EXPECT_NEAR(run["balls"][0][2].get<double>(), g.cue().y, 0.06);
}

TEST(Controls, PowerBarPullsAlongItsAxisInBothArrangements) {
  for (bool portrait : {false, true}) {
    HarnessOptions o;
    o.width = portrait ? 360 : 1100;
    o.height = portrait ? 520 : 800;
    Harness h(o);
    h.start();
    ASSERT_TRUE(h.press("practice"));
    EXPECT_EQ(h.c().portrait(), portrait);
    auto bar = h.find("Power: pull and let go");
    ASSERT_TRUE(bar.has_value()) << h.dump();
    // Full power takes 0.9 of the bar's longer side, whichever way the bar lies. On a bar 400 long
    // that is 360, so a pull of 180 gives 0.5.
    const double full = 0.9 * std::max(bar->box.w, bar->box.h);
    const double x0 = bar->box.x + bar->box.w / 2, y0 = bar->box.y + bar->box.h / 2;
    View& v = h.app->view();
    h.pointer(PointerPhase::Down, x0, y0);
    EXPECT_TRUE(h.app->controls().pulling());
    // The harness gathers cursor changes in a list, so the later comparison also proves that the
    // moves in between added none.
    EXPECT_EQ(h.cursors, std::vector{platform::CursorShape::Grabbing});
    // Across the axis counts for nothing.
    h.pointer(PointerPhase::Move, portrait ? x0 : x0 + 40, portrait ? y0 + 40 : y0);
    EXPECT_EQ(v.power, 0);
    // Either way along it counts the same.
    h.pointer(PointerPhase::Move, portrait ? x0 - full / 2 : x0, portrait ? y0 : y0 - full / 2);
    EXPECT_NEAR(v.power, 0.5, 1e-9);
    h.pointer(PointerPhase::Move, portrait ? x0 + full / 2 : x0, portrait ? y0 : y0 + full / 2);
    EXPECT_NEAR(v.power, 0.5, 1e-9);
    // One and a half times the full pull must be capped at exactly 1.
    h.pointer(PointerPhase::Move, portrait ? x0 + full * 1.5 : x0, portrait ? y0 : y0 + full * 1.5);
    EXPECT_EQ(v.power, 1);
    // A release at 3 % or less fires nothing.
    h.pointer(PointerPhase::Move, x0 + (portrait ? full * 0.025 : 0),
              y0 + (portrait ? 0 : full * 0.025));
    h.pointer(PointerPhase::Up, x0, y0);
    EXPECT_FALSE(h.game()->moving);
    EXPECT_EQ(v.power, 0);
    EXPECT_FALSE(h.app->controls().pulling());
    EXPECT_EQ(h.cursors,
              (std::vector{platform::CursorShape::Grabbing, platform::CursorShape::Arrow}));
    // A real pull after the refused one shows that the bar was left ready for use.
    h.pullPower(0.6);
    EXPECT_TRUE(h.game()->moving);
  }
}

TEST(Controls, AReleaseAfterPauseOpenedFiresNothing) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  auto bar = h.find("Power: pull and let go");
  ASSERT_TRUE(bar.has_value());
  const double x0 = bar->box.x + bar->box.w / 2, y0 = bar->box.y + 10;
  h.pointer(PointerPhase::Down, x0, y0);
  h.pointer(PointerPhase::Move, x0, y0 + 150);
  // The pull is far above the 3 % threshold, so only the pause can explain why the release fires
  // nothing.
  EXPECT_GT(h.app->view().power, 0.3);
  h.c().setPaused(true);
  h.pointer(PointerPhase::Up, x0, y0 + 150);
  EXPECT_FALSE(h.game()->moving);
  EXPECT_EQ(h.app->view().power, 0);
}

TEST(Controls, SpinBallBands) {
  const ControlBox box{0, 100, 52, 52};
  const struct {
    // The box spans 100 to 152, with its centre at 126 and a half height of 26. Up to a quarter of
    // that, 6.5, counts as no spin, so 6.6 above gives 0.5. A click 16 above still gives 0.5,
    // while 22 above gives the full 1. Below the centre the sign is negative.
    double y, spin;
  } cases[] = {{100, 1},       {126, 0},    {126 + 6.4, 0}, {126 - 6.6, 0.5}, {152, -1},
               {126 + 6.5, 0}, {140, -0.5}, {110, 0.5},     {104, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(spinFromClick(c.y, box), c.spin) << c.y;

  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  auto spin = h.find("Spin: tap top or bottom");
  ASSERT_TRUE(spin.has_value()) << h.dump();
  h.tap(spin->box.x + spin->box.w / 2, spin->box.y + 1);
  EXPECT_EQ(h.app->view().spin, 1);
  h.tap(spin->box.x + spin->box.w / 2, spin->box.y + spin->box.h / 2);
  EXPECT_EQ(h.app->view().spin, 0);
}

TEST(Controls, HoldingANudgeTurnsAboutThreeDegreesInASecond) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  auto right = h.find("Turn right");
  ASSERT_TRUE(right.has_value()) << h.dump();
  const double a0 = h.app->view().aim;
  h.pointer(PointerPhase::Down, right->box.x + 5, right->box.y + 5);
  h.advance(1000, 10);
  h.pointer(PointerPhase::Up, right->box.x + 5, right->box.y + 5);
  EXPECT_NEAR((h.app->view().aim - a0) / DEG, 3.15, 1e-6);
  // More time passes after the release, so a repeat still running would move the angle past 3.15.
  h.advance(500);
  EXPECT_NEAR((h.app->view().aim - a0) / DEG, 3.15, 1e-6) << "the repeat stopped";
}

TEST(Controls, KeyboardAimsSetsPowerAndFires) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  View& v = h.app->view();
  const double a0 = v.aim;
  h.key("ArrowLeft");
  EXPECT_NEAR((v.aim - a0) / DEG, -0.8, 1e-9);
  // The second argument selects the fine step: 0.1 degrees back from -0.8 leaves -0.7, where a
  // plain press would have returned to 0.
  h.key("ArrowRight", true);
  EXPECT_NEAR((v.aim - a0) / DEG, -0.7, 1e-9);
  // With no power set, the fire key must show a hint instead of shooting. The hint is looked for
  // in the accessibility nodes after a short advance.
  h.key(" ");
  h.advance(50);
  bool hinted = false;
  for (const ui::AccessNode& n : h.app->stack().accessibility())
    hinted = hinted || n.name == "Press \u2191 to set the power first.";
  EXPECT_TRUE(hinted) << h.dump();
  EXPECT_FALSE(h.game()->moving);
  for (int i = 0; i < 4; ++i)
    h.key("ArrowUp");
  // Four presses at 0.05 each make 0.2, compared with a tolerance because 0.05 has no exact binary
  // form.
  EXPECT_NEAR(v.power, 0.2, 1e-12);
  h.key("Enter");
  ASSERT_TRUE(h.game()->moving);
  // Speed is power times BREAK_SPEED. Taking the length of the velocity keeps the check
  // independent of the aim.
  EXPECT_NEAR(std::hypot(h.game()->cue().vx, h.game()->cue().vy), 0.2 * BREAK_SPEED, 1e-6);
  // The shot uses up the keyboard power, so the next one has to be set anew.
  EXPECT_EQ(h.app->controls().keyboardPower(), 0);
  // Keys are left alone while a shot rolls.
  const double aim = v.aim;
  h.key("ArrowLeft");
  EXPECT_EQ(v.aim, aim);
}

}  // namespace
}  // namespace caromi::test
