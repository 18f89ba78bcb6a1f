// The full-screen menu at 1100 x 800: laid out and painted from scratch, a
// frame in which nothing changed, a hover change, and opening a modal.
#include <benchmark/benchmark.h>

#include "ui/sample.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace {

using namespace ui;

struct Menu {
  Stylesheet sheet = houseStyle();
  Stack stack{sheet};
  Layer& layer;
  canvas::Canvas target{canvas::Image(1100, 800)};
  Menu() : layer(stack.add({"screen", 10, false, true, false, "", false})) {
    stack.resize(1100, 800, 1);
    layer.root().setStyle(Style().background(
        linear(180, {Stop("rgba(8,14,26,0.35)", 0), Stop("rgba(5,8,16,0.86)", 0.6)})));
    layer.setContent(sampleMenu(true));
    stack.render(target);  // text layouts and shadows are made once
  }
};

// Text and style changes: everything is laid out and painted again into
// the layer's cache (the copy to the window is BM_MenuUnchangedFrame).
void BM_MenuLayoutAndPaint(benchmark::State& state) {
  Menu m;
  int n = 0;
  for (auto _ : state) {
    m.layer.root().changed();
    m.stack.advance(++n * 16.0);
    m.stack.prepare();
  }
  state.counters["paints"] = m.layer.paints();
}
BENCHMARK(BM_MenuLayoutAndPaint)->Unit(benchmark::kMillisecond);

// A freshly built menu shown in a frame, as when the screen opens: new
// elements and texts, laid out, painted and copied to the window.
void BM_MenuBuildLayoutPaint(benchmark::State& state) {
  Menu m;
  int n = 0;
  for (auto _ : state) {
    m.layer.setContent(sampleMenu(n % 2 == 0));
    m.stack.advance(++n * 16.0);
    m.stack.render(m.target);
  }
}
BENCHMARK(BM_MenuBuildLayoutPaint)->Unit(benchmark::kMillisecond);

// Nothing changed: the cached layer is copied.
void BM_MenuUnchangedFrame(benchmark::State& state) {
  Menu m;
  const int before = m.layer.paints();
  int n = 0;
  for (auto _ : state) {
    m.stack.advance(++n * 16.0);
    m.stack.render(m.target);
  }
  if (m.layer.paints() != before) state.SkipWithError("the layer was painted again");
}
BENCHMARK(BM_MenuUnchangedFrame)->Unit(benchmark::kMillisecond);

// Opening a modal over the menu: the blur of what lies under it, once.
void BM_ModalBackdrop(benchmark::State& state) {
  Menu m;
  Layer& modal = m.stack.add({"modal", 30, false, false, false, "", false});
  modal.setBackdrop(4, color("rgba(8,11,19,0.72)"));
  modal.setContent(box(""));
  for (auto _ : state) {
    modal.refreshBackdrop();
    m.stack.render(m.target);
  }
}
BENCHMARK(BM_ModalBackdrop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
