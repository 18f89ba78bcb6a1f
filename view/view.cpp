/*
 * Fits the bordered table into the window and converts between table units and pixels. layout()
 * stores the scale, origin and orientation that the mappings read, so it must run before them and
 * after a resize.
 */
#include "view/view.h"

#include <algorithm>

namespace caromi {
namespace {

// The playing area plus its 78-unit border on every side.
constexpr double FRAMED_W = 2156;
constexpr double FRAMED_H = 1156;
constexpr double BORDER = 78;
// Keeps the transform invertible in a window too small for the table.
constexpr double MIN_SCALE = 1e-3;

}  // namespace

void View::layout(double w, double h, double ratio, double top, double side, double bottom) {
  W = w;
  H = h;
  dpr = ratio;
  // Turns the table only when clearly taller than wide: 1000x1050 stays level, 1000x1100 turns.
  rot = H > 1.08 * W;
  if (!rot) {
    const double fw = W - side - 16;
    const double fh = H - top - bottom - 12;
    s = std::max(MIN_SCALE, std::min(fw / FRAMED_W, fh / FRAMED_H));
    // The origin is the playing area's corner, hence the added border.
    ox = 8 + (fw - FRAMED_W * s) / 2 + BORDER * s;
    oy = top + 4 + (fh - FRAMED_H * s) / 2 + BORDER * s;
  } else {
    const double fw = W - 16;
    // Turned, side and bottom both take room below, so the larger counts.
    const double fh = H - top - std::max(side, bottom) - 12;
    s = std::max(MIN_SCALE, std::min(fw / FRAMED_H, fh / FRAMED_W));
    ox = (W - FRAMED_H * s) / 2 + BORDER * s;
    oy = top + 6 + (fh - FRAMED_W * s) / 2 + BORDER * s;
  }
  table = canvas::Image();
}

canvas::Matrix View::tfMatrix() const {
  const double k = s * dpr;
  // Table x runs down and y runs leftwards, so (0, 0) lands top right. Must agree with toScreen(),
  // which omits dpr.
  if (rot) return {0, k, -k, 0, (ox + 1000 * s) * dpr, oy * dpr};
  return {k, 0, 0, k, ox * dpr, oy * dpr};
}

void View::tf(canvas::Canvas& ctx) const {
  ctx.setTransform(tfMatrix());
}

Vec2 View::toScreen(double x, double y) const {
  if (rot) return {ox + (1000 - y) * s, oy + x * s};
  return {ox + x * s, oy + y * s};
}

// Inverse of toScreen(); MIN_SCALE keeps the divisor above zero.
Vec2 View::toTable(double px, double py) const {
  if (rot) return {(py - oy) / s, 1000 - (px - ox) / s};
  return {(px - ox) / s, (py - oy) / s};
}

// Needs game set beforehand.
Vec2 View::ballScreen(int n) const {
  const Ball& b = game->ball(n);
  return toScreen(b.x, b.y);
}

void View::resetArt() {
  table = canvas::Image();
}

const Theme& View::colors() const {
  return theme ? *theme : THEMES[0];
}

}  // namespace caromi
