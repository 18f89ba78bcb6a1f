#include "audio/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace audio {
namespace {

// The envelope every tone uses: 0.0001 at T, up to the peak at T + 0.01 and
// back down at T + duration.
AudioParam envelope(double t, double peak, double duration) {
  AudioParam p(1);
  p.setValueAtTime(0.0001, t);
  p.exponentialRampToValueAtTime(peak, t + 0.01, 0);
  p.exponentialRampToValueAtTime(0.0001, t + duration, 0);
  return p;
}

TEST(AudioParam, FollowsExponentialRampsFromThePreviousEvent) {
  AudioParam p = envelope(0.5, 0.2, 0.1);
  struct Case {
    double t, expected;
  } cases[] = {
      {0.0, 1},                                    // default before the first event
      {0.5, 0.0001},                               // the set
      {0.505, 0.0001 * std::sqrt(0.2 / 0.0001)},   // halfway up, geometrically
      {0.51, 0.2},                                 // the peak
      {0.555, 0.2 * std::pow(0.0001 / 0.2, 0.5)},  // halfway down
      {0.6, 0.0001},                               // the end
      {3.0, 0.0001},                               // held afterwards
  };
  for (const Case& c : cases)
    EXPECT_NEAR(p.valueAt(c.t), c.expected, c.expected * 1e-9) << c.t;
}

TEST(AudioParam, FillMatchesValueAtAcrossSegments) {
  AudioParam p = envelope(0.001, 0.3, 0.004);
  double dt = 1.0 / 48000;
  std::vector<float> out(512);
  p.fill(0, dt, 512, out.data());
  for (int k = 0; k < 512; ++k) {
    double want = p.valueAt(k * dt);
    EXPECT_NEAR(out[k], want, want * 1e-5 + 1e-9) << k;
  }
}

TEST(AudioParam, RampsThatCannotBeExponentialHoldOrAreRefused) {
  AudioParam signs(0);
  signs.setValueAtTime(-1, 0);
  signs.exponentialRampToValueAtTime(1, 1, 0);
  EXPECT_EQ(signs.valueAt(0.5), -1);  // opposite signs: hold until the ramp's time
  EXPECT_EQ(signs.valueAt(1), 1);

  AudioParam zero(1);
  EXPECT_FALSE(zero.exponentialRampToValueAtTime(0, 1, 0));
  EXPECT_FALSE(zero.automated());
}

TEST(AudioParam, RampWithoutEarlierEventStartsAtTheCall) {
  AudioParam p(100);
  p.exponentialRampToValueAtTime(400, 2, 1);  // called at time 1
  EXPECT_DOUBLE_EQ(p.valueAt(0.5), 100);
  EXPECT_NEAR(p.valueAt(1.5), 200, 1e-9);
  EXPECT_DOUBLE_EQ(p.valueAt(2), 400);
}

}  // namespace
}  // namespace audio
