// The whole program headless at 1100 x 800: start-up to the first frame, an
// idle menu frame, frames of a match while the balls roll (median and p99),
// and the computer's planner per level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ai/planner.h"
#include "harness.h"

namespace {

using caromi::test::Harness;
using caromi::test::HarnessOptions;
using Clock = std::chrono::steady_clock;

HarnessOptions big() {
  HarnessOptions o;
  o.width = 1100;
  o.height = 800;
  return o;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    HarnessOptions o = big();
    o.waitForSplash = false;
    Harness h(o);
    h.start();
    h.advance(16);
    benchmark::DoNotOptimize(h.app->frames());
  }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_MenuFrame(benchmark::State& state) {
  Harness h(big());
  h.start();
  for (auto _ : state)
    h.advance(1000.0 / 60);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond);

// Frames while a practice match's balls roll; each frame timed on its own.
void BM_MatchFrame(benchmark::State& state) {
  Harness h(big());
  h.start();
  h.press("practice");
  std::vector<double> ms;
  for (auto _ : state) {
    caromi::Game* g = h.game();
    if (!g || g->over) {
      state.PauseTiming();
      h.c().menu();
      h.press("practice");
      state.ResumeTiming();
      g = h.game();
    }
    if (!g->moving && h.c().human()) {
      state.PauseTiming();
      h.key("ArrowUp");
      for (int i = 0; i < 15; ++i)
        h.key("ArrowUp");
      h.key(" ");
      state.ResumeTiming();
    }
    const auto t0 = Clock::now();
    h.advance(1000.0 / 60);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMillisecond)->Iterations(1500);

void BM_PlanShot(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  caromi::Game base(caromi::Mode::cpu, level, 99);
  base.shoot(0, 1.0);
  while (base.step()) {
  }
  base.settle();
  std::uint32_t seed = 1;
  for (auto _ : state) {
    caromi::Game g = base.clone();
    caromi::Rng rng(seed++);
    benchmark::DoNotOptimize(caromi::planShot(g, level, rng));
  }
}
BENCHMARK(BM_PlanShot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
