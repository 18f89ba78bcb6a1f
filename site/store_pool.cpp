/*
 * Worker threads share one first-in, first-out queue, whose mutex also guards the stop flag.
 */
#include "site/store_pool.h"

namespace caromi::site {

StorePool::StorePool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
  for (int i = 0; i < threads; ++i)
    threads_.emplace_back([this] { run(); });
}

StorePool::~StorePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    t.join();
}

bool StorePool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Running jobs have left the queue and do not count: 2 threads and a limit of 64 allow 66
    // unfinished jobs.
    if (stopping_ || jobs_.size() >= queueLimit_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void StorePool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so other threads can submit and take jobs meanwhile.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace caromi::site
