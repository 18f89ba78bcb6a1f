// Opening the shop on its busiest tab (the Seasons tab: every season's looks)
// at a device pixel ratio of 2 in a 1100 x 800 window: the panel built, laid
// out, every tile painted and the frame drawn. "cold" paints every tile
// afresh; "warm" is a later opening, when the tiles are copied; "first" is
// the first opening in a fresh window, which also makes the panel's shadows.
// BM_FirstOpening: every panel (and every tab of the shop) opened first in a
// fresh window (the fonts loaded), at device pixel ratios 1 and 2, after the
// window's first frame; wall and processor time.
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
  explicit Shop(double dpr = DPR) : Shop(dpr, 0) {}
  std::filesystem::path dir;
  Store store;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  platform::Loop loop{[] { return 0.0; }};
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  canvas::Canvas target;

  static std::filesystem::path freshDir() {
    char tmpl[] = "/tmp/caromi-panels-bench-XXXXXX";
    return mkdtemp(tmpl);
  }
  Shop(double dpr, int)
      : dir(freshDir()),
        store(Store::open(dir)),
        target(canvas::Image(int(1100 * dpr), int(800 * dpr))) {
    stack.resize(1100, 800, dpr);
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

// The panels by index: the daily gift, the season, then the shop's tabs.
constexpr const char* PANELS[] = {"daily",       "season",  "shop:looks",
                                  "shop:season", "shop:fx", "shop:key"};

void openPanel(Shop& s, const std::string& panel) {
  if (panel.rfind("shop:", 0) == 0) {
    s.meta->showShop(panel.substr(5));
  } else {
    s.meta->open(panel);
  }
  s.stack.render(s.target);
}

void BM_FirstOpening(benchmark::State& state) {
  const std::string panel = PANELS[state.range(0)];
  const double dpr = double(state.range(1));
  {
    Shop warm(dpr);  // fonts are loaded once per process
    openPanel(warm, panel);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Shop>(dpr);
    s->stack.render(s->target);  // the window's frame before the click
    state.ResumeTiming();
    openPanel(*s, panel);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetLabel(panel + " dpr " + std::to_string(state.range(1)));
}
BENCHMARK(BM_FirstOpening)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
