// The one window, its renderer and the present path of the board surface.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/image.h"

namespace host {

struct WindowSpec {
  std::string title = "caromi";
  int width = 1100, height = 800;  // content, logical pixels
  int minWidth = 360, minHeight = 520;
  SDL_Color background{0x13, 0x18, 0x24, 0xff};
};

// Brings the board surface to the window.
// A box of the board, in device pixels.
struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // An image for a board of w × h device pixels: the window's own pixels where
  // the path allows it, so that presenting copies nothing.
  virtual canvas::Image board(int w, int h) = 0;
  // False when the frame cannot be shown; it is then skipped.
  virtual bool present(const canvas::Image& board) = 0;
  // Shows only `boxes` of the board, the rest of the window keeping what it
  // showed; where a path cannot, the whole board.
  virtual bool present(const canvas::Image& board, const std::vector<PixelBox>& boxes) {
    (void)boxes;
    return present(board);
  }
  // Shows the background colour alone.
  virtual void clear() = 0;
  virtual std::string name() const = 0;
};

// A streaming texture in the surface's own pixel format, copied each frame
// and drawn by SDL's renderer (OpenGL where there is one).
class RendererPresenter : public Presenter {
 public:
  RendererPresenter(SDL_Renderer* renderer, SDL_Color background);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  canvas::Image board(int w, int h) override { return canvas::Image(w, h); }
  bool present(const canvas::Image& board) override;
  void clear() override;
  std::string name() const override;

 private:
  SDL_Renderer* renderer_;
  SDL_Color background_;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
};

// The window system's own pixel buffer (shared memory on X11), painted in
// place by Cairo: no texture, no graphics stack, and presenting is one
// request to the display server.
class SurfacePresenter : public Presenter {
 public:
  SurfacePresenter(SDL_Window* window, SDL_Color background);

  canvas::Image board(int w, int h) override;
  bool present(const canvas::Image& board) override;
  bool present(const canvas::Image& board, const std::vector<PixelBox>& boxes) override;
  void clear() override;
  std::string name() const override { return "window surface"; }

 private:
  SDL_Window* window_;
  SDL_Color background_;
};

enum class PresentPath { surface, renderer };

// CAROMI_PRESENT=surface|renderer when set; otherwise the window surface where
// the video driver keeps one of its own (X11), since every pixel is painted on
// the CPU and a renderer would only add a copy and a graphics stack.
PresentPath choosePresentPath();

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
  bool makePresenter(PresentPath path, SDL_Color background, std::string& error);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  double width_ = 0, height_ = 0, dpr_ = 1, windowScale_ = 1;
  bool vsync_ = false;
};

}  // namespace host
