#include "host/window.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace host {
namespace {

// SDL2 does not scale on X11: the environment says how large a logical pixel is.
double x11Scale() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return 1;
  const char* text = std::getenv("CAROMI_SCALE");
  if (!text) return 1;
  const double v = std::strtod(text, nullptr);
  return std::isfinite(v) && v >= 0.5 && v <= 4 ? v : 1;
}

// The window system paints this colour itself before the first frame and
// wherever the interface has not drawn yet.
// True when the display server itself paints the window in `c` wherever
// nothing was drawn yet.
bool setSystemBackground(SDL_Window* window, SDL_Color c) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
  XSetWindowBackground(wm.info.x11.display, wm.info.x11.window,
                       (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | c.b);
  XFlush(wm.info.x11.display);
  return true;
#else
  (void)window, (void)c;
  return false;
#endif
}

// Drivers SDL falls back to when no display server answers: they show nothing,
// so a program on them would run unseen and never end.
constexpr std::string_view UNSEEN_DRIVERS[] = {"offscreen", "dummy", "evdev"};

// True when `driver` is one of those named in SDL_VIDEODRIVER (a comma list).
bool askedFor(std::string_view driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  std::string_view rest = asked ? asked : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name.size() == driver.size() &&
        SDL_strncasecmp(name.data(), driver.data(), name.size()) == 0)
      return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

// Empty when SDL's video driver shows windows (or was asked for by name).
std::string unseenDisplay() {
  const char* current = SDL_GetCurrentVideoDriver();
  if (!current) return "no video driver is running";
  const std::string_view driver = current;
  const bool unseen = std::find(std::begin(UNSEEN_DRIVERS), std::end(UNSEEN_DRIVERS), driver) !=
                      std::end(UNSEEN_DRIVERS);
  if (!unseen || askedFor(driver)) return {};
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland))
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return "no display answers at DISPLAY=" + std::string(x11 ? x11 : "") +
         " WAYLAND_DISPLAY=" + std::string(wayland ? wayland : "");
}

}  // namespace

PresentPath choosePresentPath() {
  const char* wanted = std::getenv("CAROMI_PRESENT");
  if (wanted && std::strcmp(wanted, "renderer") == 0) return PresentPath::renderer;
  if (wanted && std::strcmp(wanted, "surface") == 0) return PresentPath::surface;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0 ? PresentPath::surface : PresentPath::renderer;
}

RendererPresenter::RendererPresenter(SDL_Renderer* renderer, SDL_Color background)
    : renderer_(renderer), background_(background) {}

RendererPresenter::~RendererPresenter() {
  if (texture_) SDL_DestroyTexture(texture_);
}

std::string RendererPresenter::name() const {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  return std::string("renderer ") + (info.name ? info.name : "?");
}

void RendererPresenter::clear() {
  SDL_SetRenderDrawColor(renderer_, background_.r, background_.g, background_.b, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
}

bool RendererPresenter::present(const canvas::Image& board) {
  if (board.empty()) return false;
  if (!texture_ || textureW_ != board.width() || textureH_ != board.height()) {
    if (texture_) SDL_DestroyTexture(texture_);
    // Cairo's ARGB32 is SDL's ARGB8888: same word layout, native byte order.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 board.width(), board.height());
    if (!texture_) return false;
    // The board is opaque: no blending on the way to the window.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureW_ = board.width();
    textureH_ = board.height();
  }
  if (SDL_UpdateTexture(texture_, nullptr, board.pixels(), board.stride()) != 0) return false;
  SDL_SetRenderDrawColor(renderer_, background_.r, background_.g, background_.b, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  return true;
}

namespace {

// Window pixels Cairo can paint in place: 32 bits, blue in the low byte.
bool paintable(const SDL_Surface* s) {
  return s && (s->format->format == SDL_PIXELFORMAT_RGB888 ||
               s->format->format == SDL_PIXELFORMAT_ARGB8888);
}

bool sameSize(SDL_Window* window, const canvas::Image& board) {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window, &w, &h);
  return w == board.width() && h == board.height();
}

}  // namespace

SurfacePresenter::SurfacePresenter(SDL_Window* window, SDL_Color background)
    : window_(window), background_(background) {}

canvas::Image SurfacePresenter::board(int w, int h) {
  // Asking again after a resize replaces the window's pixels (and frees the old).
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!paintable(s) || s->w != w || s->h != h) return canvas::Image(w, h);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, background_.r, background_.g, background_.b));
  return canvas::Image::over(static_cast<std::uint8_t*>(s->pixels), w, h, s->pitch);
}

bool SurfacePresenter::present(const canvas::Image& board) {
  if (board.empty()) return false;
  const std::uint8_t* pixels = board.pixels();  // finishes Cairo's drawing
  SDL_Surface* s = nullptr;
  if (sameSize(window_, board)) {
    // Only while the size holds may the window's pixels be asked for: a board
    // painted in them stays valid until the host replaces it.
    s = SDL_GetWindowSurface(window_);
  }
  if (!s) return false;
  if (s->pixels != pixels) {
    // A board of its own (the window's pixels have another format): one conversion.
    if (SDL_ConvertPixels(board.width(), board.height(), SDL_PIXELFORMAT_ARGB8888, pixels,
                          board.stride(), s->format->format, s->pixels, s->pitch) != 0)
      return false;
  }
  return SDL_UpdateWindowSurface(window_) == 0;
}

bool SurfacePresenter::present(const canvas::Image& board, const std::vector<PixelBox>& boxes) {
  if (board.empty()) return false;
  const std::uint8_t* pixels = board.pixels();  // finishes Cairo's drawing
  SDL_Surface* s = sameSize(window_, board) ? SDL_GetWindowSurface(window_) : nullptr;
  // A board of its own is converted whole: only the window's pixels show in part.
  if (!s || s->pixels != pixels) return present(board);
  std::vector<SDL_Rect> rects;
  rects.reserve(boxes.size());
  for (const PixelBox& b : boxes) {
    const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
    const int x1 = std::min(s->w, b.x + b.w), y1 = std::min(s->h, b.y + b.h);
    if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  if (rects.empty()) return true;
  return SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size())) == 0;
}

void SurfacePresenter::clear() {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, background_.r, background_.g, background_.b));
  SDL_UpdateWindowSurface(window_);
}

bool Window::makePresenter(PresentPath path, SDL_Color background, std::string& error) {
  if (path == PresentPath::surface && SDL_GetWindowSurface(window_)) {
    presenter_ = std::make_unique<SurfacePresenter>(window_, background);
    return true;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  }
  presenter_ = std::make_unique<RendererPresenter>(renderer_, background);
  return true;
}

std::unique_ptr<Window> Window::open(const WindowSpec& wanted, std::string& error) {
  error = unseenDisplay();
  if (!error.empty()) return nullptr;
  const PresentPath path = choosePresentPath();
  // SDL would otherwise back the window surface with an OpenGL texture.
  if (path == PresentPath::surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  std::unique_ptr<Window> w(new Window());
  w->windowScale_ = x11Scale();
  const int pw = int(std::lround(wanted.width * w->windowScale_));
  const int ph = int(std::lround(wanted.height * w->windowScale_));
  w->window_ =
      SDL_CreateWindow(wanted.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pw, ph,
                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    error = SDL_GetError();
    return nullptr;
  }
  if (!w->makePresenter(path, wanted.background, error)) return nullptr;
  // Only now: making the renderer can recreate the X11 window and lose the hint.
  SDL_SetWindowMinimumSize(w->window_, int(std::lround(wanted.minWidth * w->windowScale_)),
                           int(std::lround(wanted.minHeight * w->windowScale_)));
  // The background shows from the first moment the window is on screen: the
  // display server paints it, or the window is filled with it. (Filling the
  // window surface would cost the first frame a whole picture's copy.)
  const bool serverPaints =
      setSystemBackground(w->window_, wanted.background) && path == PresentPath::surface;
  if (!serverPaints) w->presenter_->clear();
  SDL_ShowWindow(w->window_);
  SDL_RaiseWindow(w->window_);
  if (!serverPaints) w->presenter_->clear();
  w->refreshSize();
  return w;
}

Window::~Window() {
  presenter_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void Window::refreshSize() {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetWindowSizeInPixels(window_, &dw, &dh);
  width_ = std::max(1.0, w / windowScale_);
  height_ = std::max(1.0, h / windowScale_);
  const double ratio = dw > 0 ? dw / width_ : 1;
  dpr_ = std::clamp(ratio, 1.0 / 4, 2.0);
}

int Window::refreshRate() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

bool Window::toggleFullscreen() {
  const Uint32 mode = fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
  return SDL_SetWindowFullscreen(window_, mode) == 0;
}

bool Window::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

}  // namespace host
