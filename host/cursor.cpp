#include "host/cursor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/sdl_image.h"
#include "platform/image.h"
#include "resources/resources.h"

namespace host {

namespace {
constexpr double HAND_SIZE = 24;  // logical pixels
}  // namespace

Cursors::Cursors(double dpr) : dpr_(dpr) {
  arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
}

SDL_Cursor* Cursors::grabbing() {
  if (grabbingTried_) return grabbing_;
  grabbingTried_ = true;
  const int size = static_cast<int>(std::lround(HAND_SIZE * std::max(1.0, dpr_)));
  // Drawn at build time for the common sizes; others are rendered here.
  const res::Bytes drawn = res::find("icons/grabbing-" + std::to_string(size) + ".png");
  const canvas::Image picture =
      !drawn.empty() ? canvas::Image::fromPng(drawn)
                     : canvas::Image::fromSvg(res::find("icons/grabbing.svg"), size, size);
  if (SDL_Surface* hand = toSdlSurface(picture)) {
    // The hot spot is the middle of the palm.
    grabbing_ = SDL_CreateColorCursor(hand, size / 2, size * 9 / 16);
    SDL_FreeSurface(hand);
  }
  return grabbing_;
}

Cursors::~Cursors() {
  if (grabbing_) SDL_FreeCursor(grabbing_);
  if (arrow_) SDL_FreeCursor(arrow_);
}

void Cursors::show(platform::CursorShape shape) {
  SDL_Cursor* hand = shape == platform::CursorShape::Grabbing ? grabbing() : nullptr;
  SDL_Cursor* wanted = hand ? hand : arrow_;
  if (wanted) SDL_SetCursor(wanted);
}

}  // namespace host
