// The computer's decision time on real mid-game positions, with p50 and p99
// over the whole set as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ai/planner.h"

using namespace caromi;

namespace {

// Positions met in Medium-against-Medium games after the break, at rest and
// not over: the positions the computer really plans from.
const std::vector<Game>& positions() {
  static const std::vector<Game> list = [] {
    std::vector<Game> out;
    Rng master(20261216);
    while (out.size() < 240) {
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

void planAll(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const auto& list = positions();
  std::vector<double> ms;
  std::size_t next = 0;
  for (auto _ : state) {
    Game g = list[next % list.size()].clone();
    Rng rng(static_cast<std::uint32_t>(next * 7919 + 1));
    auto start = std::chrono::steady_clock::now();
    ShotPlan plan = planShot(g, level, rng);
    auto took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(plan);
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    ++next;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["positions"] = static_cast<double>(std::min(ms.size(), list.size()));
}

}  // namespace

// Every position at least once per level.
BENCHMARK(planAll)->Arg(0)->Arg(1)->Arg(2)->Iterations(240)->Unit(benchmark::kMillisecond);
