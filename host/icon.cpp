/*
 * Decodes the embedded PNG icons and hands them to the window system. SDL gets one picture, the
 * 64-pixel one; on X11 the window's icon property is then replaced with every size that decodes.
 * The X11 step comes last so that its fuller list is the one that stays.
 */
#include "host/icon.h"

#include <SDL_syswm.h>

#include <string>
#include <vector>

#include "host/sdl_image.h"
#include "platform/image.h"
#include "resources/resources.h"

namespace host {
namespace {

canvas::Image iconImage(int size) {
  return canvas::Image::fromPng(res::find("icons/caromi-" + std::to_string(size) + ".png"));
}

#if defined(SDL_VIDEO_DRIVER_X11)
// _NET_WM_ICON: width, height and non-premultiplied ARGB pixels, one per long.
void setX11Icons(SDL_Window* window) {
  SDL_SysWMinfo wm;
  // SDL checks this version before filling the struct, so it must be set first.
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
  std::vector<long> data;
  for (int size : res::ICON_SIZES) {
    const canvas::Image img = iconImage(size);
    if (img.empty()) continue;
    data.push_back(img.width());
    data.push_back(img.height());
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const canvas::Rgba8 p = img.pixel(x, y);
        // Alpha is widened before the shift, as 255 << 24 would overflow an int. Opaque red
        // becomes 0xFFFF0000.
        data.push_back(long((unsigned long)p.a << 24 | p.r << 16 | p.g << 8 | p.b));
      }
    }
  }
  if (data.empty()) return;
  Display* display = wm.info.x11.display;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  // Format 32 means an array of long to Xlib, even where long has 64 bits.
  XChangeProperty(display, wm.info.x11.window, icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  XFlush(display);
}
#endif

}  // namespace

void setWindowIcon(SDL_Window* window) {
  if (SDL_Surface* surface = toSdlSurface(iconImage(64))) {
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  setX11Icons(window);
#endif
}

}  // namespace host
