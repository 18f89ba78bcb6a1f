// Pointer capture and clicks.
#include <gtest/gtest.h>

#include "platform/input.h"

namespace {

using platform::PointerEvent;
using platform::PointerPhase;

// Keeps the order of the phases it hears and counts clicks apart from them, so a test can tell a
// delivered release from a click.
struct Recorder : platform::PointerTarget {
  std::vector<PointerPhase> phases;
  int clicks = 0;
  void pointer(const PointerEvent& e) override { phases.push_back(e.phase); }
  void click(const platform::ClickEvent&) override { ++clicks; }
};

struct RouterTest : ::testing::Test {
  Recorder left, right;
  // The left half of a 200-wide window is one element, the right half another.
  platform::PointerRouter router{[this](double x, double) -> platform::PointerTarget* {
    // Outside the window there is no element, so a move there can reach a target only through
    // capture.
    if (x < 0 || x >= 200) return nullptr;
    return x < 100 ? &left : &right;
  }};
  void send(PointerPhase phase, double x, std::int64_t id = 0) {
    router.handle({phase, platform::PointerKind::Mouse, id, x, 10});
  }
};

TEST_F(RouterTest, ThePressedElementKeepsThePointerEvenOutsideTheWindow) {
  send(PointerPhase::Down, 50);
  send(PointerPhase::Move, 150);
  send(PointerPhase::Move, -40);
  send(PointerPhase::Up, 150);
  EXPECT_EQ(left.phases, (std::vector{PointerPhase::Down, PointerPhase::Move, PointerPhase::Move,
                                      PointerPhase::Up}));
  EXPECT_TRUE(right.phases.empty());
  EXPECT_EQ(left.clicks, 0) << "released over another element: no click";
  // The release ends the capture, so the next move is routed by its position again.
  EXPECT_FALSE(router.captured(0));
  send(PointerPhase::Move, 150);
  EXPECT_EQ(right.phases, std::vector{PointerPhase::Move}) << "hover goes to the element under it";
}

TEST_F(RouterTest, ClicksNeedPressAndReleaseOnTheSameElement) {
  send(PointerPhase::Down, 120);
  send(PointerPhase::Move, 30);
  send(PointerPhase::Up, 130);
  // Only the elements under the press and the release count; moving over the left element in
  // between does not cancel the click.
  EXPECT_EQ(right.clicks, 1);
  send(PointerPhase::Down, 120);
  send(PointerPhase::Cancel, 120);
  EXPECT_EQ(right.clicks, 1) << "a cancelled press is no click";
}

TEST_F(RouterTest, FingersAreCapturedSeparately) {
  send(PointerPhase::Down, 20, 1);
  send(PointerPhase::Down, 180, 2);
  // The fingers swap sides: finger 1 moves over the right element and finger 2 lifts over the left
  // one, yet each event goes to the element where that finger went down.
  send(PointerPhase::Move, 180, 1);
  send(PointerPhase::Up, 20, 2);
  EXPECT_EQ(left.phases, (std::vector{PointerPhase::Down, PointerPhase::Move}));
  EXPECT_EQ(right.phases, (std::vector{PointerPhase::Down, PointerPhase::Up}));
  // Finger 1 is still down here. Its release at x = 20 lies over the left element and would
  // otherwise add a third phase.
  router.forget(&left);
  send(PointerPhase::Up, 20, 1);
  EXPECT_EQ(left.phases.size(), 2u) << "a forgotten element hears nothing more";
}

}  // namespace
