#include "view/fast_gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <cairo.h>

namespace caromi {
namespace {

constexpr int LUT_SIZE = 1024;
// Pixels in one band of rows: a quarter of a megabyte, which stays in cache.
constexpr int BAND_PIXELS = 65536;

std::uint32_t premultiplied(const canvas::Color& c) {
  auto channel = [&](double v) { return std::uint32_t(std::lround(v * c.a * 255)); };
  const std::uint32_t a = std::uint32_t(std::lround(c.a * 255));
  return a << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Colours along the gradient, interpolated between stops without
// premultiplication and padded beyond the first and last stop.
std::array<std::uint32_t, LUT_SIZE> colorTable(const std::vector<canvas::ColorStop>& stops) {
  std::array<std::uint32_t, LUT_SIZE> lut{};
  for (int i = 0; i < LUT_SIZE; ++i) {
    const double t = double(i) / (LUT_SIZE - 1);
    std::size_t k = 0;
    while (k + 1 < stops.size() && stops[k + 1].offset <= t)
      ++k;
    const canvas::ColorStop& lo = stops[k];
    canvas::Color c = lo.color;
    if (t > lo.offset && k + 1 < stops.size()) {
      const canvas::ColorStop& hi = stops[k + 1];
      const double f = (t - lo.offset) / (hi.offset - lo.offset);
      c = {lo.color.r + (hi.color.r - lo.color.r) * f, lo.color.g + (hi.color.g - lo.color.g) * f,
           lo.color.b + (hi.color.b - lo.color.b) * f, lo.color.a + (hi.color.a - lo.color.a) * f};
    } else if (t < lo.offset) {
      c = stops.front().color;
    }
    lut[std::size_t(i)] = premultiplied(c);
  }
  return lut;
}

// Colours of a concentric gradient along device rows, in single precision
// (a colour table of 1024 entries needs no more).
struct Sampler {
  float ia, ib, r0, scale;
  const std::array<std::uint32_t, LUT_SIZE>& lut;

  // Table indices first, in a loop the compiler turns into vector code, then
  // the colours looked up.
  void fillRow(std::uint32_t* out, int n, float u, float v) const {
    constexpr int CHUNK = 256;
    int index[CHUNK];
    for (int start = 0; start < n; start += CHUNK) {
      const int count = std::min(CHUNK, n - start);
      for (int i = 0; i < count; ++i) {
        const float k = float(start + i);
        const float pu = u + ia * k, pv = v + ib * k;
        const float t = (std::sqrt(pu * pu + pv * pv) - r0) * scale + 0.5f;
        index[i] = int(std::min(std::max(t, 0.0f), float(LUT_SIZE - 1)));
      }
      for (int i = 0; i < count; ++i)
        out[start + i] = lut[std::size_t(index[i])];
    }
  }
};

}  // namespace

void fillRadialRect(canvas::Canvas& ctx, double x, double y, double w, double h,
                    const canvas::Gradient& g) {
  const canvas::Matrix m = ctx.getTransform();
  const double det = m.a * m.d - m.b * m.c;
  const bool concentric = g.kind == canvas::Gradient::Kind::Radial && g.x0 == g.x1 &&
                          g.y0 == g.y1 && g.r0 >= 0 && g.r1 > g.r0 && !g.stops.empty();
  if (!concentric || det == 0 || !std::isfinite(det) || w <= 0 || h <= 0) {
    ctx.save();
    ctx.setFillStyle(g);
    ctx.fillRect(x, y, w, h);
    ctx.restore();
    return;
  }

  // Device-pixel bounds of the rectangle.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto [u, v] : {std::pair{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}) {
    const double px = m.a * u + m.c * v + m.e, py = m.b * u + m.d * v + m.f;
    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
  const int left = std::max(0, int(std::floor(x0))), top = std::max(0, int(std::floor(y0)));
  const int right = std::min(ctx.width(), int(std::ceil(x1)));
  const int bottom = std::min(ctx.height(), int(std::ceil(y1)));
  if (right <= left || bottom <= top) return;

  const auto lut = colorTable(g.stops);
  // Device to user space.
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  const double ie = -(ia * m.e + ic * m.f), iff = -(ib * m.e + id * m.f);
  const Sampler sampler{.ia = float(ia),
                        .ib = float(ib),
                        .r0 = float(g.r0),
                        .scale = float((LUT_SIZE - 1) / (g.r1 - g.r0)),
                        .lut = lut};
  auto rowStart = [&](int row, float& u, float& v) {
    const double py = top + row + 0.5;
    u = float(ia * (left + 0.5) + ic * py + ie - g.x0);
    v = float(ib * (left + 0.5) + id * py + iff - g.y0);
  };

  // Painted in bands of rows through one small picture, so no picture the
  // size of the rectangle is ever made; the rectangle's own edges still come
  // from the canvas, antialiased.
  const int width = right - left;
  const int bandRows = std::clamp(BAND_PIXELS / width, 1, bottom - top);
  canvas::Image band(width, bandRows);
  if (band.empty()) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.resetTransform();
  const int stride = band.stride();
  for (int first = top; first < bottom; first += bandRows) {
    const int rows = std::min(bandRows, bottom - first);
    cairo_surface_flush(band.surface());
    std::uint8_t* base = band.pixels();
    for (int row = 0; row < rows; ++row) {
      auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(row) * stride);
      float u, v;
      rowStart(first + row - top, u, v);
      sampler.fillRow(out, width, u, v);
    }
    cairo_surface_mark_dirty(band.surface());
    ctx.drawImage(band, 0, 0, width, rows, left, first, width, rows);
  }
  ctx.restore();
}

}  // namespace caromi
