// The program played with a game controller only: its events go through the
// program's own input path (GameApp::gamepad → the interface's focus ring,
// then the table's controls), from the menu through a whole game to the
// results, and through every panel of the shared layer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "joined_harness.h"

namespace caromi::test {
namespace {

using platform::GamepadEvent;
using platform::PadAxis;
using platform::PadButton;

struct Pad {
  Harness& h;
  void button(PadButton b, double holdMs = 30) {
    h.app->gamepad({.type = GamepadEvent::Type::Button, .device = 3, .button = b, .down = true});
    h.advance(holdMs);
    h.app->gamepad({.type = GamepadEvent::Type::Button, .device = 3, .button = b, .down = false});
    h.advance(30);
  }
  void axis(PadAxis a, double v) {
    h.app->gamepad({.type = GamepadEvent::Type::Axis, .device = 3, .axis = a, .value = v});
  }
  std::string focused() const {
    const ui::Element* f = h.app->stack().focused();
    return f ? f->action() + (f->arg().empty() ? "" : ":" + f->arg()) : "";
  }
  // The focus is on `want`, inside the element with the id `within` if given.
  bool on(const std::string& want, const std::string& within) const {
    if (focused() != want) return false;
    for (const ui::Element* e = h.app->stack().focused(); e; e = e->parent())
      if (within.empty() || e->id() == within) return true;
    return false;
  }
  // Walks the focus ring with the d-pad (right, which steps on through the
  // order at the end of a row, then up and down) until it is on `want`;
  // false when it never gets there.
  bool focus(const std::string& want, const std::string& within = "") {
    for (PadButton b : {PadButton::DpadRight, PadButton::DpadUp, PadButton::DpadDown}) {
      for (int i = 0; i < 40 && !on(want, within); ++i) {
        button(b);
        walked += focused() + " ";
      }
    }
    return on(want, within);
  }
  std::string walked;
  // Moves the focus onto `want` and presses A.
  bool choose(const std::string& want, const std::string& within = "") {
    if (!focus(want, within)) return false;
    button(PadButton::A);
    return true;
  }
};

std::vector<std::string> toasts(Harness& h) {
  std::vector<std::string> out;
  for (const ui::AccessNode& n : h.app->stack().accessibility())
    if (n.layer == "toasts" && n.role == "text") out.push_back(n.name);
  return out;
}

// The window's two sizes: landscape and the narrow portrait one.
constexpr std::pair<double, double> SIZES[] = {{1100, 800}, {360, 520}};

void playAGame(double width, double height);
void walkThePanels(double width, double height);

TEST(Gamepad, PlaysAGameAgainstTheComputerFromTheMenuToTheResults) {
  for (const auto& [w, h] : SIZES) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    playAGame(w, h);
  }
}

void playAGame(double width, double height) {
  HarnessOptions o;
  o.width = width;
  o.height = height;
  Harness h(o);
  h.start();
  Pad pad{h, {}};
  h.app->gamepad({.type = GamepadEvent::Type::Added, .device = 3, .name = "Test pad"});
  h.advance(50);
  EXPECT_EQ(toasts(h), std::vector<std::string>{"Controller connected"});

  pad.button(PadButton::A);  // the first A shows the ring on the main choice
  EXPECT_EQ(pad.focused(), "levels");
  EXPECT_TRUE(h.app->stack().focusVisible());
  pad.button(PadButton::A);
  ASSERT_TRUE(h.find("cpu", "0")) << h.dump();
  pad.button(PadButton::B);  // back, as Escape
  ASSERT_TRUE(h.find("practice")) << h.dump();
  ASSERT_TRUE(pad.choose("levels"));
  ASSERT_TRUE(pad.choose("cpu:0")) << h.dump();
  ASSERT_TRUE(h.game());

  // Start pauses and resumes.
  pad.button(PadButton::Start);
  EXPECT_TRUE(h.c().paused());
  pad.button(PadButton::Start);
  EXPECT_FALSE(h.c().paused());

  int shots = 0;
  double lastSpin = 0;
  while (h.game() && !h.game()->over && shots < 120) {
    if (!h.c().human()) {
      h.advance(50, 50);
      continue;
    }
    // The person plays the planner's choice: the left stick points the cue
    // that way on the screen, and a trigger pulls to the planned power.
    Game copy = h.game()->clone();
    Rng rng(static_cast<std::uint32_t>(shots + 1));
    const ShotPlan plan = planShot(copy, 2, rng);
    const Ball& cue = h.game()->cue();
    View& v = h.app->view();
    const Vec2 s0 = v.toScreen(cue.x, cue.y);
    const Vec2 s1 =
        v.toScreen(cue.x + std::cos(plan.angle) * 400, cue.y + std::sin(plan.angle) * 400);
    const double len = std::hypot(s1.x - s0.x, s1.y - s0.y);
    pad.axis(PadAxis::LeftX, (s1.x - s0.x) / len);
    pad.axis(PadAxis::LeftY, (s1.y - s0.y) / len);
    h.advance(16);
    pad.axis(PadAxis::LeftX, 0);
    pad.axis(PadAxis::LeftY, 0);
    EXPECT_NEAR(std::remainder(v.aim - plan.angle, 2 * std::numbers::pi), 0, 1e-6);
    if (shots == 0) {
      pad.button(PadButton::X);  // spin steps on, and back round to none
      lastSpin = v.spin;
      for (int i = 0; i < 4; ++i)
        pad.button(PadButton::X);
      EXPECT_EQ(v.spin, 0);
    }
    const double power = std::max(0.1, plan.power);
    for (int i = 1; i <= 4; ++i) {
      pad.axis(PadAxis::RightTrigger, power * i / 4);
      h.advance(16);
    }
    EXPECT_NEAR(v.power, power, 1e-9);
    pad.axis(PadAxis::RightTrigger, power / 2);  // springing back keeps the deepest pull
    h.advance(16);
    pad.axis(PadAxis::RightTrigger, 0);
    ASSERT_TRUE(h.game()->moving || h.game()->over) << "the trigger let go strikes";
    ++shots;
    h.advance(16);
  }
  EXPECT_EQ(lastSpin, PAD_SPINS[1]);
  ASSERT_TRUE(h.game() && h.game()->over) << "shots " << shots;
  const bool won = h.game()->winner == 0;
  h.advance(1000);
  ASSERT_TRUE(h.app->ui().open());
  EXPECT_TRUE(h.find(won ? "You win!" : "You lose").has_value()) << h.dump();
  ASSERT_TRUE(pad.choose("menu")) << h.dump();
  EXPECT_FALSE(h.game());
  EXPECT_TRUE(h.find("practice"));
}

TEST(Gamepad, HoldingAPullsAndLettingGoStrikesAndTheRightStickTurnsTheAimSlowly) {
  Harness h;
  h.start();
  Pad pad{h, {}};
  ASSERT_TRUE(h.press("practice"));
  ASSERT_TRUE(h.c().human());
  View& v = h.app->view();

  // The right stick turns the aim at most PAD_FINE_DEG_PER_S.
  const double aim = v.aim;
  pad.axis(PadAxis::RightX, 1);
  h.advance(500);
  pad.axis(PadAxis::RightX, 0);
  const double turned = (v.aim - aim) * 180 / std::numbers::pi;
  EXPECT_GT(turned, 0.5 * PAD_FINE_DEG_PER_S * 0.5);
  EXPECT_LE(turned, PAD_FINE_DEG_PER_S * 0.5 + 1e-9);

  // The ball in hand moves with the d-pad before the break.
  ASSERT_TRUE(h.game()->hand);
  const double x0 = h.game()->cue().x, y0 = h.game()->cue().y;
  pad.button(PadButton::DpadUp);
  EXPECT_TRUE(h.game()->cue().x != x0 || h.game()->cue().y != y0);

  // A held half the pull time: half power shown while held, struck on release.
  h.app->gamepad({.type = GamepadEvent::Type::Button, .button = PadButton::A, .down = true});
  h.advance(PAD_PULL_FULL_MS / 2);
  EXPECT_NEAR(v.power, 0.5, 0.03);
  EXPECT_FALSE(h.game()->moving);
  h.app->gamepad({.type = GamepadEvent::Type::Button, .button = PadButton::A, .down = false});
  EXPECT_TRUE(h.game()->moving);
  EXPECT_EQ(v.power, 0);

  // A pull under way ends without a shot when the controller goes.
  ASSERT_TRUE(h.settle());
  h.app->gamepad({.type = GamepadEvent::Type::Button, .button = PadButton::A, .down = true});
  h.advance(300);
  EXPECT_GT(v.power, 0.1);
  h.app->gamepad({.type = GamepadEvent::Type::Removed, .device = 3});
  h.app->gamepad({.type = GamepadEvent::Type::Button, .button = PadButton::A, .down = false});
  EXPECT_FALSE(h.game()->moving);
  EXPECT_EQ(v.power, 0);
}

TEST(Gamepad, WalksEveryPanelOfTheSharedLayer) {
  for (const auto& [w, h] : SIZES) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    walkThePanels(w, h);
  }
}

void walkThePanels(double width, double height) {
  HarnessOptions o;
  o.width = width;
  o.height = height;
  JoinedHarness j(o);
  Harness& h = *j.harness;
  h.start();
  Pad pad{h, {}};
  ui::Stack& stack = h.app->stack();
  auto panelShown = [&] {
    ui::Layer* l = stack.layer(META_PANEL_LAYER);
    return l && !l->hidden();
  };
  // The daily gift opens by itself at start-up; B closes it.
  h.advance(AUTO_DAILY_MS);
  ASSERT_TRUE(panelShown());
  pad.button(PadButton::B);
  h.advance(400);
  ASSERT_FALSE(panelShown());
  for (const std::string name : {"daily", "season", "shop"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(panelShown());
    ASSERT_TRUE(pad.choose(name, MENU_BAR_SLOT)) << pad.walked << "\n" << h.dump();
    h.advance(400);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(j.meta->panel(), name);
    // The ring walks the panel's own elements only, reaches every one the
    // keys reach, and on the close button tells its name.
    std::set<std::string> reachable;
    for (const ui::Element* e : stack.focusOrder())
      reachable.insert(e->action() + (e->arg().empty() ? "" : ":" + e->arg()));
    std::set<std::string> seen;
    for (PadButton b :
         {PadButton::DpadRight, PadButton::DpadDown, PadButton::DpadLeft, PadButton::DpadUp}) {
      for (size_t i = 0; i < 2 * reachable.size() + 2; ++i) {
        pad.button(b);
        const ui::Element* f = stack.focused();
        ASSERT_TRUE(f);
        const ui::Element* root = f;
        while (root->parent())
          root = root->parent();
        EXPECT_EQ(root, &stack.layer(META_PANEL_LAYER)->root());
        seen.insert(pad.focused());
        if (pad.focused() == "close") {
          EXPECT_EQ(stack.tooltipText(), "Close");
        }
      }
    }
    EXPECT_EQ(seen, reachable);
    EXPECT_TRUE(seen.count("close"));
    if (name == "shop") {
      // Every tab by the d-pad and A.
      for (const std::string tab : {"fx", "key", "season", "looks"}) {
        ASSERT_TRUE(pad.choose("tab:" + tab)) << h.dump();
        EXPECT_EQ(j.meta->shopTab(), tab);
        EXPECT_TRUE(panelShown());
      }
    }
    pad.button(PadButton::B);  // closes the panel, as Escape
    h.advance(400);
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(h.find("practice"));
  }
}

}  // namespace
}  // namespace caromi::test
