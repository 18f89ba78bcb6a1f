// Token buckets per name (a key's hash, an address): each name may make
// `perMinute` requests a minute, in bursts of up to that many.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace caromi::site {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // 0 requests a minute: no limit.
  explicit RateLimit(double perMinute) : perMinute_(perMinute) {}

  // Takes one request from the name's bucket; false when it is empty.
  bool allow(const std::string& name, Clock::time_point now = Clock::now());

  bool enabled() const { return perMinute_ > 0; }
  std::size_t tracked() const;

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  // Buckets that have filled up again are forgotten once this many are kept.
  static constexpr std::size_t PRUNE_ABOVE = 100'000;

  void prune(Clock::time_point now);

  double perMinute_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace caromi::site
