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

// A black picture's blur works on its alpha alone; it must give what the
// blur of every channel gives. A blue picture with the same alpha (blue equal
// to alpha) goes the way of every channel: its alpha is the reference.
TEST(Blur, OfABlackPictureIsTheBlurOfEveryChannel) {
  auto picture = [](double blue) {
    canvas::Image img(97, 61);
    cairo_t* t = cairo_create(img.surface());
    cairo_set_source_rgba(t, 0, 0, blue, 0.8);
    cairo_rectangle(t, 5, 3, 20, 9);  // near no edge: the blur reaches them
    cairo_arc(t, 80, 45, 10, 0, 2 * M_PI);
    cairo_fill(t);
    cairo_set_source_rgba(t, 0, 0, blue, 0.3);
    cairo_rectangle(t, 40.5, 20.25, 3, 17);
    cairo_fill(t);
    cairo_destroy(t);
    return img;
  };
  for (double sigma : {0.6, 2.0, 7.5, 30.0}) {
    canvas::Image black = picture(0), blue = picture(1);
    blurSurface(black.surface(), sigma);
    blurSurface(blue.surface(), sigma);
    int off = 0, shown = 0;
    for (int y = 0; y < black.height(); ++y)
      for (int x = 0; x < black.width(); ++x) {
        const canvas::Rgba8 k = black.pixel(x, y), b = blue.pixel(x, y);
        off += k.a != b.a || k.r != 0 || k.g != 0 || k.b != 0;
        shown += k.a > 0;
      }
    EXPECT_EQ(off, 0) << "sigma " << sigma;
    EXPECT_GT(shown, 500) << "sigma " << sigma;  // the shapes cover about 560 pixels
  }
}

}  // namespace
}  // namespace ui
