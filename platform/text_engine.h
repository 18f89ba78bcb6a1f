// Lays out one line of canvas text with Pango for a Cairo context.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/canvas.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace canvas {

class TextEngine {
 public:
  explicit TextEngine(cairo_t* cr);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  struct Placed {
    PangoLayout* layout = nullptr;  // owned by the engine, valid until the next call
    double left = 0, top = 0;       // the layout's top-left, relative to the anchor
    TextMetrics metrics;
  };

  // Lays out `text` in `font` under the context's current transform, placed for
  // the given alignment and baseline around the anchor (0, 0).
  Placed place(std::string_view text, const std::string& font, TextAlign align,
               TextBaseline baseline);

 private:
  struct FontMetrics {
    double ascent = 0, descent = 0;      // of the font, as laid out
    double emAscent = 0, emDescent = 0;  // the same, scaled to add up to the size
  };
  const FontMetrics& metrics(const std::string& font);
  void applyFont(const std::string& font);

  cairo_t* cr_;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::string font_;
  std::unordered_map<std::string, FontMetrics> metrics_;
};

}  // namespace canvas
