// Runs the interface in the window: events, the loop's posted tasks and
// timers, and display frames presented from the board surface.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/window.h"
#include "platform/canvas.h"
#include "platform/input.h"
#include "platform/loop.h"
#include "platform/sdl_input.h"

namespace host {

class Host;

// What the last display frame changed on the board.
struct FrameChange {
  bool whole = true;            // all of it, or not known
  std::vector<PixelBox> boxes;  // otherwise only these (none: nothing)
};

// The program's interface: what the window carries.
class Interface : public platform::Events {
 public:
  // Called once, with the window up and the board surface sized.
  virtual void start(Host& host) = 0;
  // What the last display frame changed, so that only that is shown anew.
  virtual FrameChange lastChange() const { return {}; }
};

class Host {
 public:
  Host(Window& window, platform::Loop& loop);
  ~Host();

  // Until the window is closed or quit() is called; the exit status.
  int run(Interface& ui);
  void quit() { running_ = false; }
  // Work that would only delay the first frame runs once it is shown.
  void afterFirstFrame(std::function<void()> task) { afterFirstFrame_.push_back(std::move(task)); }

  platform::Loop& loop() { return loop_; }
  Window& window() { return window_; }
  // The board surface, (width × dpr) × (height × dpr) device pixels; replaced
  // on resize, so fetch it per frame.
  canvas::Canvas& board() { return *board_; }
  bool reducedMotion() const { return reducedMotion_; }

 private:
  void resizeBoard();
  void present(const FrameChange& change);
  void handle(const SDL_Event& e, Interface& ui);

  Window& window_;
  platform::Loop& loop_;
  std::unique_ptr<canvas::Canvas> board_;
  platform::SdlInput input_;
  Uint32 wakeEvent_;
  bool running_ = true;
  bool reducedMotion_ = false;
  bool firstShown_ = false;
  std::vector<std::function<void()>> afterFirstFrame_;
};

}  // namespace host
