// The mouse pointer's shapes.
#pragma once

#include <SDL.h>

#include "platform/input.h"

namespace host {

// The system arrow, and a closed hand of our own drawn for the display's
// pixel ratio, made the first time it is shown (drawing it loads the SVG
// renderer, which start-up need not wait for). A shape that cannot be made
// falls back to the arrow.
class Cursors {
 public:
  explicit Cursors(double dpr);
  ~Cursors();
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  void show(platform::CursorShape shape);

 private:
  SDL_Cursor* grabbing();

  double dpr_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* grabbing_ = nullptr;
  bool grabbingTried_ = false;
};

}  // namespace host
