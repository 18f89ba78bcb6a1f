// One board frame while aiming at a mid-game position, and the background
// repaint that follows a resize or a theme change.
#include <benchmark/benchmark.h>

#include <cmath>

#include "view/view.h"

namespace {

using caromi::Game;

// After the break has come to rest, with a few balls given speed so that
// their trails are drawn too.
Game midGame() {
  Game game(caromi::Mode::cpu, 0, 7);
  game.shoot(0.02, 1, 0);
  while (game.step()) {
  }
  game.settle();
  int fast = 0;
  for (caromi::Ball& b : game.balls) {
    if (b.on && b.n != 0 && fast < 3) {
      b.vx = 1200.0 + 900 * fast;
      b.vy = -700.0 * fast;
      ++fast;
    }
  }
  game.moving = false;
  return game;
}

caromi::View aimingView(const Game& game, double dpr) {
  caromi::View view;
  view.layout(1100, 800, dpr, 64, 104);
  view.theme = caromi::THEMES[0];
  view.game = &game;
  const caromi::Ball& cue = game.cue();
  for (const caromi::Ball& b : game.balls) {
    if (b.on && b.n != 0) {
      view.aim = std::atan2(b.y - cue.y, b.x - cue.x);
      break;
    }
  }
  view.power = 0.4;
  view.showAim = true;
  view.guide = true;
  return view;
}

void frame(benchmark::State& state) {
  const double dpr = double(state.range(0));
  const Game game = midGame();
  caromi::View view = aimingView(game, dpr);
  canvas::Image board(int(1100 * dpr), int(800 * dpr));
  canvas::Canvas ctx(board);
  view.render(ctx);  // background and sprites, made once
  for (auto _ : state) {
    view.step(1.0 / 60);
    view.render(ctx);
  }
}
BENCHMARK(frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void background(benchmark::State& state) {
  const double dpr = double(state.range(0));
  caromi::View view;
  view.layout(1100, 800, dpr, 64, 104);
  view.theme = caromi::THEMES[0];
  for (auto _ : state) {
    view.resetArt();
    view.drawTable();
  }
}
BENCHMARK(background)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
