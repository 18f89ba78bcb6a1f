/*
 * Runs the interface thread's work in turns. Other threads only reach the posted queue, under the
 * mutex; timers and frames have no lock. Each run method first takes its batch out of the shared
 * container, so callbacks may schedule more work while it runs. Handles share a state with their
 * task, and cancelling only sets a flag that is looked at when the task's turn comes.
 */
#include "platform/loop.h"

#include <chrono>

namespace platform {

void Handle::cancel() {
  if (state_) state_->cancelled = true;
}

bool Handle::active() const {
  return state_ && !state_->cancelled && !state_->finished;
}

Loop::Loop(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) {
    const auto start = std::chrono::steady_clock::now();
    clock_ = [start] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
  }
}

void Loop::post(Task task) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    // The waker is copied so that it runs without the lock: one that posts again would otherwise
    // deadlock.
    waker = waker_;
  }
  if (waker) waker();
}

void Loop::setWaker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

Handle Loop::after(double ms, Task task) {
  auto state = std::make_shared<Handle::State>();
  // The sequence number keeps timers with the same due time apart and in the order they were made.
  timers_.emplace(std::pair{now() + std::max(0.0, ms), sequence_++},
                  Timer{std::move(task), 0, state});
  return Handle(state);
}

Handle Loop::every(double ms, Task task) {
  auto state = std::make_shared<Handle::State>();
  // A zero period would starve everything else; one millisecond is the floor.
  const double period = std::max(1.0, ms);
  timers_.emplace(std::pair{now() + period, sequence_++}, Timer{std::move(task), period, state});
  return Handle(state);
}

Handle Loop::requestFrame(FrameTask task) {
  auto state = std::make_shared<Handle::State>();
  frames_.push_back({std::move(task), state});
  return Handle(state);
}

bool Loop::wantsFrame() const {
  for (const Frame& f : frames_) {
    if (!f.state->cancelled) return true;
  }
  return false;
}

std::optional<double> Loop::untilNextTimer() const {
  for (const auto& [key, timer] : timers_) {
    // Cancelled timers stay in the map until they are due, so they are passed over here.
    if (timer.state->cancelled) continue;
    return std::max(0.0, key.first - now());
  }
  return std::nullopt;
}

void Loop::runPosted() {
  std::vector<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
  }
  for (Task& t : batch)
    t();
}

void Loop::runTimers() {
  const double t = now();
  // Only timers due now run; those they schedule wait for the next turn.
  std::vector<std::pair<double, Timer>> due;
  while (!timers_.empty() && timers_.begin()->first.first <= t) {
    auto node = timers_.extract(timers_.begin());
    due.emplace_back(node.key().first, std::move(node.mapped()));
  }
  for (auto& [when, timer] : due) {
    if (timer.state->cancelled) continue;
    if (timer.period > 0) {
      // Keep the cadence, but never queue up a burst after a stall.
      double next = when + timer.period;
      // A timer of period 16 due at 100 but run at 300 goes to 316, not 116.
      if (next <= t) next = t + timer.period;
      Timer again{timer.task, timer.period, timer.state};
      // Queued again before the task runs; a cancel from inside the task still reaches it through
      // the shared state.
      timers_.emplace(std::pair{next, sequence_++}, std::move(again));
      timer.task();
    } else {
      timer.state->finished = true;
      timer.task();
    }
  }
}

void Loop::runFrame(double nowMs) {
  std::vector<Frame> batch;
  batch.swap(frames_);
  for (Frame& f : batch) {
    if (f.state->cancelled) continue;
    f.state->finished = true;
    f.task(nowMs);
  }
}

}  // namespace platform
