// Pictures compared with reviewed images. CAROMI_UPDATE_GOLDEN=1 writes the
// images afresh instead; a failing picture is left in the test's temporary
// folder for a look.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image.h"

namespace caromi::testing {

inline canvas::Image readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return canvas::Image::fromPng(bytes);
}

// Largest channel difference of two pixels.
inline int pixelDifference(const canvas::Rgba8& a, const canvas::Rgba8& b) {
  return std::max(
      {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// Smoothing may differ slightly between library builds: a few pixels may
// stray, the picture as a whole may not.
inline void expectGolden(const canvas::Image& picture, const std::string& name) {
  const std::string path = std::string(CAROMI_GOLDEN_DIR) + "/" + name + ".png";
  if (std::getenv("CAROMI_UPDATE_GOLDEN")) {
    ASSERT_TRUE(picture.writePng(path));
    return;
  }
  const canvas::Image want = readPng(path);
  ASSERT_FALSE(want.empty()) << path;
  ASSERT_EQ(want.width(), picture.width());
  ASSERT_EQ(want.height(), picture.height());
  long stray = 0;
  double total = 0;
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      const int d = pixelDifference(want.pixel(x, y), picture.pixel(x, y));
      total += d;
      if (d > 16) ++stray;
    }
  }
  const double pixels = double(want.width()) * want.height();
  const bool ok = stray <= pixels * 0.002 && total / pixels <= 0.5;
  if (!ok) picture.writePng(::testing::TempDir() + name + ".actual.png");
  EXPECT_TRUE(ok) << name << ": " << stray << " stray pixels, mean difference " << total / pixels;
}

}  // namespace caromi::testing
