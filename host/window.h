// The one window, its renderer and the present path of the board surface.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/image.h"

namespace host {

struct WindowSpec {
  std::string title = "caromi";
  int width = 1100, height = 800;  // content, logical pixels
  int minWidth = 360, minHeight = 520;
  SDL_Color background{0x13, 0x18, 0x24, 0xff};
};

// Copies the board surface to the window: a streaming texture in the
// surface's own pixel format, so the copy needs no conversion.
class Presenter {
 public:
  Presenter(SDL_Renderer* renderer, SDL_Color background);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // False when the texture cannot be made or filled; the frame is then skipped.
  bool present(const canvas::Image& board);
  // Shows the background colour alone.
  void clear();

 private:
  SDL_Renderer* renderer_;
  SDL_Color background_;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
};

class Window {
 public:
  // Nothing, with `error` set, when the window or its renderer cannot be made.
  // SDL's video subsystem must be up.
  static std::unique_ptr<Window> open(const WindowSpec& wanted, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Reads the sizes again after the window changed size.
  void refreshSize();
  double width() const { return width_; }    // logical pixels
  double height() const { return height_; }  // logical pixels
  // Device pixels per logical pixel, at most 2.
  double dpr() const { return dpr_; }
  // Window coordinates per logical pixel: CAROMI_SCALE on X11, else 1.
  double windowScale() const { return windowScale_; }
  // Frames per second the display refreshes at (60 when not reported).
  int refreshRate() const;
  bool vsync() const { return vsync_; }

  // Full screen on the window's display (the desktop's mode, no mode switch)
  // and back; false when the window system refused.
  bool toggleFullscreen();
  bool fullscreen() const;

  Presenter& presenter() { return *presenter_; }
  SDL_Window* sdl() const { return window_; }

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  double width_ = 0, height_ = 0, dpr_ = 1, windowScale_ = 1;
  bool vsync_ = false;
};

}  // namespace host
