/*
 * Queues texts under a mutex and lets one thread store them from the front. Two counters, posted_
 * and written_, tell flush when to return; refused and replaced texts count as written too.
 */
#include "platform/store_writer.h"

#include <utility>

namespace caromi {

StoreWriter::StoreWriter(const std::filesystem::path& folder)
    : store_(Store::open(folder)), thread_([this] { run(); }) {}

StoreWriter::~StoreWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void StoreWriter::post(std::string key, std::string value) {
  {
    std::lock_guard lock(mutex_);
    ++posted_;
    bool replaced = false;
    for (Pending& p : queue_) {
      if (p.key == key) {
        // Same place in the order as the text it replaces, now written once.
        p.value = std::move(value);
        // The replaced text gets no write of its own, so it is counted here; otherwise written_
        // would stay behind posted_ and flush would hang.
        ++written_;
        replaced = true;
        break;
      }
    }
    if (!replaced) queue_.push_back({std::move(key), std::move(value)});
  }
  wake_.notify_one();
}

void StoreWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = posted_;
  done_.wait(lock, [&] { return written_ >= target; });
}

std::uint64_t StoreWriter::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void StoreWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop: the queue is emptied first.
    if (queue_.empty()) return;  // stopping, with nothing left
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    // The disk write runs unlocked so that post need not wait for it. The text has left the queue,
    // so a newer one for its key queues afresh.
    lock.unlock();
    const bool ok = store_.set(next.key, next.value).ok;
    lock.lock();
    ++written_;
    if (!ok) ++failures_;
    done_.notify_all();
  }
}

}  // namespace caromi
