/*
 * Copies an image pixel by pixel into a new SDL surface, giving null for an empty image or a
 * failed allocation.
 */
#include "host/sdl_image.h"

namespace host {

SDL_Surface* toSdlSurface(const canvas::Image& img) {
  if (img.empty()) return nullptr;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, img.width(), img.height(), 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  for (int y = 0; y < img.height(); ++y) {
    // Rows are stepped by pitch, in bytes, because SDL may pad them.
    auto* row =
        reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < img.width(); ++x) {
      const canvas::Rgba8 p = img.pixel(x, y);
      row[x] = Uint32(p.a) << 24 | Uint32(p.r) << 16 | Uint32(p.g) << 8 | Uint32(p.b);
    }
  }
  return surface;
}

}  // namespace host
