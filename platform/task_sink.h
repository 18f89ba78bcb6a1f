// Hands finished background work back to the interface thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace caromi {

// Whatever runs the interface thread implements this; post() is called from
// worker threads and must only queue the task.
class TaskSink {
 public:
  virtual ~TaskSink() = default;
  virtual void post(std::function<void()> task) = 0;
};

// A sink that runs its tasks when its owner pumps it.
class PumpedQueue : public TaskSink {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
  }

  // Runs everything queued so far; answers how many tasks ran.
  int pump() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch)
      task();
    return static_cast<int>(batch.size());
  }

  // Waits up to `timeout` for a task, then pumps; answers how many ran.
  int waitAndPump(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(mutex_);
      ready_.wait_for(lock, timeout, [&] { return !tasks_.empty(); });
    }
    return pump();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace caromi
