/*
 * Measures, paints and hit-tests one piece of text through a Pango layout that is kept between
 * calls. TextBlock::layout must come first: it builds or reuses the layout and stores its size,
 * which paint, caretX and byteAt then read. Two keys decide on reuse, one for the exact request
 * and one for the style alone, and neither contains colours, so a colour change repaints without a
 * new layout. Blurred shadows are rendered once into small images that paint reuses until the next
 * real layout.
 */
#include "ui/text_block.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"
#include "ui/effects.h"

namespace ui {

TextContext::TextContext() {
  // Fonts are registered before the context is made from the default font map. That map belongs to
  // Pango, so the destructor releases only the context.
  text::registerFonts();
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  text::useScalableGlyphs(context_);
}

TextContext::~TextContext() {
  g_object_unref(context_);
}

TextBlock::~TextBlock() {
  if (layout_) g_object_unref(layout_);
}

namespace {

// Keeps the byte length, because bytes of multi-byte UTF-8 characters lie outside a to z and pass
// through unchanged.
std::string upperAsciiOnly(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

std::string upperAll(std::string_view s) {
  // GLib returns a new buffer that must be freed here; the length is passed because a string_view
  // need not end in a zero byte.
  gchar* up = g_utf8_strup(s.data(), gssize(s.size()));
  std::string out(up);
  g_free(up);
  return out;
}

}  // namespace

// Holds only what affects the layout, without text, width or bold range. A new field that changes
// measuring belongs both here and in the key built in layout, or old layouts would be reused.
std::string TextBlock::styleKey(const Computed& s, bool upperAscii) {
  return s.family + '|' + std::to_string(s.fontSize) + ',' + std::to_string(s.weight) + ',' +
         std::to_string(s.letterSpacing) + ',' + std::to_string(int(s.upper)) +
         std::to_string(int(upperAscii)) + std::to_string(int(s.wrap)) +
         std::to_string(int(s.textAlign)) + std::to_string(int(s.underline)) + ',' +
         std::to_string(s.lineHeight);
}

bool TextBlock::sameStyle(const Computed& s, bool upperAscii) const {
  return styleKey(s, upperAscii) == styleKey_;
}

TextSize TextBlock::layout(TextContext& ctx, std::string_view text, const Computed& s,
                           double maxWidth, bool upperAscii, ByteRange strong) {
  // Without wrapping or an ellipsis a width limit has no effect, so such text counts as unbounded.
  bool bounded = maxWidth >= 0 && s.wrap != Wrap::None;
  // Text that fits on one line lays out the same at any larger width: keep
  // the unbounded layout rather than laying out again for each width asked.
  if (bounded && layout_ && unbounded_ && naturalText_ == text && strong_ == strong &&
      size_.w <= maxWidth && sameStyle(s, upperAscii)) {
    return size_;
  }
  std::string key;
  key.reserve(text.size() + 64);
  key.append(text);
  // The width enters in whole units, so 120.2 and 120.9 share one layout; "-" stands for no bound.
  key += '\x1f' + s.family + '\x1f' + std::to_string(s.fontSize) + ',' + std::to_string(s.weight) +
         ',' + std::to_string(s.letterSpacing) + ',' + std::to_string(int(s.upper)) +
         std::to_string(int(upperAscii)) + std::to_string(int(s.wrap)) +
         std::to_string(int(s.textAlign)) + std::to_string(int(s.underline)) + ',' +
         std::to_string(s.lineHeight) + ',' +
         (bounded ? std::to_string(std::floor(maxWidth)) : "-") + ',' +
         std::to_string(strong.from) + '-' + std::to_string(strong.to);
  if (layout_ && key == key_) return size_;
  key_ = std::move(key);
  naturalText_ = text;
  styleKey_ = styleKey(s, upperAscii);
  unbounded_ = !bounded;
  strong_ = strong;
  // The sprites show the old glyphs and their key does not include the text, so they must go with
  // the old layout.
  shadows_.clear();
  // The layout object is made once and reconfigured later, so ctx is used only on the first call.
  if (!layout_) layout_ = pango_layout_new(ctx.pango());

  const std::string shown = upperAscii ? upperAsciiOnly(text)
                            : s.upper  ? upperAll(text)
                                       : std::string(text);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, s.family.c_str());
  // Pango's weights run from 100 to 1000.
  pango_font_description_set_weight(desc, PangoWeight(std::clamp(s.weight, 100, 1000)));
  // An absolute size is not scaled by the font map's resolution; 15 becomes 15360 Pango units.
  pango_font_description_set_absolute_size(desc, s.fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);

  PangoAttrList* attrs = pango_attr_list_new();
  if (s.letterSpacing != 0) {
    // Letter spacing is in em: 0.1 at font size 20 is 2 units, or 2048 in Pango's scale. The list
    // takes ownership of each attribute inserted.
    pango_attr_list_insert(
        attrs, pango_attr_letter_spacing_new(int(s.letterSpacing * s.fontSize * PANGO_SCALE)));
  }
  if (s.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  // The range counts bytes of the shown text; one starting past its end is dropped and one
  // reaching past it is cut.
  if (!strong.empty() && strong.from < shown.size()) {
    PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
    bold->start_index = static_cast<guint>(strong.from);
    bold->end_index = static_cast<guint>(std::min(strong.to, shown.size()));
    pango_attr_list_insert(attrs, bold);
  }
  pango_layout_set_attributes(layout_, attrs);
  pango_attr_list_unref(attrs);

  pango_layout_set_text(layout_, shown.data(), int(shown.size()));
  // 1.2 is taken as the natural line height: it gives factor 1, and 1.5 gives 1.25.
  pango_layout_set_line_spacing(layout_, float(s.lineHeight / 1.2));
  // Width -1 means no bound, and paint later reads it back to tell who aligns the text.
  pango_layout_set_width(layout_, bounded ? int(maxWidth * PANGO_SCALE) : -1);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_ellipsize(
      layout_, s.wrap == Wrap::Ellipsis && bounded ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  // Line breaks in the text start new paragraphs only when wrapping is on.
  pango_layout_set_single_paragraph_mode(layout_, s.wrap != Wrap::Wrap);
  pango_layout_set_alignment(layout_, s.textAlign == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                      : s.textAlign == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  // Logical extents follow the font's line metrics and advances instead of the drawn ink, so the
  // height does not depend on which letters appear.
  pango_layout_get_extents(layout_, nullptr, &logical);
  size_.w = logical.width / double(PANGO_SCALE);
  size_.h = logical.height / double(PANGO_SCALE);
  // Trailing letter spacing is not part of the word.
  if (s.letterSpacing > 0 && !bounded)
    size_.w = std::max(0.0, size_.w - s.letterSpacing * s.fontSize);
  size_.baseline = pango_layout_get_baseline(layout_) / double(PANGO_SCALE);
  return size_;
}

void TextBlock::paint(cairo_t* cr, const Computed& s, double x, double y, double boxWidth,
                      double alpha) const {
  if (!layout_) return;
  // A bounded layout aligns itself; a one-line one is placed here.
  double dx = 0;
  // Tests the layout and not the style, since layout may have kept an unbounded one for a bounded
  // request. Centring text 60 wide in a box of 100 shifts it by 20.
  if (pango_layout_get_width(layout_) < 0) {
    if (s.textAlign == TextAlign::Center) dx = (boxWidth - size_.w) / 2;
    if (s.textAlign == TextAlign::Right) dx = boxWidth - size_.w;
  }
  cairo_save(cr);
  for (const Shadow& sh : s.textShadow) {
    // A blur this small is drawn as plain offset text, without a sprite.
    if (sh.blur <= 0.5) {
      cairo_move_to(cr, x + dx + sh.x, y + sh.y);
      cairo_set_source_rgba(cr, sh.color.r, sh.color.g, sh.color.b, sh.color.a * alpha);
      pango_cairo_show_layout(cr, layout_);
      continue;
    }
    // A blurred copy at device resolution.
    double sx = 1, sy = 0;
    cairo_user_to_device_distance(cr, &sx, &sy);
    // Length of one horizontal unit in device pixels, which also holds under rotation; the floor
    // keeps tiny scales from shrinking the sprite to nothing.
    const double scale = std::max(0.25, std::hypot(sx, sy));
    // Room on each side for the blur to fade out; shadowSprite draws the text inset by the same
    // amount, so it is subtracted when placing.
    const double pad = sh.blur * 1.5;
    const canvas::Image& img = shadowSprite(sh, scale, pad);
    if (img.empty()) continue;
    cairo_save(cr);
    cairo_translate(cr, x + dx + sh.x - pad, y + sh.y - pad);
    // Undoes the sprite's enlargement, so that its pixels land at device resolution.
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, img.surface(), 0, 0);
    // Opacity is applied here and not in the sprite, so a fade can reuse the same image.
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  }
  cairo_move_to(cr, x + dx, y);
  if (!s.textFill.none()) {
    pango_cairo_layout_path(cr, layout_);
    // The gradient spans the measured text, not the whole box.
    setFillSource(cr, s.textFill, x + dx, y, size_.w, size_.h, alpha);
    cairo_fill(cr);
  } else {
    const Color c = s.textColor;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
    pango_cairo_show_layout(cr, layout_);
  }
  cairo_restore(cr);
}

const canvas::Image& TextBlock::shadowSprite(const Shadow& sh, double scale, double pad) const {
  // Neither offset nor opacity is in the key, as paint applies both. The reference returned is
  // valid only until the next call, which may grow or trim the list.
  char key[160];
  std::snprintf(key, sizeof key, "%.2f|%.2f|%.2f|%.3f,%.3f,%.3f,%.3f", sh.blur, scale, pad,
                sh.color.r, sh.color.g, sh.color.b, sh.color.a);
  for (const ShadowSprite& s : shadows_) {
    if (s.key == key) return s.image;
  }
  // At most four sprites are kept; the oldest is dropped first.
  if (shadows_.size() >= 4) shadows_.erase(shadows_.begin());
  // Text of 100 by 20 with padding 12 at scale 2 needs 248 by 88 pixels.
  canvas::Image img(int(std::ceil((size_.w + 2 * pad) * scale)),
                    int(std::ceil((size_.h + 2 * pad) * scale)));
  if (!img.empty()) {
    cairo_t* t = cairo_create(img.surface());
    cairo_scale(t, scale, scale);
    cairo_move_to(t, pad, pad);
    cairo_set_source_rgba(t, sh.color.r, sh.color.g, sh.color.b, sh.color.a);
    pango_cairo_show_layout(t, layout_);
    cairo_destroy(t);
    // The blur is given in sprite pixels, hence the scale: blur 8 at scale 2 passes 8.
    blurSurface(img.surface(), sh.blur / 2 * scale);
  }
  shadows_.push_back({key, img});
  return shadows_.back().image;
}

double TextBlock::caretX(size_t byte) const {
  if (!layout_) return 0;
  int x = 0;
  // Looks only at the first line; FALSE asks for the leading edge of the character.
  pango_layout_line_index_to_x(pango_layout_get_line_readonly(layout_, 0), int(byte), FALSE, &x);
  return x / double(PANGO_SCALE);
}

size_t TextBlock::byteAt(double x) const {
  if (!layout_) return 0;
  int index = 0, trailing = 0;
  // Height 0 picks the first line. In the right half of a character, trailing is above zero and
  // the result moves past it.
  pango_layout_xy_to_index(layout_, int(x * PANGO_SCALE), 0, &index, &trailing);
  const char* text = pango_layout_get_text(layout_);
  const char* p = text + index;
  // trailing counts characters, not bytes, so the pointer steps by whole UTF-8 characters and
  // stops at the end of the text.
  for (int i = 0; i < trailing && *p; ++i)
    p = g_utf8_next_char(p);
  return size_t(p - text);
}

}  // namespace ui
