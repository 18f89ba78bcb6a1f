// Pictures drawn from SVG when the program is built must look as the SVG
// renderer draws them at that size, so the program can use either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/image.h"
#include "resources/resources.h"

namespace {

TEST(Embedded, PicturesDrawnAtBuildMatchTheirSvg) {
  struct Case {
    const char* png;
    const char* svg;
    int w, h;
  };
  for (const Case& c : {Case{"icons/grabbing-24.png", "icons/grabbing.svg", 24, 24},
                        Case{"icons/grabbing-48.png", "icons/grabbing.svg", 48, 48},
                        Case{"icons/caromi-64.png", "icons/caromi.svg", 64, 64}}) {
    const canvas::Image drawn = canvas::Image::fromPng(res::find(c.png));
    const canvas::Image svg = canvas::Image::fromSvg(res::find(c.svg), c.w, c.h);
    ASSERT_FALSE(drawn.empty()) << c.png;
    ASSERT_EQ(drawn.width(), c.w) << c.png;
    ASSERT_EQ(drawn.height(), c.h) << c.png;
    ASSERT_FALSE(svg.empty()) << c.svg;
    int worst = 0, opaque = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const canvas::Rgba8 a = drawn.pixel(x, y), b = svg.pixel(x, y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                          std::abs(a.a - b.a)});
        opaque += a.a > 200;
      }
    EXPECT_LE(worst, 2) << c.png;
    EXPECT_GT(opaque, c.w * c.h / 10) << c.png << " holds a picture";
  }
}

}  // namespace
