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

// The same break through the fast path the planner uses.
static void BM_BreakRunToRest(benchmark::State& state) {
  const Game racked(Mode::cpu, 0, 1);
  for (auto _ : state) {
    Game g = racked.clone();
    g.shoot(0, 1, 0);
    benchmark::DoNotOptimize(g.runToRest(20000));
  }
}
BENCHMARK(BM_BreakRunToRest)->Unit(benchmark::kMicrosecond);

// A mid-game shot: the cue ball sent across an open table after the break.
static void BM_MidGameShotToRest(benchmark::State& state) {
  Game broken(Mode::cpu, 0, 1);
  broken.shoot(0, 1, 0);
  broken.runToRest(20000);
  broken.settle();
  for (auto _ : state) {
    Game g = broken.clone();
    g.shoot(2.4, 0.6, 0);
    benchmark::DoNotOptimize(g.runToRest(20000));
  }
}
BENCHMARK(BM_MidGameShotToRest)->Unit(benchmark::kMicrosecond);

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
