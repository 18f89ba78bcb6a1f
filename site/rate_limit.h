// Token buckets per name (a key's hash, an address): each name may make
// `perMinute` requests a minute, in bursts of up to that many.
//
// Bounded time and memory: the buckets live in SHARDS shards, each under a
// lock of its own held for one hash look-up, and each shard keeps its
// buckets in least-recently-used order with a hard cap. A new name beyond
// the cap takes the place of the shard's least recently used bucket, which
// is the one closest to full (it has refilled the longest); a forgotten name
// starts again with a full bucket. Every call is amortised O(1).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace caromi::site {

// Buckets kept per limit (about 200 bytes each).
inline constexpr std::size_t DEFAULT_RATE_BUCKETS = 100'000;

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t SHARDS = 16;

  // 0 requests a minute: no limit. Each shard keeps `maxBuckets` / SHARDS
  // buckets (at least one).
  explicit RateLimit(double perMinute, std::size_t maxBuckets = DEFAULT_RATE_BUCKETS);

  // Takes one request from the name's bucket; false when it is empty.
  bool allow(const std::string& name, Clock::time_point now = Clock::now());

  bool enabled() const { return perMinute_ > 0; }
  std::size_t tracked() const;

 private:
  struct Bucket {
    std::string name;
    double tokens;
    Clock::time_point at;
  };
  // Most recently used first.
  using Order = std::list<Bucket>;
  struct Shard {
    mutable std::mutex mutex;
    Order order;
    std::unordered_map<std::string, Order::iterator> index;
  };

  double perMinute_;
  std::size_t perShard_;
  std::array<Shard, SHARDS> shards_;
};

}  // namespace caromi::site
