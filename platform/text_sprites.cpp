/*
 * Draws text by copying cached images instead of laying it out each time. The drawing call takes a
 * scale from the canvas transform, finds or renders an upright image at that scale, and draws it
 * back in user units so that the transform turns and places it. Everything that shapes the image,
 * down to the scale, is part of the cache key.
 */
#include "platform/text_sprites.h"

#include <cmath>

namespace canvas {
namespace {

constexpr int PAD = 2;  // pixels around the ink, for antialiasing under resampling

}  // namespace

const TextSprites::Sprite& TextSprites::sprite(std::string_view text, std::string_view font,
                                               std::string_view color, TextAlign align,
                                               TextBaseline baseline, double scale) {
  std::string key;
  key.append(text).append("\x1f").append(font).append("\x1f").append(color);
  key.append("\x1f").append(std::to_string(int(align) * 8 + int(baseline)));
  // Six decimals write a multiple of 1/64 exactly, such as 1.515625 for 97/64, so distinct scales
  // get distinct keys.
  key.append("\x1f").append(std::to_string(scale));
  auto found = sprites_.find(key);
  if (found != sprites_.end()) return found->second;
  // A full cache starts over: the labels of a frame are few and come back at once.
  if (sprites_.size() >= capacity_) sprites_.clear();

  Canvas probe(Image(1, 1));
  probe.setFont(font);
  probe.setTextAlign(align);
  probe.setTextBaseline(baseline);
  const TextMetrics m = probe.measureText(text);
  const double left = std::max(m.actualBoundingBoxLeft, 0.0);
  const double top = std::max(m.actualBoundingBoxAscent, 0.0);
  // With left 1, right 30.2 and scale 2 the ink takes ceil(62.4) = 63 pixels, and the padding
  // makes it 67.
  const int w = int(std::ceil((left + std::max(m.actualBoundingBoxRight, 0.0)) * scale)) + 2 * PAD;
  const int h = int(std::ceil((top + std::max(m.actualBoundingBoxDescent, 0.0)) * scale)) + 2 * PAD;

  Sprite s;
  s.scale = scale;
  s.left = -left - PAD / scale;
  s.top = -top - PAD / scale;
  s.image = Image(w, h);
  Canvas paint(s.image);
  paint.setTransform(scale, 0, 0, scale, left * scale + PAD, top * scale + PAD);
  paint.setFont(font);
  paint.setTextAlign(align);
  paint.setTextBaseline(baseline);
  paint.setFillStyle(color);
  paint.fillText(text, 0, 0);
  return sprites_.emplace(std::move(key), std::move(s)).first->second;
}

void TextSprites::fillText(Canvas& ctx, std::string_view text, double x, double y,
                           std::string_view font, std::string_view color, TextAlign align,
                           TextBaseline baseline) {
  if (text.empty()) return;
  // The root of the determinant ignores turning: a quarter turn at scale 2 (a 0, b 2, c -2, d 0)
  // still gives 2.
  const Matrix m = ctx.getTransform();
  // Device pixels per user unit, rounded so that nearby scales share a sprite.
  double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  if (!std::isfinite(scale) || scale <= 0) return;
  scale = std::round(scale * 64) / 64;
  const Sprite& s = sprite(text, font, color, align, baseline, scale);
  ctx.drawImage(s.image, x + s.left, y + s.top, s.image.width() / s.scale,
                s.image.height() / s.scale);
}

}  // namespace canvas
