// Opening the shop on its busiest tab (the Seasons tab: every season's looks)
// at a device pixel ratio of 2 in a 1100 x 800 window: the panel built, laid
// out, every tile painted and the frame drawn. "cold" paints every tile
// afresh; "warm" is a later opening, when the tiles are copied; "first" is
// the first opening in a fresh window, which also makes the panel's shadows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "meta/meta.h"
#include "meta/panels.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace {

using namespace caromi;

constexpr double DPR = 2;

struct Shop {
  std::filesystem::path dir;
  Store store;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  platform::Loop loop{[] { return 0.0; }};
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  canvas::Canvas target{canvas::Image(int(1100 * DPR), int(800 * DPR))};

  static std::filesystem::path freshDir() {
    char tmpl[] = "/tmp/caromi-panels-bench-XXXXXX";
    return mkdtemp(tmpl);
  }
  Shop() : dir(freshDir()), store(Store::open(dir)) {
    stack.resize(1100, 800, DPR);
    MetaEnv env;
    env.loop = &loop;
    env.now = fixedClock(*parseDateKey("2027-01-20") + std::chrono::hours(12));
    meta = std::make_unique<Meta>(std::move(env));
    panels = std::make_unique<MetaPanels>(*meta);
    meta->attach(store, stack);
    meta->init({.game = "caromi",
                .title = "caromi",
                .version = "0.3.0",
                .slots = GAME_SLOTS,
                .side = nullptr});
  }
  ~Shop() {
    panels.reset();
    meta.reset();
    std::filesystem::remove_all(dir);
  }
  int open() {
    meta->close();
    meta->showShop("season");
    stack.render(target);
    int tiles = 0;
    auto walk = [&](auto&& self, const ui::Element& e) -> void {
      if (!e.request().kind.empty()) ++tiles;
      for (const auto& c : e.children())
        self(self, *c);
    };
    walk(walk, stack.layer(META_PANEL_LAYER)->root());
    return tiles;
  }
};

void BM_ShopSeasonsTabCold(benchmark::State& state) {
  Shop s;
  s.open();  // fonts and shadows are made once
  int tiles = 0, painted = 0, runs = 0;
  for (auto _ : state) {
    s.panels->forgetPaintedTiles();
    const int before = s.panels->tilesPainted();
    tiles = s.open();
    painted += s.panels->tilesPainted() - before;
    ++runs;
  }
  state.counters["tiles"] = tiles;
  // Each tile of the panel painted exactly once per opening: equal to tiles.
  state.counters["painted_per_open"] = double(painted) / std::max(1, runs);
}
BENCHMARK(BM_ShopSeasonsTabCold)->Unit(benchmark::kMillisecond);

void BM_ShopSeasonsTabWarm(benchmark::State& state) {
  Shop s;
  s.open();
  const int before = s.panels->tilesPainted();
  int tiles = 0;
  for (auto _ : state)
    tiles = s.open();
  state.counters["tiles"] = tiles;
  state.counters["painted"] = s.panels->tilesPainted() - before;
}
BENCHMARK(BM_ShopSeasonsTabWarm)->Unit(benchmark::kMillisecond);

void BM_ShopSeasonsTabFirst(benchmark::State& state) {
  Shop{}.open();  // fonts are loaded once per process
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Shop>();
    state.ResumeTiming();
    s->open();
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShopSeasonsTabFirst)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
