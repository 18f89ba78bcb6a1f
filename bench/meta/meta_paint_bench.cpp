// The seasonal overlay's frame (goal: at most 0.3 ms), its sprite set-up,
// the window frame in which only the overlay moved, and tile painting at
// twice the device ratio.
#include <benchmark/benchmark.h>

#include "meta/fx_view.h"
#include "meta/motif.h"
#include "ui/theme.h"

namespace caromi {
namespace {

const Palette WINTER{.base = "#2f6fb0",
                     .deep = "#16305e",
                     .light = "#e8f4ff",
                     .accent = "#9fd8ff",
                     .glow = "#cfe9ff"};

constexpr double FRAME_MS = 1000.0 / 60;

struct Sized {
  double w, h;
};
Sized sizeOf(const benchmark::State& state) {
  return {double(state.range(0)), double(state.range(1))};
}

// One overlay frame: clearing what the last frame drew and one sprite per particle.
void BM_FxFrame(benchmark::State& state) {
  const Sized s = sizeOf(state);
  double now = 0;
  FxLayer fx({.now = [&now] { return now; }, .reduce = false, .seed = 1});
  fx.size(s.w, s.h);
  fx.set("snow", WINTER);
  for (auto _ : state) {
    now += FRAME_MS;
    fx.frame(now);
  }
  state.counters["particles"] = double(fx.particles().size());
}
BENCHMARK(BM_FxFrame)->Args({1100, 800})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// `set`: the sprites of a kind painted afresh and the particles spawned.
void BM_FxSet(benchmark::State& state) {
  const char* kinds[] = {"snow", "bats", "confetti"};
  const char* kind = kinds[state.range(0)];
  FxLayer fx({.now = [] { return 0.0; }, .reduce = false, .seed = 1});
  fx.size(1100, 800);
  for (auto _ : state)
    fx.set(kind, WINTER);
  state.SetLabel(kind);
  state.counters["sprites"] = double(fx.sprites().size());
}
BENCHMARK(BM_FxSet)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A window frame in which only the overlay moved: its frame, then the kept
// frame restored and the overlay copied where the particles were and are.
void BM_WindowFrameOverlayOnly(benchmark::State& state) {
  const Sized s = sizeOf(state);
  const double dpr = double(state.range(2));
  double now = 0;
  const ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack(sheet);
  stack.resize(s.w, s.h, dpr);
  FxLayer fx({.now = [&now] { return now; }, .reduce = false, .seed = 1});
  fx.size(s.w, s.h);
  addFxLayer(stack, fx);
  fx.set("snow", WINTER);
  canvas::Canvas board(canvas::Image(int(s.w * dpr), int(s.h * dpr)));
  board.setFillStyle("#0d5c3a");
  board.fillRect(0, 0, board.width(), board.height());
  stack.advance(now += FRAME_MS);
  stack.render(board, true);
  for (auto _ : state) {
    stack.advance(now += FRAME_MS);
    if (!stack.recompose(board)) state.SkipWithError("a whole frame was needed");
  }
}
BENCHMARK(BM_WindowFrameOverlayOnly)
    ->Args({1100, 800, 1})
    ->Args({1100, 800, 2})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

// One tile as the panels paint them, at twice the device ratio.
void BM_TileAtRatio2(benchmark::State& state) {
  const double side = double(state.range(0));
  for (auto _ : state) {
    canvas::Image img(int(side * 2), int(side * 2));
    canvas::Canvas ctx(img);
    ctx.scale(2, 2);
    paintTile(ctx, side, side, WINTER, "lantern", "deluxe");
    benchmark::DoNotOptimize(img.surface());
  }
}
BENCHMARK(BM_TileAtRatio2)->Arg(44)->Arg(88)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace caromi

BENCHMARK_MAIN();
