// Durable writes that keep the caller running: texts handed over are written
// by a thread of its own, over its own connection to the store, in the order
// they were handed over. A newer text for a key still waiting replaces the
// older one, so a slow disk never holds up the caller and never falls behind
// by more than one text per key.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/store.h"

namespace caromi {

class StoreWriter {
 public:
  // Writes into the store in `folder`; if it cannot be opened there, every
  // write is refused (counted in failures()).
  explicit StoreWriter(const std::filesystem::path& folder);
  // Writes whatever is still waiting, then stops.
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Hands `value` over for `key`; returns at once.
  void post(std::string key, std::string value);
  // Returns once everything handed over so far is written (or refused).
  void flush();
  // Writes refused so far.
  std::uint64_t failures() const;

 private:
  struct Pending {
    std::string key, value;
  };
  void run();

  Store store_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Pending> queue_;
  std::uint64_t posted_ = 0, written_ = 0, failures_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace caromi
