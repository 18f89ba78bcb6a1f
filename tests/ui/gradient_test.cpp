// Gradient boxes are painted from kept pictures; a square box with a vertical
// or horizontal gradient keeps a single column or row of it. Either way the
// pixels must be those of filling the box with the gradient directly.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

#include "ui/build.h"
#include "ui/paint.h"
#include "ui/stack.h"

namespace ui {
namespace {

canvas::Image painted(Element& e, double dpr, ImageCache* images, int w, int h) {
  canvas::Canvas canvas{canvas::Image(w, h)};
  cairo_t* cr = canvas.cairo();
  cairo_save(cr);
  cairo_scale(cr, dpr, dpr);
  PaintContext pc{canvas, dpr, 0, false, nullptr, images, nullptr};
  paintTree(e, pc);
  cairo_restore(cr);
  cairo_surface_flush(canvas.image().surface());
  return canvas.image();
}

int largestDifference(const canvas::Image& a, const canvas::Image& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const canvas::Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                       std::abs(p.a - q.a)});
    }
  return most;
}

TEST(Gradient, KeptPicturesPaintWhatAFillGives) {
  struct Case {
    double angle, radius, dpr;
    size_t keptPixels;  // of the one picture kept for the box, 300 x 200 logical
  };
  for (const Case& k : {
           Case{180, 0, 1, 200},         // vertical: one column
           Case{0, 0, 2, 400},           // vertical, upwards, dpr 2
           Case{90, 0, 1.5, 450},        // horizontal: one row
           Case{270, 0, 1, 300},         // horizontal, leftwards
           Case{180, 12, 1, 300 * 200},  // rounded corners: the whole box
           Case{45, 0, 2, 600 * 400},    // slanted: the whole box
       }) {
    Stylesheet sheet;
    Stack stack{sheet};
    Layer& layer = stack.add({.name = "screen", .order = 10});
    stack.resize(400, 300, k.dpr);
    Element* e = layer.setContent(box("").style(Style().size(300, 200).radius(k.radius).background(
        linear(k.angle, {Stop("rgba(8,14,26,0.35)", 0), Stop("#ffe48a", 0.4),
                         Stop("rgba(5,8,16,0.86)", 1)}))));
    stack.update();
    const int w = int(400 * k.dpr), h = int(300 * k.dpr);
    ImageCache images;
    const canvas::Image kept = painted(*e, k.dpr, &images, w, h);
    const canvas::Image direct = painted(*e, k.dpr, nullptr, w, h);
    EXPECT_LE(largestDifference(kept, direct), 1) << k.angle << " at dpr " << k.dpr;
    ASSERT_EQ(images.size(), 1u);
    const canvas::Image again = painted(*e, k.dpr, &images, w, h);  // from the kept picture
    EXPECT_EQ(largestDifference(again, kept), 0);
    EXPECT_EQ(images.pixels(), k.keptPixels) << k.angle;
  }
}

}  // namespace
}  // namespace ui
