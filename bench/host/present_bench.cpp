// The present paths (board surface -> streaming texture -> renderer, and the
// window's own pixels painted in place) and text
// drawn every frame, direct through Pango and from cached sprites.
// Runs on the display in DISPLAY, else on SDL's dummy driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <numbers>

#include "host/window.h"
#include "platform/canvas.h"
#include "platform/text_sprites.h"

namespace {

void paintBoard(canvas::Image& board) {
  const int w = board.width(), h = board.height();
  canvas::Canvas ctx(board);
  auto g = canvas::Gradient::radial(w / 2.0, h / 2.0, 10, w / 2.0, h / 2.0, w * 0.6);
  g.addColorStop(0, "#2a9d5c").addColorStop(1, "#131824");
  ctx.setFillStyle(g);
  ctx.fillRect(0, 0, w, h);
}

void presentLoop(benchmark::State& state, host::Presenter& presenter, canvas::Image& board) {
  state.SetLabel(std::string(SDL_GetCurrentVideoDriver()) + "/" + presenter.name());
  paintBoard(board);
  for (auto _ : state) {
    board.pixels()[0] ^= 1;  // a changed surface, as after a frame's drawing
    if (!presenter.present(board)) state.SkipWithError("present failed");
  }
}

// SDL's renderer (OpenGL where it loads): a streaming texture, copied each frame.
void presentRenderer(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SDL_Window* window = SDL_CreateWindow("caromi bench", 0, 0, w, h, SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    state.SkipWithError(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    return;
  }
  {
    host::RendererPresenter presenter(renderer, SDL_Color{0x13, 0x18, 0x24, 0xff});
    canvas::Image board = presenter.board(w, h);
    presentLoop(state, presenter, board);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}
BENCHMARK(presentRenderer)->Args({1100, 800})->Args({2200, 1600})->Unit(benchmark::kMillisecond);

// The window's own pixels (X11 shared memory), painted in place; `Own` gives
// the board pixels of its own, converted into the window's on each present.
template <bool Own>
void presentSurface(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("caromi bench", 0, 0, w, h, SDL_WINDOW_SHOWN);
  if (!window || !SDL_GetWindowSurface(window)) {
    state.SkipWithError(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    return;
  }
  {
    host::SurfacePresenter presenter(window, SDL_Color{0x13, 0x18, 0x24, 0xff});
    canvas::Image board = Own ? canvas::Image(w, h) : presenter.board(w, h);
    presentLoop(state, presenter, board);
  }
  SDL_DestroyWindow(window);
}
BENCHMARK(presentSurface<false>)
    ->Name("presentSurface/inPlace")
    ->Args({1100, 800})
    ->Args({2200, 1600})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(presentSurface<true>)
    ->Name("presentSurface/copied")
    ->Args({1100, 800})
    ->Args({2200, 1600})
    ->Unit(benchmark::kMillisecond);

// Sixteen turned ball numbers, the angle changing every frame as balls roll
// (Cairo's glyph cache keys on the angle, so a fixed angle would flatter Pango).
template <bool Cached>
void rotatedNumbers(benchmark::State& state) {
  canvas::Image board(2200, 1600);
  canvas::Canvas ctx(board);
  canvas::TextSprites sprites;
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int n = 1; n <= 16; ++n) {
      ctx.save();
      ctx.translate(100.0 + n * 120, 800);
      ctx.rotate(-std::numbers::pi / 2 + frame * 0.013 + n * 0.1);
      const std::string text = std::to_string(n);
      if (Cached) {
        sprites.fillText(ctx, text, 0, 0, "700 29px Fredoka, sans-serif", "#15161b",
                         canvas::TextAlign::Center, canvas::TextBaseline::Middle);
      } else {
        ctx.setFont("700 29px Fredoka, sans-serif");
        ctx.setFillStyle("#15161b");
        ctx.setTextAlign(canvas::TextAlign::Center);
        ctx.setTextBaseline(canvas::TextBaseline::Middle);
        ctx.fillText(text, 0, 0);
      }
      ctx.restore();
    }
  }
}
BENCHMARK(rotatedNumbers<false>)->Name("rotatedNumbers/pango")->Unit(benchmark::kMillisecond);
BENCHMARK(rotatedNumbers<true>)->Name("rotatedNumbers/sprites")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
