// The interface thread's scheduler: display-frame callbacks, one-shot and
// repeating timers with cancellable handles, and a queue through which worker
// threads hand results back to the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/task_sink.h"

namespace platform {

// Cancels a scheduled task. Copies refer to the same task; a default handle
// refers to none. Dropping a handle does not cancel.
class Handle {
 public:
  Handle() = default;
  void cancel();
  // True while the task may still run.
  bool active() const;

 private:
  friend class Loop;
  struct State {
    bool cancelled = false;
    bool finished = false;
  };
  explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Loop : public caromi::TaskSink {
 public:
  using Task = std::function<void()>;
  using FrameTask = std::function<void(double nowMs)>;
  using Clock = std::function<double()>;  // milliseconds, monotonic

  // The default clock is the steady clock.
  explicit Loop(Clock clock = {});

  // Any thread. The task runs on the interface thread, in posting order.
  void post(Task task) override;
  // Called on the posting thread after each post, to wake the interface thread.
  void setWaker(std::function<void()> waker);

  // Interface thread only.
  Handle after(double ms, Task task);
  Handle every(double ms, Task task);
  // Runs once, at the next display frame, like requestAnimationFrame.
  Handle requestFrame(FrameTask task);

  double now() const { return clock_(); }
  bool wantsFrame() const;
  // Milliseconds until the earliest timer is due (0 when overdue); none without timers.
  std::optional<double> untilNextTimer() const;

  // Driven by the host: posted tasks, then due timers, then (per display frame)
  // the frame callbacks requested before this frame began.
  void runPosted();
  void runTimers();
  void runFrame(double nowMs);

 private:
  struct Timer {
    Task task;
    double period = 0;  // 0 for one-shot
    std::shared_ptr<Handle::State> state;
  };
  struct Frame {
    FrameTask task;
    std::shared_ptr<Handle::State> state;
  };

  Clock clock_;
  std::mutex mutex_;  // guards posted_ and waker_
  std::vector<Task> posted_;
  std::function<void()> waker_;
  std::map<std::pair<double, std::uint64_t>, Timer> timers_;  // by due time, then order
  std::uint64_t sequence_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace platform
