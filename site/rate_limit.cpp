#include "site/rate_limit.h"

#include <algorithm>

namespace caromi::site {

namespace {

constexpr double SECONDS_PER_MINUTE = 60.0;

}  // namespace

bool RateLimit::allow(const std::string& name, Clock::time_point now) {
  if (!enabled()) return true;
  std::lock_guard lock(mutex_);
  if (buckets_.size() > PRUNE_ABOVE) prune(now);
  auto [it, fresh] = buckets_.try_emplace(name, Bucket{perMinute_, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(perMinute_, b.tokens + seconds * perMinute_ / SECONDS_PER_MINUTE);
    b.at = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

std::size_t RateLimit::tracked() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

void RateLimit::prune(Clock::time_point now) {
  const double refillSeconds = SECONDS_PER_MINUTE;  // an empty bucket is full after a minute
  std::erase_if(buckets_, [&](const auto& entry) {
    return std::chrono::duration<double>(now - entry.second.at).count() >= refillSeconds;
  });
}

}  // namespace caromi::site
