// Single-producer single-consumer ring of trivially copyable items. The
// producer's pushes stay invisible until it publishes them, so a group of
// pushes reaches the consumer whole or, after a rollback, not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace audio {

template <typename T>
class Ring {
 public:
  explicit Ring(size_t capacity) : items_(capacity) {}

  // Producer side.
  bool push(const T& item) {
    if (write_ - tail_.load(std::memory_order_acquire) >= items_.size()) return false;
    items_[write_ % items_.size()] = item;
    ++write_;
    return true;
  }
  void publish() { head_.store(write_, std::memory_order_release); }
  void rollback() { write_ = head_.load(std::memory_order_relaxed); }

  // Consumer side.
  template <typename Fn>
  void drain(Fn&& fn) {
    size_t head = head_.load(std::memory_order_acquire);
    size_t tail = tail_.load(std::memory_order_relaxed);
    for (; tail != head; ++tail)
      fn(items_[tail % items_.size()]);
    tail_.store(tail, std::memory_order_release);
  }

 private:
  std::vector<T> items_;
  size_t write_ = 0;  // producer's private end
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

}  // namespace audio
