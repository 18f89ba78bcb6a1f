// Turns SDL's events into the interface's events.
#pragma once

#include <SDL.h>

#include <set>

#include "platform/input.h"

namespace platform {

class SdlInput {
 public:
  // `pixelsPerLogical` converts window coordinates to logical pixels (X11
  // reports window pixels; other systems already report logical ones).
  explicit SdlInput(double pixelsPerLogical = 1);

  // Delivers `e` to `out`; window-size changes are left to the host.
  void dispatch(const SDL_Event& e, Events& out);
  // Cancels every pressed pointer, e.g. when the window loses focus.
  void cancelAll(Events& out);

 private:
  void pointer(Events& out, PointerEvent e);

  double scale_;
  std::set<std::int64_t> down_;
  bool hidden_ = false;
};

// The web's name of a key.
std::string keyName(SDL_Keycode code, bool shift);

}  // namespace platform
