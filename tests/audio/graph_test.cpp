/*
 * Builds small audio graphs, renders them offline and measures the samples for pitch, peak level,
 * exact timing and node lifetime. In each test, nodes are created, configured, connected and
 * scheduled on a Context, then commit() submits them as one group before render() advances the
 * clock. Each test has its own Context, so clocks and node pools are not shared between tests.
 * Frame positions assume the default rate of 48000, so 0.01 s is frame 480.
 */
#include "audio/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/audio/signal.h"

namespace audio {
namespace {

using audiotest::frameOf;

// Renders the next stretch of the context's clock, so a second call continues where the first
// ended. The length is rounded to the nearest frame.
std::vector<float> renderMono(Context& ctx, double seconds) {
  std::vector<float> out(static_cast<size_t>(frameOf(seconds, ctx.sampleRate())));
  ctx.render(out.data(), static_cast<int>(out.size()));
  return out;
}

// Schedules one oscillator straight into the destination but does not commit it. The caller can
// therefore still automate the returned handle, as the glide test does, and must call commit()
// before rendering.
OscillatorNode oscillator(Context& ctx, Wave wave, double hz, double start, double stop) {
  OscillatorNode osc = ctx.createOscillator();
  osc.setType(wave);
  osc.frequency().setValue(hz);
  osc.connect(ctx.destination());
  osc.start(start);
  osc.stop(stop);
  return osc;
}

TEST(Oscillator, WavesHaveTheirPitchAndUnitPeak) {
  for (Wave wave : {Wave::sine, Wave::square, Wave::triangle}) {
    Context ctx;
    oscillator(ctx, wave, 440, 0, 1);
    ctx.commit();
    std::vector<float> out = renderMono(ctx, 1);
    EXPECT_NEAR(audiotest::zeroCrossingHz(out, 0, frameOf(1)), 440, 0.5);
    EXPECT_NEAR(audiotest::peak(out), 1.0, 0.02);
  }
}

TEST(Oscillator, SquareIsBandLimited) {
  Context ctx;
  oscillator(ctx, Wave::square, 5000, 0, 1);
  ctx.commit();
  std::vector<float> out = renderMono(ctx, 0.5);
  double fundamental = audiotest::goertzel(out, 0, frameOf(0.5), 5000);
  // A naive square's fifth partial (25 kHz) would fold back to 23 kHz.
  double folded = audiotest::goertzel(out, 0, frameOf(0.5), 23000);
  // goertzel returns power, so a factor of 1e-6 demands that the alias lie at least 60 dB below
  // the fundamental.
  EXPECT_LT(folded, fundamental * 1e-6);
}

TEST(Oscillator, StartsAndStopsOnTheSampleClock) {
  Context ctx;
  oscillator(ctx, Wave::square, 1000, 0.01, 0.02);
  ctx.commit();
  std::vector<float> out = renderMono(ctx, 0.05);
  EXPECT_EQ(audiotest::peak(out, 0, 480), 0.0f);
  // At 1000 Hz one cycle lasts 48 frames, so these ten frames lie within the first half cycle and
  // must already carry signal.
  EXPECT_GT(audiotest::peak(out, 480, 490), 0.1f);
  EXPECT_EQ(audiotest::peak(out, 960, static_cast<int>(out.size())), 0.0f);
  EXPECT_EQ(ctx.liveNodes(), 1);  // the oscillator ended and was freed
}

TEST(Oscillator, GlidesExponentially) {
  Context ctx;
  OscillatorNode osc = oscillator(ctx, Wave::sine, 200, 0, 2);
  osc.frequency().setValueAtTime(200, 0);
  osc.frequency().exponentialRampToValueAtTime(800, 1);
  ctx.commit();
  std::vector<float> out = renderMono(ctx, 1.5);
  // Halfway in time is the geometric middle, 400 Hz.
  EXPECT_NEAR(audiotest::zeroCrossingHz(out, frameOf(0.49), frameOf(0.51)), 400, 4);
  // After the ramp's end at 1 s the last value holds, so the pitch stays at 800 Hz.
  EXPECT_NEAR(audiotest::zeroCrossingHz(out, frameOf(1.1), frameOf(1.4)), 800, 1);
}

TEST(Bandpass, MatchesTheCookbookResponse) {
  const double f0 = 900, q = 0.8;
  struct Case {
    double hz;
  } cases[] = {{900}, {225}, {3600}, {5200}};
  // The centre gives w = 1 and a gain of exactly 1. At 225 Hz, w is about 0.25 and the expected
  // gain about 0.32.
  for (const Case& c : cases) {
    Context ctx;
    OscillatorNode osc = ctx.createOscillator();
    osc.frequency().setValue(c.hz);
    BandpassFilterNode filter = ctx.createBandpassFilter();
    filter.frequency().setValue(f0);
    filter.Q().setValue(q);
    osc.connect(filter);
    filter.connect(ctx.destination());
    osc.start(0);
    osc.stop(2);
    ctx.commit();
    std::vector<float> out = renderMono(ctx, 0.5);
    // The analog prototype's magnitude at the pre-warped frequency.
    double w = std::tan(std::numbers::pi * c.hz / 48000) / std::tan(std::numbers::pi * f0 / 48000);
    double expected = (w / q) / std::sqrt((1 - w * w) * (1 - w * w) + (w / q) * (w / q));
    // Measuring from 0.3 s skips the filter's start-up transient, leaving only the steady
    // amplitude of the unit sine.
    EXPECT_NEAR(audiotest::peak(out, frameOf(0.3), frameOf(0.5)), expected, 0.01) << c.hz;
  }
}

TEST(BufferSource, PlaysItsBufferOnceAndReturnsIt) {
  Context ctx;
  AudioBuffer buffer = ctx.createBuffer(100);
  for (int k = 0; k < 100; ++k)
    buffer.data()[k] = 0.5f;
  BufferSourceNode source = ctx.createBufferSource();
  source.setBuffer(buffer);
  GainNode gain = ctx.createGain();
  gain.gain().setValue(0.5);
  source.connect(gain);
  gain.connect(ctx.destination());
  // No stop() is needed: the 100 samples fill frames 48 to 147, each 0.5 * 0.5 = 0.25, and then
  // the source ends by itself.
  source.start(0.001);  // frame 48
  ctx.commit();
  std::vector<float> out = renderMono(ctx, 0.01);
  for (int k = 0; k < static_cast<int>(out.size()); ++k) {
    EXPECT_EQ(out[k], k >= 48 && k < 148 ? 0.25f : 0.0f) << k;
  }
  // The handles are still in scope here, so holding one does not keep its node or buffer alive.
  EXPECT_EQ(ctx.liveNodes(), 1);  // source, then the gain behind it
  EXPECT_EQ(ctx.liveBuffers(), 0);
}

TEST(Context, RenderingInAnyPiecesGivesTheSameSamples) {
  auto build = [](Context& ctx) {
    GainNode gain = ctx.createGain();
    // These events fall on frames 48, 528 and 2400, none a multiple of 7, so the pieces below are
    // cut in the middle of automation segments.
    gain.gain().setValueAtTime(0.0001, 0.001);
    gain.gain().exponentialRampToValueAtTime(0.7, 0.011);
    gain.gain().exponentialRampToValueAtTime(0.0001, 0.05);
    OscillatorNode osc = ctx.createOscillator();
    osc.setType(Wave::triangle);
    osc.frequency().setValueAtTime(300, 0.001);
    osc.frequency().exponentialRampToValueAtTime(90, 0.05);
    osc.connect(gain);
    gain.connect(ctx.destination());
    osc.start(0.001);
    osc.stop(0.07);
    ctx.commit();
  };
  Context whole, pieces;
  build(whole);
  build(pieces);
  std::vector<float> a = renderMono(whole, 0.08);
  std::vector<float> b(a.size() * 2);
  for (size_t at = 0; at < a.size();) {
    // The 3840 frames make 548 pieces of 7 and a last one of 4. Each piece is written as
    // interleaved stereo, hence the offset of at * 2.
    int n = std::min<int>(7, static_cast<int>(a.size() - at));
    pieces.render(&b[at * 2], n, 2);
    at += n;
  }
  for (size_t k = 0; k < a.size(); ++k) {
    // Equality is exact, so state carried between calls must not drift even by rounding, and both
    // channels must repeat the mono sample.
    ASSERT_EQ(b[2 * k], a[k]) << k;
    ASSERT_EQ(b[2 * k + 1], a[k]) << k;
  }
  EXPECT_GT(audiotest::peak(a), 0.5f);
  EXPECT_EQ(whole.liveNodes(), 1);
}

TEST(Context, ADroppedGroupLeavesNoHalfVoiceAndThePoolRecovers) {
  Context ctx(ContextOptions{.maxNodes = 6});  // the destination and five more
  auto voice = [&ctx](double start) {
    OscillatorNode osc = ctx.createOscillator();
    GainNode gain = ctx.createGain();
    osc.connect(gain);
    gain.connect(ctx.destination());
    osc.start(start);
    osc.stop(start + 0.01);
  };
  voice(0);
  voice(0);
  ctx.commit();
  voice(0);  // needs two nodes, only one is left: the whole group goes
  ctx.commit();
  renderMono(ctx, 0.001);
  EXPECT_EQ(ctx.liveNodes(), 5);
  // The clock reaches 0.021 s, past the stop at 0.01 s, so both voices have ended and their four
  // nodes are back in the pool.
  renderMono(ctx, 0.02);
  EXPECT_EQ(ctx.liveNodes(), 1);
  // Start times must follow the clock now, since a voice started at 0 would already be over.
  voice(ctx.currentTime());
  voice(ctx.currentTime());
  ctx.commit();
  renderMono(ctx, 0.001);
  EXPECT_EQ(ctx.liveNodes(), 5);
}

}  // namespace
}  // namespace audio
