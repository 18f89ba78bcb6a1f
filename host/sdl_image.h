// Our images as SDL surfaces.
#pragma once

#include <SDL.h>

#include "platform/image.h"

namespace host {

// A new ARGB surface with the image's straight (not premultiplied) colours,
// as SDL wants them for icons and cursors; null when SDL cannot make one.
// The caller frees it.
SDL_Surface* toSdlSurface(const canvas::Image& img);

}  // namespace host
