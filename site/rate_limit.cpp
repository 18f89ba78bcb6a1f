/*
 * Picks a shard by the name's hash and, under that shard's lock, finds or makes the bucket. The
 * bucket is refilled for the time passed and then pays one token. The list owns the buckets and
 * the map points into it, so both must change together.
 */
#include "site/rate_limit.h"

#include <algorithm>
#include <functional>

namespace caromi::site {

namespace {

constexpr double SECONDS_PER_MINUTE = 60.0;

}  // namespace

RateLimit::RateLimit(double perMinute, std::size_t maxBuckets)
    : perMinute_(perMinute), perShard_(std::max<std::size_t>(1, maxBuckets / SHARDS)) {
  for (auto& s : shards_)
    s.index.reserve(std::min<std::size_t>(perShard_, 1024));
}

bool RateLimit::allow(const std::string& name, Clock::time_point now) {
  if (!enabled()) return true;
  Shard& s = shards_[std::hash<std::string>{}(name) % SHARDS];
  std::lock_guard lock(s.mutex);
  auto found = s.index.find(name);
  Bucket* b;
  if (found != s.index.end()) {
    s.order.splice(s.order.begin(), s.order, found->second);
    b = &*found->second;
    const double seconds = std::chrono::duration<double>(now - b->at).count();
    // `now` is read before the lock is taken, so it can lie behind `at`; nothing is refilled then.
    if (seconds > 0) {
      // At 120 a minute, 10 tokens and 5 seconds passed give 10 + 5 * 120 / 60 = 20.
      b->tokens = std::min(perMinute_, b->tokens + seconds * perMinute_ / SECONDS_PER_MINUTE);
      b->at = now;
    }
  } else {
    if (s.index.size() >= perShard_) {
      // Reuse the least recently used bucket's node for the new name.
      s.index.erase(s.order.back().name);
      s.order.splice(s.order.begin(), s.order, std::prev(s.order.end()));
      s.order.front() = Bucket{name, perMinute_, now};
    } else {
      s.order.push_front(Bucket{name, perMinute_, now});
    }
    s.index.emplace(name, s.order.begin());
    b = &s.order.front();
  }
  if (b->tokens < 1.0) return false;
  b->tokens -= 1.0;
  return true;
}

std::size_t RateLimit::tracked() const {
  std::size_t n = 0;
  for (const auto& s : shards_) {
    std::lock_guard lock(s.mutex);
    n += s.index.size();
  }
  return n;
}

}  // namespace caromi::site
