// Shadows of large boxes are kept as a blur of the box with its middle cut
// down and painted stretched; the picture must be the one a blur of the whole
// box gives.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/effects.h"

namespace ui {
namespace {

canvas::Image blurredWhole(const ShadowShape& s, const Color& c, double sigma, double dpr) {
  canvas::Image out(int(std::ceil((s.w + 2 * s.pad) * dpr)),
                    int(std::ceil((s.h + 2 * s.pad) * dpr)));
  cairo_t* t = cairo_create(out.surface());
  cairo_scale(t, dpr, dpr);
  roundedPath(t, s.pad, s.pad, s.w, s.h, s.radius);
  cairo_set_source_rgba(t, c.r, c.g, c.b, c.a);
  cairo_fill(t);
  cairo_destroy(t);
  blurSurface(out.surface(), sigma);
  return out;
}

TEST(Shadow, PutTogetherAsTheWholeBlurGivesIt) {
  struct Case {
    ShadowShape shape;
    double blur, dpr;
    bool cut;
  };
  const Color c{0.02, 0.03, 0.07, 0.6};
  for (const Case& k : {
           Case{{.w = 620, .h = 776, .radius = 22, .pad = 91}, 60, 2, true},  // a panel at dpr 2
           Case{{.w = 300.5, .h = 41.25, .radius = 14, .pad = 19}, 12, 1, true},  // wide and flat
           Case{{.w = 57.3, .h = 380.7, .radius = 0, .pad = 10},
                6,
                1.5,
                true},                                                      // tall, square corners
           Case{{.w = 40, .h = 30, .radius = 10, .pad = 13}, 8, 1, false},  // too small to cut
       }) {
    const double sigma = k.blur / 2 * k.dpr;
    const canvas::Image want = blurredWhole(k.shape, c, sigma, k.dpr);
    const canvas::Image kept = shadowImage(k.shape, c, sigma, k.dpr);
    canvas::Image got(want.width(), want.height());
    cairo_t* t = cairo_create(got.surface());
    cairo_scale(t, k.dpr, k.dpr);  // painted in logical pixels, as a layer is
    paintShadow(t, kept, k.shape, sigma, k.dpr, 0, 0);
    cairo_destroy(t);
    // What is kept is small where a side is long: its ends and one middle line.
    EXPECT_EQ(kept.width() * kept.height() < want.width() * want.height(), k.cut) << k.shape.w;
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    int off = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        off += !(got.pixel(x, y) == want.pixel(x, y));
    EXPECT_EQ(off, 0) << k.shape.w << " x " << k.shape.h << " at " << k.dpr;
    EXPECT_GT(want.pixel(want.width() / 2, want.height() / 2).a, 0);
  }
}

}  // namespace
}  // namespace ui
