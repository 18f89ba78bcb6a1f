/*
 * Turns a string and a CSS font text into a Pango layout plus the offsets and measurements that
 * hang it from an anchor. One context and one layout are reused throughout, so placing a new text
 * overwrites the layout handed out before. Each placement first matches the context to the Cairo
 * transform, then sets font and text, and only then measures. Font-wide metrics are kept per font
 * text for the engine's life.
 */
#include "platform/text_engine.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/text.h"

namespace canvas {

TextEngine::TextEngine(cairo_t* cr) : cr_(cr) {
  text::registerFonts();
  context_ = pango_cairo_create_context(cr_);
  text::useScalableGlyphs(context_);
  layout_ = pango_layout_new(context_);
}

TextEngine::~TextEngine() {
  g_object_unref(layout_);
  g_object_unref(context_);
}

namespace {

// A text that parseFont refuses gets FontSpec's defaults, 10 px sans-serif at weight 400. The
// caller frees the result.
PangoFontDescription* describe(const std::string& font) {
  const text::FontSpec parsed = text::parseFont(font).value_or(text::FontSpec{});
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, parsed.family.c_str());
  pango_font_description_set_weight(desc, PangoWeight(std::clamp(parsed.weight, 100, 1000)));
  pango_font_description_set_style(desc, parsed.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size skips the points-to-pixels step; 26 px at a PANGO_SCALE of 1024 is stored as
  // 26624.
  pango_font_description_set_absolute_size(desc, parsed.sizePx * PANGO_SCALE);
  return desc;
}

}  // namespace

void TextEngine::applyFont(const std::string& font) {
  if (font == font_) return;
  PangoFontDescription* desc = describe(font);
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);
  font_ = font;
}

const TextEngine::FontMetrics& TextEngine::metrics(const std::string& font) {
  auto found = metrics_.find(font);
  if (found != metrics_.end()) return found->second;
  PangoFontDescription* desc = describe(font);
  PangoFontMetrics* m = pango_context_get_metrics(context_, desc, nullptr);
  FontMetrics out;
  out.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  out.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  const double size = pango_font_description_get_size(desc) / double(PANGO_SCALE);
  // With size 10, ascent 9 and descent 3 the total is 12, giving an em box of 7.5 above and 2.5
  // below the baseline.
  const double total = out.ascent + out.descent;
  // The em box: the font's ascent and descent normalised to the font size.
  out.emAscent = total > 0 ? size * out.ascent / total : size * 0.8;
  out.emDescent = total > 0 ? size * out.descent / total : size * 0.2;
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  // References into an unordered_map survive later insertions, so the returned one stays good as
  // the cache grows.
  return metrics_.emplace(font, out).first->second;
}

TextEngine::Placed TextEngine::place(std::string_view text, const std::string& font,
                                     TextAlign align, TextBaseline baseline) {
  // The canvas draws one line: breaks and tabs become spaces.
  std::string line(text);
  std::replace_if(
      line.begin(), line.end(),
      [](char c) { return c == '\n' || c == '\r' || c == '\t' || c == '\f'; }, ' ');
  pango_cairo_update_context(cr_, context_);
  applyFont(font);
  pango_layout_set_text(layout_, line.data(), int(line.size()));
  // Pango requires this after a context update; otherwise the layout may keep sizes worked out for
  // the former transform.
  pango_layout_context_changed(layout_);

  PangoRectangle ink, logical;
  pango_layout_get_extents(layout_, &ink, &logical);
  const double s = PANGO_SCALE;
  const double width = logical.width / s;
  const double fromTop = pango_layout_get_baseline(layout_) / s;
  const FontMetrics& fm = metrics(font);

  double dx = 0;
  // A text 100 wide moves by -100 for Right or End and by -50 for Center; other alignments keep 0.
  if (align == TextAlign::Right || align == TextAlign::End) dx = -width;
  if (align == TextAlign::Center) dx = -width / 2;
  // How far below the anchor the alphabetic baseline lies.
  double shift = 0;
  switch (baseline) {
    case TextBaseline::Alphabetic:
      break;
    case TextBaseline::Top:
      shift = fm.emAscent;
      break;
    case TextBaseline::Hanging:
      shift = fm.ascent * 0.8;
      break;
    case TextBaseline::Middle:
      // With 7.5 above and 2.5 below, the baseline drops by 2.5, leaving 5 of the em box on each
      // side of the anchor.
      shift = (fm.emAscent - fm.emDescent) / 2;
      break;
    case TextBaseline::Ideographic:
      shift = -fm.descent;
      break;
    case TextBaseline::Bottom:
      shift = -fm.emDescent;
      break;
  }

  Placed out;
  out.layout = layout_;
  out.left = dx - logical.x / s;
  out.top = shift - fromTop;
  TextMetrics& m = out.metrics;
  m.width = width;
  const double inkLeft = out.left + ink.x / s, inkTop = out.top + ink.y / s;
  // Left and ascent count away from the anchor, so ink starting at -2 reports 2, and ink starting
  // right of the anchor reports a negative left.
  m.actualBoundingBoxLeft = -inkLeft;
  m.actualBoundingBoxRight = inkLeft + ink.width / s;
  m.actualBoundingBoxAscent = -inkTop;
  m.actualBoundingBoxDescent = inkTop + ink.height / s;
  m.fontBoundingBoxAscent = fm.ascent - shift;
  m.fontBoundingBoxDescent = fm.descent + shift;
  return out;
}

}  // namespace canvas
