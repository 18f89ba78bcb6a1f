// The interface thread's scheduler, driven by a hand-set clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/loop.h"

namespace {

// The loop reads its time from now, so tests move time by hand with advance() and never wait for
// real time.
struct LoopTest : ::testing::Test {
  double now = 0;
  platform::Loop loop{[this] { return now; }};
  std::vector<std::string> ran;

  void advance(double ms) {
    now += ms;
    loop.runTimers();
  }
};

TEST_F(LoopTest, OneShotTimersRunOnceInDueOrder) {
  auto late = loop.after(50, [&] { ran.push_back("late"); });
  // The returned handle is thrown away and the timer still runs: dropping a handle does not cancel
  // it.
  loop.after(20, [&] { ran.push_back("early"); });
  loop.after(20, [&] { ran.push_back("early too"); });
  EXPECT_EQ(loop.untilNextTimer(), 20);
  advance(19);
  EXPECT_TRUE(ran.empty());
  // The time jumps to 59, past both due times. The timers still run by due time, and the two due
  // at 20 keep the order in which they were set.
  advance(40);
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "early too", "late"}));
  EXPECT_FALSE(late.active());
  advance(100);
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(loop.untilNextTimer(), std::nullopt);
}

TEST_F(LoopTest, CancelledTimersNeverRun) {
  auto once = loop.after(10, [&] { ran.push_back("once"); });
  // Declared before the timer is made, so that the callback can capture it and cancel its own
  // timer.
  platform::Handle repeat;
  int ticks = 0;
  repeat = loop.every(10, [&] {
    if (++ticks == 3) repeat.cancel();  // from inside its own callback
  });
  once.cancel();
  EXPECT_FALSE(once.active());
  for (int i = 0; i < 10; ++i)
    advance(10);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(repeat.active());
  platform::Handle none;
  none.cancel();  // a default handle refers to nothing
  EXPECT_FALSE(none.active());
}

TEST_F(LoopTest, RepeatingTimersKeepCadenceWithoutBursts) {
  int ticks = 0;
  loop.every(60, [&] { ++ticks; });
  advance(60);
  // The time is now 125, so the turn due at 120 runs late by 5. The next one stays at 180, which
  // the step of 55 below reaches exactly.
  advance(65);  // a late turn keeps the 60 ms grid: next due at 180
  EXPECT_EQ(ticks, 2);
  advance(55);
  EXPECT_EQ(ticks, 3);
  advance(1000);  // a stall runs the timer once, not sixteen times
  EXPECT_EQ(ticks, 4);
}

TEST_F(LoopTest, TimersSetFromATimerWaitForTheNextTurn) {
  // The inner timer is due at once, but it waits for the next runTimers(). Otherwise a callback
  // that keeps setting zero timers would hold the loop in a single turn.
  loop.after(0, [&] {
    ran.push_back("first");
    loop.after(0, [&] { ran.push_back("second"); });
  });
  advance(0);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  advance(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(LoopTest, FrameCallbacksRunOncePerRequest) {
  double seen = -1;
  loop.requestFrame([&](double t) {
    seen = t;
    loop.requestFrame([&](double) { ran.push_back("next frame"); });
  });
  auto dropped = loop.requestFrame([&](double) { ran.push_back("cancelled"); });
  dropped.cancel();
  // Still true after the cancel, because the first request is waiting.
  EXPECT_TRUE(loop.wantsFrame());
  loop.runFrame(16.5);
  EXPECT_EQ(seen, 16.5);
  EXPECT_TRUE(ran.empty()) << "a request made during a frame waits for the next one";
  loop.runFrame(33);
  EXPECT_EQ(ran, std::vector<std::string>{"next frame"});
  EXPECT_FALSE(loop.wantsFrame());
}

TEST_F(LoopTest, WorkersHandResultsToTheInterfaceThread) {
  // Workers may post at the same time, and each post calls the waker, so the count must be atomic.
  // The results need no lock, as only the interface thread touches them.
  std::atomic<int> wakes = 0;
  loop.setWaker([&] { ++wakes; });
  std::vector<int> results;
  const auto ui = std::this_thread::get_id();
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      // The index is copied into both lambdas, since the loop variable has moved on or ended by
      // the time runPosted() runs them.
      loop.post([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        results.push_back(i);
      });
    });
  }
  for (auto& w : workers)
    w.join();
  EXPECT_TRUE(results.empty()) << "nothing runs until the interface thread takes it";
  EXPECT_EQ(wakes, 4);
  loop.runPosted();
  // The workers post in no fixed order, so the results are sorted before they are compared.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
