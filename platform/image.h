// Offscreen images: 32-bit premultiplied ARGB in native byte order, the
// format the board surface is presented in without conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace canvas {

// One pixel, 0..255, not premultiplied.
struct Rgba8 {
  int r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

// Shared like a canvas image: copies refer to the same pixels.
class Image {
 public:
  Image() = default;
  // A transparent image; sizes below 1 give an empty image.
  Image(int width, int height);

  // Draws into pixels owned elsewhere (ARGB32 layout, `stride` bytes a row),
  // which must outlive every copy of the image; empty on failure.
  static Image over(std::uint8_t* pixels, int width, int height, int stride);
  // Decodes a PNG; empty on failure.
  static Image fromPng(std::span<const std::uint8_t> bytes);
  // Renders an SVG document scaled into width x height; empty on failure.
  static Image fromSvg(std::span<const std::uint8_t> bytes, int width, int height);

  bool empty() const { return !surface_; }
  int width() const;
  int height() const;
  int stride() const;
  // Call after drawing through Cairo and before reading the bytes.
  const std::uint8_t* pixels() const;
  std::uint8_t* pixels();
  Rgba8 pixel(int x, int y) const;
  bool writePng(const std::string& path) const;

  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  explicit Image(cairo_surface_t* adopted);
  std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace canvas
