#include "ui/effects.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace ui {

namespace {

// Running-sum box blurs with the edge pixels repeated outward.
struct Box {
  int r, window;
  std::uint64_t mul;  // fixed-point 1 / window
  explicit Box(int radius)
      : r(radius), window(2 * radius + 1), mul((std::uint64_t(1) << 32) / std::uint64_t(window)) {}
  std::uint32_t pack(const std::uint32_t* sum) const {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= std::uint32_t((sum[c] * mul + (std::uint64_t(1) << 31)) >> 32) << (8 * c);
    return out;
  }
};

inline void addPixel(std::uint32_t* sum, std::uint32_t p) {
  sum[0] += p & 0xFF;
  sum[1] += (p >> 8) & 0xFF;
  sum[2] += (p >> 16) & 0xFF;
  sum[3] += p >> 24;
}

inline void subPixel(std::uint32_t* sum, std::uint32_t p) {
  sum[0] -= p & 0xFF;
  sum[1] -= (p >> 8) & 0xFF;
  sum[2] -= (p >> 16) & 0xFF;
  sum[3] -= p >> 24;
}

void blurRows(std::uint32_t* data, int w, int h, int stride, const Box& box,
              std::vector<std::uint32_t>& line) {
  line.resize(w);
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = data + y * stride;
    std::copy(row, row + w, line.begin());
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = -box.r; i <= box.r; ++i)
      addPixel(sum, line[std::clamp(i, 0, w - 1)]);
    for (int x = 0; x < w; ++x) {
      row[x] = box.pack(sum);
      addPixel(sum, line[std::min(x + box.r + 1, w - 1)]);
      subPixel(sum, line[std::max(x - box.r, 0)]);
    }
  }
}

// Columns a row at a time, so memory is read in order.
void blurColumns(std::uint32_t* data, int w, int h, int stride, const Box& box,
                 std::vector<std::uint32_t>& copy, std::vector<std::uint32_t>& sums) {
  copy.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    std::copy(data + y * stride, data + y * stride + w, copy.begin() + size_t(y) * w);
  sums.assign(size_t(w) * 4, 0);
  auto rowOf = [&](int y) { return copy.data() + size_t(std::clamp(y, 0, h - 1)) * w; };
  for (int i = -box.r; i <= box.r; ++i) {
    const std::uint32_t* src = rowOf(i);
    for (int x = 0; x < w; ++x)
      addPixel(&sums[size_t(x) * 4], src[x]);
  }
  for (int y = 0; y < h; ++y) {
    std::uint32_t* out = data + y * stride;
    const std::uint32_t* in = rowOf(y + box.r + 1);
    const std::uint32_t* gone = rowOf(y - box.r);
    for (int x = 0; x < w; ++x) {
      std::uint32_t* sum = &sums[size_t(x) * 4];
      out[x] = box.pack(sum);
      addPixel(sum, in[x]);
      subPixel(sum, gone[x]);
    }
  }
}

// The same blur on one channel (a shadow's alpha, its colour black), within
// the box that can hold anything but zeros: a row or column of zeros blurs
// to zeros, so only the box, grown by the reach of each pass, is worked on.
struct Plane {
  std::vector<std::uint8_t> v;
  int w = 0, h = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // outside it every value is 0
};

void planeRows(Plane& p, const Box& box, std::vector<std::uint8_t>& line) {
  const int w = p.w;
  line.resize(std::size_t(w));
  for (int y = p.y0; y < p.y1; ++y) {
    std::uint8_t* row = p.v.data() + std::size_t(y) * w;
    std::copy(row, row + w, line.begin());
    std::uint64_t sum = 0;
    for (int i = -box.r; i <= box.r; ++i)
      sum += line[std::size_t(std::clamp(i, 0, w - 1))];
    for (int x = 0; x < w; ++x) {
      row[x] = std::uint8_t((sum * box.mul + (std::uint64_t(1) << 31)) >> 32);
      sum += line[std::size_t(std::min(x + box.r + 1, w - 1))];
      sum -= line[std::size_t(std::max(x - box.r, 0))];
    }
  }
  p.x0 = std::max(0, p.x0 - box.r);
  p.x1 = std::min(w, p.x1 + box.r);
}

void planeColumns(Plane& p, const Box& box, std::vector<std::uint8_t>& copy,
                  std::vector<std::uint64_t>& sums) {
  const int w = p.w, h = p.h, x0 = p.x0, x1 = p.x1;
  copy = p.v;
  sums.assign(std::size_t(w), 0);
  auto rowOf = [&](int y) { return copy.data() + std::size_t(std::clamp(y, 0, h - 1)) * w; };
  for (int i = -box.r; i <= box.r; ++i) {
    const std::uint8_t* src = rowOf(i);
    for (int x = x0; x < x1; ++x)
      sums[std::size_t(x)] += src[x];
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = p.v.data() + std::size_t(y) * w;
    const std::uint8_t* in = rowOf(y + box.r + 1);
    const std::uint8_t* gone = rowOf(y - box.r);
    for (int x = x0; x < x1; ++x) {
      std::uint64_t& sum = sums[std::size_t(x)];
      out[x] = std::uint8_t((sum * box.mul + (std::uint64_t(1) << 31)) >> 32);
      sum += in[x];
      sum -= gone[x];
    }
  }
  p.y0 = std::max(0, p.y0 - box.r);
  p.y1 = std::min(h, p.y1 + box.r);
}

// The alpha of an image whose colour channels are all zero, or nothing.
std::optional<Plane> alphaOnly(const std::uint32_t* data, int w, int h, int stride) {
  Plane p;
  p.w = w;
  p.h = h;
  p.v.resize(std::size_t(w) * h);
  p.x0 = w, p.y0 = h;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = data + std::size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t px = row[x];
      if (px & 0x00FFFFFFu) return std::nullopt;
      const std::uint32_t a = px >> 24;
      p.v[std::size_t(y) * w + x] = std::uint8_t(a);
      if (a) {
        p.x0 = std::min(p.x0, x), p.x1 = std::max(p.x1, x + 1);
        p.y0 = std::min(p.y0, y), p.y1 = std::max(p.y1, y + 1);
      }
    }
  }
  if (p.x1 <= p.x0) p.x0 = p.y0 = p.x1 = p.y1 = 0;
  return p;
}

// Blurs weaker than this leave an image as it is.
constexpr double MIN_SIGMA = 0.35;
constexpr int BOX_PASSES = 3;

// Three box passes of this radius have about the wanted spread.
int boxRadius(double sigma) {
  return std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

}  // namespace

int blurReach(double sigma) {
  return sigma < MIN_SIGMA ? 0 : BOX_PASSES * boxRadius(sigma);
}

void blurSurface(cairo_surface_t* s, double sigma) {
  if (sigma < MIN_SIGMA) return;
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  if (!data) return;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s) / 4;
  if (w <= 0 || h <= 0) return;
  const Box box(boxRadius(sigma));
  std::vector<std::uint32_t> line, copy, sums;
  if (std::optional<Plane> alpha = alphaOnly(data, w, h, stride)) {
    // Black (a shadow's usual colour): three channels stay zero, so only
    // the alpha is blurred, with the same sums and the same rounding.
    std::vector<std::uint8_t> planeLine, planeCopy;
    std::vector<std::uint64_t> columnSums;
    for (int pass = 0; pass < BOX_PASSES; ++pass) {
      planeRows(*alpha, box, planeLine);
      planeColumns(*alpha, box, planeCopy, columnSums);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        data[std::size_t(y) * stride + x] = std::uint32_t(alpha->v[std::size_t(y) * w + x]) << 24;
    cairo_surface_mark_dirty(s);
    return;
  }
  for (int pass = 0; pass < BOX_PASSES; ++pass) {
    blurRows(data, w, h, stride, box, line);
    blurColumns(data, w, h, stride, box, copy, sums);
  }
  cairo_surface_mark_dirty(s);
}

namespace {

// How many device pixels at each end of a shadow's picture differ from the
// rows or columns in the middle, which are all alike; the middle starts there.
int shadowEnd(const ShadowShape& s, int reach, double dpr) {
  return int(std::ceil((s.pad + s.radius) * dpr)) + reach + 2;
}

// The middle of a picture of `big` pixels is made of one pixel line when the
// ends leave more than that: how many pixels the narrow picture leaves out.
int shadowCut(int big, int end) {
  return std::max(0, big - (2 * end + 1));
}

// How a shadow's picture of w x h device pixels is cut: `end` pixels at each
// end of an axis stay, the middle shrinks to one pixel line by `cutX`, `cutY`.
struct ShadowCut {
  int w, h, end, cutX, cutY;
};

ShadowCut shadowCutOf(const ShadowShape& s, double sigma, double dpr) {
  ShadowCut c{};
  c.w = int(std::ceil((s.w + 2 * s.pad) * dpr));
  c.h = int(std::ceil((s.h + 2 * s.pad) * dpr));
  c.end = shadowEnd(s, blurReach(sigma), dpr);
  c.cutX = shadowCut(c.w, c.end);
  c.cutY = shadowCut(c.h, c.end);
  return c;
}

// Runs of one axis: where they go in the whole picture and where they come
// from in the narrow one.
struct Run {
  int to, length, from, fromLength;
};

std::vector<Run> runsOf(int whole, int end, int cut) {
  if (cut == 0) return {{0, whole, 0, whole}};
  return {{0, end, 0, end}, {end, whole - 2 * end, end, 1}, {whole - end, end, end + 1, end}};
}

}  // namespace

// A long shadow blurred whole costs much and holds little: its middle rows
// and columns are all alike. So the shape is blurred with its middle cut down
// to one pixel line (by whole device pixels, so the ends come out the same),
// and that narrow picture is what is kept and painted, stretched.
canvas::Image shadowImage(const ShadowShape& s, const Color& color, double sigma, double dpr) {
  const ShadowCut c = shadowCutOf(s, sigma, dpr);
  canvas::Image narrow(c.w - c.cutX, c.h - c.cutY);
  if (narrow.empty()) return narrow;
  cairo_t* t = cairo_create(narrow.surface());
  cairo_scale(t, dpr, dpr);
  roundedPath(t, s.pad, s.pad, s.w - c.cutX / dpr, s.h - c.cutY / dpr, s.radius);
  cairo_set_source_rgba(t, color.r, color.g, color.b, color.a);
  cairo_fill(t);
  cairo_destroy(t);
  blurSurface(narrow.surface(), sigma);
  return narrow;
}

void paintShadow(cairo_t* cr, const canvas::Image& narrow, const ShadowShape& s, double sigma,
                 double dpr, double x, double y) {
  if (narrow.empty()) return;
  const ShadowCut c = shadowCutOf(s, sigma, dpr);
  if (narrow.width() != c.w - c.cutX || narrow.height() != c.h - c.cutY) return;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, 1 / dpr, 1 / dpr);
  for (const Run& across : runsOf(c.w, c.end, c.cutX)) {
    for (const Run& down : runsOf(c.h, c.end, c.cutY)) {
      if (across.length <= 0 || down.length <= 0) continue;
      // A piece of its own, padded at its edges: a stretched line stays one colour.
      cairo_surface_t* piece = cairo_surface_create_for_rectangle(
          narrow.surface(), across.from, down.from, across.fromLength, down.fromLength);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(piece);
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, double(across.fromLength) / across.length,
                              double(down.fromLength) / down.length);
      cairo_matrix_translate(&m, -across.to, -down.to);
      cairo_pattern_set_matrix(p, &m);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, p);
      cairo_rectangle(cr, across.to, down.to, across.length, down.length);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
      cairo_surface_destroy(piece);
    }
  }
  cairo_restore(cr);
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
