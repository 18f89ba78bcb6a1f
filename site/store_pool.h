// The threads that run the store's calls (SQLite, libpq), so a slow
// database never holds up the network threads. Jobs wait in a bounded
// queue; when it is full a job is refused at once (the route answers 503
// with Retry-After) rather than queued without bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace caromi::site {

inline constexpr std::size_t DEFAULT_STORE_QUEUE = 4096;

class StorePool {
 public:
  StorePool(int threads, std::size_t queueLimit);
  // Runs every job already taken, then joins the threads.
  ~StorePool();
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  // Queues `job`; false (and `job` is dropped) when `queueLimit` jobs wait.
  bool submit(std::function<void()> job);

 private:
  void run();

  std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace caromi::site
