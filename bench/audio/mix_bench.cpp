// Mixing cost of a busy moment: the music loop plus ten effect voices, per
// 10 ms block as the device thread would render it. Goal: at most 5 % of
// one core, that is 500 us per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/offline.h"
#include "audio/sound.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;

// Ten voices of 0.2 s: six tones across the waves, with glides, and four
// filtered noise bursts, shaped like the effects' own.
void addVoices(audio::Context& ctx, audio::AudioNode bus) {
  double t = ctx.currentTime();
  const audio::Wave waves[] = {audio::Wave::sine, audio::Wave::triangle, audio::Wave::square};
  for (int i = 0; i < 6; ++i) {
    audio::OscillatorNode osc = ctx.createOscillator();
    osc.setType(waves[i % 3]);
    osc.frequency().setValueAtTime(200 + 400 * i, t);
    osc.frequency().exponentialRampToValueAtTime(150 + 300 * i, t + 0.2);
    audio::GainNode gain = ctx.createGain();
    gain.gain().setValueAtTime(0.0001, t);
    gain.gain().exponentialRampToValueAtTime(0.1, t + 0.01);
    gain.gain().exponentialRampToValueAtTime(0.0001, t + 0.2);
    osc.connect(gain);
    gain.connect(bus);
    osc.start(t);
    osc.stop(t + 0.2);
  }
  for (int i = 0; i < 4; ++i) {
    int length = kRate / 5;
    audio::AudioBuffer buffer = ctx.createBuffer(length);
    std::uint32_t seed = 12345u + i;
    for (int k = 0; k < length; ++k) {
      seed = seed * 1664525u + 1013904223u;
      buffer.data()[k] =
          (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * (1.0f - 1.0f * k / length);
    }
    audio::BufferSourceNode source = ctx.createBufferSource();
    source.setBuffer(buffer);
    audio::BandpassFilterNode filter = ctx.createBandpassFilter();
    filter.frequency().setValue(400 + 1600 * i);
    filter.Q().setValue(0.8);
    audio::GainNode gain = ctx.createGain();
    gain.gain().setValue(0.2);
    source.connect(filter);
    filter.connect(gain);
    gain.connect(bus);
    source.start(t);
  }
  ctx.commit();
}

void BM_MixBusyMoment(benchmark::State& state) {
  audio::OfflineOutput output(true, kRate);
  audio::ManualTimers timers;
  double nowMs = 0;
  audio::Sound sound(
      output, timers, [&nowMs] { return nowMs; }, 1);
  sound.unlock();  // starts the music
  audio::Context& ctx = *sound.context();
  audio::AudioNode bus = ctx.destination();
  std::vector<float> out(kBlock * 2);
  long block = 0;
  for (auto _ : state) {
    if (block % 6 == 0 || block % 20 == 0) {
      state.PauseTiming();
      timers.fireUntil(nowMs);  // the music's 60 ms scheduling, not timed
      if (block % 20 == 0) addVoices(ctx, bus);
      state.ResumeTiming();
    }
    ctx.render(out.data(), kBlock, 2);
    benchmark::DoNotOptimize(out.data());
    nowMs += 10;
    ++block;
  }
  // Share of one core: time per block over the block's 10 ms, in percent.
  state.counters["core_pct"] = benchmark::Counter(
      1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["live_nodes"] = ctx.liveNodes();
}
BENCHMARK(BM_MixBusyMoment)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
