// Turns SDL's events into the interface's events.
#pragma once

#include <SDL.h>

#include <map>
#include <set>

#include "platform/input.h"

namespace platform {

class SdlInput {
 public:
  // `pixelsPerLogical` converts window coordinates to logical pixels (X11
  // reports window pixels; other systems already report logical ones).
  explicit SdlInput(double pixelsPerLogical = 1);
  ~SdlInput();
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  // Delivers `e` to `out`; window-size changes are left to the host.
  void dispatch(const SDL_Event& e, Events& out);
  // Cancels every pressed pointer, e.g. when the window loses focus.
  void cancelAll(Events& out);

 private:
  void pointer(Events& out, PointerEvent e);
  // Game controllers: opened when SDL reports them, closed when unplugged.
  void controllerAdded(int deviceIndex, Events& out);
  void controllerRemoved(SDL_JoystickID id, Events& out);
  std::map<SDL_JoystickID, SDL_GameController*> pads_;

  double scale_;
  std::set<std::int64_t> down_;
  bool hidden_ = false;
};

// SDL's controller buttons and axes as the interface names them.
PadButton padButton(Uint8 sdlButton);
// A stick's or trigger's SDL value (-32768 … 32767) from -1 to 1 (0 to 1 for triggers).
double padValue(Sint16 sdlValue);

// The web's name of a key.
std::string keyName(SDL_Keycode code, bool shift);

}  // namespace platform
