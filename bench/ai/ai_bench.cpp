// The computer's decision time on real mid-game positions, with p50 and p99
// over the whole set as counters. A thousand positions, so that the p99 rests
// on the ten slowest rather than on two or three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ai/planner.h"

using namespace caromi;

namespace {

constexpr std::size_t POSITIONS = 1000;

// Positions met in Medium-against-Medium games after the break, at rest and
// not over: the positions the computer really plans from.
const std::vector<Game>& positions() {
  static const std::vector<Game> list = [] {
    std::vector<Game> out;
    Rng master(20261216);
    while (out.size() < POSITIONS) {
      Game g(Mode::cpu, 1, static_cast<std::uint32_t>(master.next() * 4294967296.0));
      g.players[0].cpu = true;
      for (int shots = 0; !g.over && shots < 200; ++shots) {
        if (g.broke) out.push_back(g.clone());
        Rng rng(static_cast<std::uint32_t>(master.integer(0, 999999999)));
        Game planning = g.clone();
        ShotPlan plan = planShot(planning, 1, rng);
        if (plan.place) g.place(plan.place->x, plan.place->y);
        g.shoot(plan.angle, plan.power, plan.spin);
        while (g.step())
          g.ev.clear();
        g.settle();
        g.ev.clear();
      }
    }
    return out;
  }();
  return list;
}

// Each position is planned three times and its fastest time counts: the work
// is the same every time, so the slower ones only show other processes
// getting in the way. The p99 of the single first runs is kept too.
void planAll(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const auto& list = positions();
  std::vector<double> fastest, first;
  std::size_t next = 0;
  for (auto _ : state) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
      Game g = list[next % list.size()].clone();
      Rng rng(static_cast<std::uint32_t>(next * 7919 + 1));
      auto start = std::chrono::steady_clock::now();
      ShotPlan plan = planShot(g, level, rng);
      auto took = std::chrono::steady_clock::now() - start;
      benchmark::DoNotOptimize(plan);
      const double ms = std::chrono::duration<double, std::milli>(took).count();
      if (run == 0) first.push_back(ms);
      best = run == 0 ? ms : std::min(best, ms);
    }
    fastest.push_back(best);
    ++next;
  }
  auto at = [](std::vector<double> ms, double q) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(fastest, 0.5);
  state.counters["p99_ms"] = at(fastest, 0.99);
  state.counters["max_ms"] = at(fastest, 1.0);
  state.counters["p99_single_ms"] = at(first, 0.99);
  state.counters["positions"] = static_cast<double>(std::min(fastest.size(), list.size()));
}

}  // namespace

// Every position at least once per level.
BENCHMARK(planAll)->Arg(0)->Arg(1)->Arg(2)->Iterations(POSITIONS)->Unit(benchmark::kMillisecond);
