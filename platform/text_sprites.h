// Pre-rendered text for labels drawn every frame (ball numbers, figures):
// laying out and rasterising turned text through Pango costs far more than
// copying a cached image of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/canvas.h"

namespace canvas {

class TextSprites {
 public:
  explicit TextSprites(std::size_t capacity = 256) : capacity_(capacity) {}

  // Draws like ctx.fillText with this font, colour, alignment and baseline,
  // under ctx's transform and global alpha, from an image rendered once at the
  // transform's scale.
  void fillText(Canvas& ctx, std::string_view text, double x, double y, std::string_view font,
                std::string_view color, TextAlign align = TextAlign::Start,
                TextBaseline baseline = TextBaseline::Alphabetic);

  std::size_t size() const { return sprites_.size(); }
  void clear() { sprites_.clear(); }

 private:
  struct Sprite {
    Image image;
    double left = 0, top = 0;  // image corner relative to the anchor, in user units
    double scale = 1;          // image pixels per user unit
  };
  const Sprite& sprite(std::string_view text, std::string_view font, std::string_view color,
                       TextAlign align, TextBaseline baseline, double scale);

  std::size_t capacity_;
  std::unordered_map<std::string, Sprite> sprites_;
};

}  // namespace canvas
