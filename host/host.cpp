#include "host/host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "host/icon.h"
#include "platform/preferences.h"

namespace host {

Host::Host(Window& window, platform::Loop& loop)
    : window_(window), loop_(loop), input_(window.windowScale()) {
  wakeEvent_ = SDL_RegisterEvents(1);
  const Uint32 wake = wakeEvent_;
  // Worker threads wake the interface thread with an event of our own.
  loop_.setWaker([wake] {
    if (wake == Uint32(-1)) return;
    SDL_Event e{};
    e.type = wake;
    SDL_PushEvent(&e);
  });
  reducedMotion_ = platform::readReducedMotion();
  resizeBoard();
}

Host::~Host() {
  loop_.setWaker({});
}

void Host::resizeBoard() {
  const int w = std::max(1, int(std::lround(window_.width() * window_.dpr())));
  const int h = std::max(1, int(std::lround(window_.height() * window_.dpr())));
  // A changed window size replaces the window's pixels, which the board may be.
  board_.reset();
  board_ = std::make_unique<canvas::Canvas>(window_.presenter().board(w, h));
}

void Host::handle(const SDL_Event& e, Interface& ui) {
  if (e.type == SDL_QUIT) {
    ui.closing();
    running_ = false;
    return;
  }
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    window_.refreshSize();
    resizeBoard();
    ui.resize(window_.width(), window_.height(), window_.dpr());
    return;
  }
  // F11 belongs to the window, whatever the interface shows.
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
    if (!e.key.repeat) window_.toggleFullscreen();
    return;
  }
  if (e.type == SDL_KEYUP && e.key.keysym.sym == SDLK_F11) return;
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
    window_.presenter().present(board_->image());
  }
  input_.dispatch(e, ui);
}

void Host::present(const FrameChange& change) {
  if (change.whole) {
    window_.presenter().present(board_->image());
  } else if (!change.boxes.empty()) {
    window_.presenter().present(board_->image(), change.boxes);
  }
}

int Host::run(Interface& ui) {
  using Clock = std::chrono::steady_clock;
  ui.start(*this);
  const auto period = std::chrono::duration<double>(1.0 / window_.refreshRate());
  auto lastFrame = Clock::now();
  while (running_) {
    // Sleep until an event, a timer or (when one is wanted) the next frame.
    int wait = 0;
    if (!loop_.wantsFrame()) {
      const double until = loop_.untilNextTimer().value_or(1000);
      wait = int(std::ceil(std::min(until, 1000.0)));
    }
    SDL_Event e;
    if (wait > 0 ? SDL_WaitEventTimeout(&e, wait) : SDL_PollEvent(&e)) {
      handle(e, ui);
      while (running_ && SDL_PollEvent(&e))
        handle(e, ui);
    }
    if (!running_) break;
    loop_.runPosted();
    loop_.runTimers();
    if (!running_ || !loop_.wantsFrame()) continue;
    // The display's refresh rate paces the frames where vsync does not block
    // (virtual displays, some drivers); with a blocking vsync this never waits.
    std::this_thread::sleep_until(lastFrame + period * 0.95);
    lastFrame = Clock::now();
    loop_.runFrame(loop_.now());
    present(ui.lastChange());
    if (!firstShown_) {
      firstShown_ = true;
      // Decoding and sending the icons would only delay the first frame.
      setWindowIcon(window_.sdl());
      for (auto& task : std::exchange(afterFirstFrame_, {}))
        task();
    }
  }
  return 0;
}

}  // namespace host
