// Painting a laid-out element tree into a layer's image.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/canvas.h"
#include "ui/element.h"

typedef struct _cairo cairo_t;

namespace ui {

// Fills a paint request's w x h surface (logical pixels; the canvas is scaled).
using RequestPainter =
    std::function<void(const PaintRequest& r, canvas::Canvas& ctx, double w, double h)>;

// Blurred shadows and gradient fills, which cost far more to make than to copy.
class ImageCache {
 public:
  explicit ImageCache(size_t capacity = 64) : capacity_(capacity) {}
  // The image for `key`, made by `make` when missing.
  const canvas::Image& get(const std::string& key, const std::function<canvas::Image()>& make);
  size_t size() const { return images_.size(); }
  size_t pixels() const;  // of every kept picture

 private:
  size_t capacity_;
  std::list<std::string> order_;
  std::unordered_map<std::string, canvas::Image> images_;
};

struct PaintContext {
  canvas::Canvas& canvas;  // over the layer's image; its cairo context is drawn on
  double dpr = 1;
  double now = 0;
  bool reducedMotion = false;
  const RequestPainter* requests = nullptr;
  ImageCache* images = nullptr;
  const Element* focused = nullptr;
  const Element* ring = nullptr;  // the focused element, when a key moved the focus
  bool running = false;           // set when something will move after this frame
  // Device-space box of everything painted.
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
};

// Whether the element paints anything itself, apart from its children.
bool paintsOwnPixels(const Element& e);
// Where the element's own painting may reach, in its logical pixels: its
// bounds, and for text what may stand out of the box (a line longer than the
// box, glyphs' overhang, text shadows).
Rect inkBounds(const Element& e);
// Share of a text's size by which its glyphs may reach past its line box.
constexpr double TEXT_OVERHANG_EM = 0.5;

void paintTree(Element& e, PaintContext& ctx);

// The pose of an element's animations at `now` (and whether they still run),
// stamping the start of animations added since the last frame.
Sample currentPose(Element& e, double now, bool reducedMotion);

}  // namespace ui
