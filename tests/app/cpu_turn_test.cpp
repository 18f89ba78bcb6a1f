// The computer's turn against the player's comings and goings: a plan that is
// still being made when the player leaves, and a plan that arrives while the
// game is paused.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "harness.h"

namespace caromi::test {
namespace {

using namespace std::chrono_literals;
using platform::PointerPhase;

// How long the held planner waits for the test before it gives up by itself.
constexpr auto HOLD_LIMIT = 3s;

// The real planner, with the first plan held back until the test lets it go.
class HeldPlanner {
 public:
  ShotPlan plan(Game& game, int level, Rng& rng) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = calls_++ == 0;
    }
    if (first) {
      std::unique_lock lock(mutex_);
      if (!released_.wait_for(lock, HOLD_LIMIT, [&] { return open_; })) ranOut_ = true;
    }
    const ShotPlan p = planShot(game, level, rng);
    std::lock_guard lock(mutex_);
    plans_.push_back(p);
    return p;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }
  bool ranOut() {
    std::lock_guard lock(mutex_);
    return ranOut_;
  }
  std::vector<ShotPlan> plans() {
    std::lock_guard lock(mutex_);
    return plans_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int calls_ = 0;
  bool open_ = false, ranOut_ = false;
  std::vector<ShotPlan> plans_;
};

// A stored match against the computer in which the computer is to break, the
// cue ball in its hand.
std::string computerBreaksRecord() {
  Game g(Mode::cpu, 0, 5, "", {"You", "Computer"});
  g.breaker = 1;
  g.turn = 1;
  SaveData save;
  save.run = g.snapshot();
  return saveToText(save);
}

// Continues the stored match from the menu.
void resume(Harness& h) {
  ASSERT_TRUE(h.press("resume")) << h.dump();
  ASSERT_TRUE(h.game());
  ASSERT_EQ(h.game()->turn, 1);
  ASSERT_TRUE(h.game()->hand);
}

// Lets the computer's delay run out, so that its turn starts: the planner is
// at work and its plan not yet taken in.
void startComputersTurn(Harness& h) {
  h.now += CPU_DELAY_MS;
  h.loop.runTimers();
  ASSERT_TRUE(h.c().planning());
}

TEST(ComputerTurn, LeavingMidPlanNeverHoldsUpTheNextTurnAndTheOldPlanIsDropped) {
  auto held = std::make_shared<HeldPlanner>();
  HarnessOptions o;
  o.plan = [held](Game& g, int level, Rng& rng) { return held->plan(g, level, rng); };
  Harness h(o);
  h.preset(SAVE_KEY, computerBreaksRecord());
  h.start();
  ASSERT_NO_FATAL_FAILURE(resume(h));
  ASSERT_NO_FATAL_FAILURE(startComputersTurn(h));

  // The player leaves while the computer thinks and comes straight back.
  h.c().menu();
  ASSERT_NO_FATAL_FAILURE(resume(h));
  ASSERT_NO_FATAL_FAILURE(startComputersTurn(h));
  EXPECT_FALSE(held->ranOut()) << "the interface thread waited for the old match's plan";

  held->release();
  ASSERT_TRUE(h.until([&] { return h.app->view().power > 0; }, 5000, 16));
  const std::vector<ShotPlan> plans = held->plans();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(h.app->view().aim, plans[1].angle) << "the new match's plan is played";
  ASSERT_TRUE(h.until([&] { return h.game()->shots[1] == 1; }, 10000));
}

struct PauseWay {
  const char* name;
  std::function<void(Harness&)> open, close;
};

// Presses a control with the pointer without letting time pass.
void pressAtOnce(Harness& h, const std::string& action) {
  auto n = h.find(action);
  ASSERT_TRUE(n.has_value()) << h.dump();
  const double x = n->box.x + n->box.w / 2, y = n->box.y + n->box.h / 2;
  h.pointer(PointerPhase::Down, x, y);
  h.pointer(PointerPhase::Up, x, y);
}

TEST(ComputerTurn, APlanArrivingWhilePausedChangesNothingUntilPlayResumes) {
  const PauseWay ways[] = {
      {"the pause screen", [](Harness& h) { pressAtOnce(h, "pause"); },
       [](Harness& h) { ASSERT_TRUE(h.press("close")) << h.dump(); }},
      {"the shared panel", [](Harness& h) { h.c().metaHost().side->onOpen(); },
       [](Harness& h) { h.c().metaHost().side->onClose(); }},
  };
  for (const PauseWay& way : ways) {
    SCOPED_TRACE(way.name);
    Harness h;
    h.preset(SAVE_KEY, computerBreaksRecord());
    h.start();
    ASSERT_NO_FATAL_FAILURE(resume(h));
    const Ball before = h.game()->cue();
    ASSERT_NO_FATAL_FAILURE(startComputersTurn(h));
    ASSERT_NO_FATAL_FAILURE(way.open(h));
    ASSERT_TRUE(h.c().paused() || h.app->ui().open());

    h.waitForPlanner();
    h.advance(2000);
    EXPECT_EQ(h.game()->cue().x, before.x);
    EXPECT_EQ(h.game()->cue().y, before.y);
    EXPECT_FALSE(h.app->view().showAim);
    EXPECT_EQ(h.app->view().power, 0);
    EXPECT_EQ(h.game()->shots[1], 0);

    ASSERT_NO_FATAL_FAILURE(way.close(h));
    h.advance(50);
    EXPECT_TRUE(h.game()->cue().x != before.x || h.game()->cue().y != before.y)
        << "the plan places the cue ball once play resumes";
    EXPECT_TRUE(h.app->view().showAim);
    ASSERT_TRUE(h.until([&] { return h.game()->shots[1] == 1; }, 10000));
  }
}

}  // namespace
}  // namespace caromi::test
