#include "ui/effects.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ui {

namespace {

// One running-sum box pass over `n` pixels `step` words apart, all four channels.
void boxPass(std::uint32_t* line, int n, int step, int r, std::vector<std::uint32_t>& tmp) {
  tmp.resize(n);
  for (int i = 0; i < n; ++i)
    tmp[i] = line[i * step];
  const int window = 2 * r + 1;
  std::uint32_t sum[4] = {0, 0, 0, 0};
  auto add = [&](int i, int sign) {
    const std::uint32_t p = tmp[std::clamp(i, 0, n - 1)];  // edges repeat
    for (int c = 0; c < 4; ++c)
      sum[c] += sign * ((p >> (8 * c)) & 0xFF);
  };
  for (int i = -r; i <= r; ++i)
    add(i, 1);
  for (int i = 0; i < n; ++i) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((sum[c] + window / 2) / window) << (8 * c);
    line[i * step] = out;
    add(i + r + 1, 1);
    add(i - r, -1);
  }
}

}  // namespace

void blurSurface(cairo_surface_t* s, double sigma) {
  if (sigma < 0.35) return;
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  if (!data) return;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s) / 4;
  // Three box passes of this radius have about the wanted spread.
  const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  std::vector<std::uint32_t> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      boxPass(data + y * stride, w, 1, r, tmp);
    for (int x = 0; x < w; ++x)
      boxPass(data + x, h, stride, r, tmp);
  }
  cairo_surface_mark_dirty(s);
}

void filterSurface(cairo_surface_t* s, double saturation, double brightness) {
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  if (!data) return;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const double k = saturation;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      if (a == 0) continue;
      double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Premultiplied channels stay premultiplied under a linear mix.
      const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      r = (grey + (r - grey) * k) * brightness;
      g = (grey + (g - grey) * k) * brightness;
      b = (grey + (b - grey) * k) * brightness;
      auto clampTo = [a](double v) { return std::uint32_t(std::clamp(v + 0.5, 0.0, double(a))); };
      row[x] = (a << 24) | (clampTo(r) << 16) | (clampTo(g) << 8) | clampTo(b);
    }
  }
  cairo_surface_mark_dirty(s);
}

void setFillSource(cairo_t* cr, const Fill& fill, double x, double y, double w, double h,
                   double alpha) {
  if (fill.kind == Fill::Kind::None || fill.stops.empty()) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    return;
  }
  if (fill.kind == Fill::Kind::Solid) {
    const Color c = fill.stops[0].color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
    return;
  }
  cairo_pattern_t* p = nullptr;
  if (fill.kind == Fill::Kind::Linear) {
    // CSS: the line through the centre at the angle, long enough that the
    // corners fall on the first and last stops.
    const double a = fill.angle * std::numbers::pi / 180;
    const double dx = std::sin(a), dy = -std::cos(a);
    const double half = (std::abs(w * dx) + std::abs(h * dy)) / 2;
    const double cx = x + w / 2, cy = y + h / 2;
    p = cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
  } else {
    const double cx = x + w * fill.cx, cy = y + h * fill.cy;
    // Farthest corner, as CSS's default radial size.
    const double fx = std::max(fill.cx, 1 - fill.cx) * w, fy = std::max(fill.cy, 1 - fill.cy) * h;
    p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(1e-3, std::hypot(fx, fy)));
  }
  for (const Stop& s : fill.stops) {
    cairo_pattern_add_color_stop_rgba(p, std::clamp(s.offset, 0.0, 1.0), s.color.r, s.color.g,
                                      s.color.b, s.color.a * alpha);
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double pi = std::numbers::pi;
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

}  // namespace ui
