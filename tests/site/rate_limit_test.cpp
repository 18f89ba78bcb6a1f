// The token buckets behind the sync and address limits, over given times.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "site/rate_limit.h"

namespace caromi::site {
namespace {

using namespace std::chrono_literals;

const RateLimit::Clock::time_point T0{};

// Takes `count` requests from `name` at `at` and answers how many went through.
int take(RateLimit& limit, const std::string& name, RateLimit::Clock::time_point at, int count) {
  int allowed = 0;
  for (int i = 0; i < count; ++i)
    allowed += limit.allow(name, at) ? 1 : 0;
  return allowed;
}

TEST(SiteRateLimit, RefillsAtTheRateAndNeverBeyondOneMinutesWorth) {
  struct Step {
    std::chrono::milliseconds at;
    std::string name;
    int asked;
    int allowed;
  };
  // 60 a minute: a full bucket holds 60, and one comes back each second.
  const Step steps[] = {
      {0ms, "a", 61, 60},           // a first burst is the bucket's size
      {0ms, "b", 5, 5},             // another name has a bucket of its own
      {500ms, "a", 1, 0},           // half a second gives half a request
      {1000ms, "a", 2, 1},          // a whole second gives one
      {11'000ms, "a", 20, 10},      // ten seconds, ten
      {3'611'000ms, "a", 200, 60},  // an hour idle saves up one minute's worth, no more
      {3'611'000ms, "b", 200, 60},
  };
  RateLimit limit(60);
  for (const Step& s : steps) {
    EXPECT_EQ(take(limit, s.name, T0 + s.at, s.asked), s.allowed)
        << s.name << " at " << s.at.count() << " ms";
  }
}

TEST(SiteRateLimit, ZeroMeansNoLimit) {
  RateLimit limit(0);
  EXPECT_FALSE(limit.enabled());
  EXPECT_EQ(take(limit, "a", T0, 1000), 1000);
}

// Beyond its cap a limit forgets its least recently used buckets (the ones
// closest to full): it never keeps more than the cap, and a name in use is
// kept while new ones come.
TEST(SiteRateLimit, TheLeastRecentlyUsedBucketsAreForgottenBeyondTheCap) {
  constexpr std::size_t CAP = 1'000;
  RateLimit limit(60, CAP);
  constexpr int NAMES = 100'001;
  for (int i = 0; i < NAMES; ++i)
    limit.allow("n" + std::to_string(i), T0);
  EXPECT_LE(limit.tracked(), CAP);
  EXPECT_GE(limit.tracked(), CAP * 9 / 10);
  // "busy" draws on its bucket, so it is not full when the rest are.
  EXPECT_EQ(take(limit, "busy", T0 + 30s, 60), 60);
  for (std::size_t i = 0; i < CAP / 2; ++i)
    limit.allow("m" + std::to_string(i), T0 + 45s);
  limit.allow("late", T0 + 60s);
  EXPECT_LE(limit.tracked(), CAP);
  // A forgotten name starts again with a full bucket, a kept one does not.
  EXPECT_EQ(take(limit, "n7", T0 + 60s, 61), 60);
  EXPECT_EQ(take(limit, "busy", T0 + 60s, 61), 30);
}

}  // namespace
}  // namespace caromi::site
