// Simulation cost: one step during a break, and a whole break to rest.
#include <benchmark/benchmark.h>

#include "core/game.h"

using caromi::Game;
using caromi::Mode;

static void BM_BreakToRest(benchmark::State& state) {
  const Game racked(Mode::cpu, 0, 1);
  long steps = 0;
  for (auto _ : state) {
    Game g = racked.clone();
    g.shoot(0, 1, 0);
    while (g.step())
      ++steps;
    benchmark::DoNotOptimize(g.balls);
  }
  state.counters["steps/break"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BreakToRest)->Unit(benchmark::kMicrosecond);

// Each iteration steps one break from the same start; time per step is the
// iteration time divided by the step count.
static void BM_StepDuringBreak(benchmark::State& state) {
  const Game racked(Mode::cpu, 0, 1);
  Game g = racked.clone();
  g.shoot(0, 1, 0);
  for (auto _ : state) {
    if (!g.step()) {
      state.PauseTiming();
      g = racked.clone();
      g.shoot(0, 1, 0);
      state.ResumeTiming();
    }
    // Events are consumed every frame in the game; keep the lists small here too.
    if (g.ev.hits.size() > 64) g.ev.clear();
  }
}
BENCHMARK(BM_StepDuringBreak)->Unit(benchmark::kNanosecond);

static void BM_CloneGame(benchmark::State& state) {
  const Game racked(Mode::cpu, 0, 1);
  for (auto _ : state) {
    Game g = racked.clone();
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_CloneGame);
