// Styled text laid out with Pango: one line, wrapped or cut with an ellipsis,
// with letter spacing, upper case, shadows and gradient fills.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "ui/style.h"

namespace ui {
// Bytes [from, to) of a text; empty when `to` <= `from`.
struct ByteRange {
  size_t from = 0;
  size_t to = 0;
  bool empty() const { return to <= from; }
  bool operator==(const ByteRange&) const = default;
};
}  // namespace ui

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace ui {

// The Pango context all measuring shares; one per layer stack.
class TextContext {
 public:
  TextContext();
  ~TextContext();
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;
  PangoContext* pango() const { return context_; }

 private:
  PangoContext* context_ = nullptr;
};

struct TextSize {
  double w = 0, h = 0;
  double baseline = 0;  // from the top
};

// One element's text, laid out again only when its text, style or width changes.
class TextBlock {
 public:
  TextBlock() = default;
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  // Lays out for `maxWidth` (below 0: unbounded) and returns the ink-free size.
  // The bytes of `strong` are set in bold.
  TextSize layout(TextContext& ctx, std::string_view text, const Computed& s, double maxWidth,
                  bool upperAscii = false, ByteRange strong = {});
  // Paints the last layout with its top-left at (x, y), aligned in `boxWidth`.
  void paint(cairo_t* cr, const Computed& s, double x, double y, double boxWidth,
             double alpha = 1) const;
  // The x of a byte offset of the laid-out text, relative to its left edge.
  double caretX(size_t byte) const;
  // The byte offset nearest to x, relative to the left edge.
  size_t byteAt(double x) const;
  const TextSize& size() const { return size_; }
  PangoLayout* pango() const { return layout_; }

 private:
  // Blurred shadows cost far more than copying them: kept until the text changes.
  struct ShadowSprite {
    std::string key;
    canvas::Image image;
  };
  const canvas::Image& shadowSprite(const Shadow& sh, double scale, double pad) const;

  static std::string styleKey(const Computed& s, bool upperAscii);
  bool sameStyle(const Computed& s, bool upperAscii) const;

  PangoLayout* layout_ = nullptr;
  std::string key_, naturalText_, styleKey_;
  bool unbounded_ = false;  // the last layout had no width bound
  ByteRange strong_;
  TextSize size_;
  mutable std::vector<ShadowSprite> shadows_;
};

}  // namespace ui
