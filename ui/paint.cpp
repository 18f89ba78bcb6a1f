/*
 * Draws a styled and laid-out element tree with cairo. paintTree walks it depth first: it poses an
 * element from its tweens and animations, paints its box, then its content, then its children,
 * which inherit the transform and clip. Styles, boxes and bounds are read from the elements'
 * runtime state, so styling and layout have to run first. Blurred shadows and gradients are
 * rasterised at device scale into the ImageCache under text keys; without a cache they are drawn
 * directly, the shadows sharp. The PaintContext also carries results back: `running` says
 * something is still moving, and x0 to y1 collect the painted area in device pixels.
 */
#include "ui/paint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/effects.h"

namespace ui {

// Eviction is first in, first out: a hit does not move its key in order_, so a picture in constant
// use is still dropped when its turn comes and made again on the next call. Use the returned
// reference before calling get() again, since that call may evict the picture.
const canvas::Image& ImageCache::get(const std::string& key,
                                     const std::function<canvas::Image()>& make) {
  auto found = images_.find(key);
  if (found != images_.end()) return found->second;
  // order_ holds the keys in the order they were inserted, so its front is the oldest picture. The
  // empty check keeps front() valid when the capacity is 0.
  if (images_.size() >= capacity_ && !order_.empty()) {
    images_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  return images_.emplace(key, make()).first->second;
}

// Counts device pixels, not bytes or logical units, so the same screen weighs four times as much
// at a ratio of 2 as at 1.
size_t ImageCache::pixels() const {
  size_t n = 0;
  for (const auto& [key, image] : images_)
    n += size_t(image.width()) * size_t(image.height());
  return n;
}

// Merges the element's animations into one sample: `running` is set if one of them runs, while the
// pose comes whole from the last active one and is not blended.
Sample currentPose(Element& e, double now, bool reducedMotion) {
  Sample out;
  for (Animation& a : e.rt.animations) {
    // A negative start means not yet begun. The clock starts at the first paint that sees the
    // animation, so time spent before that paint is not skipped over.
    if (a.start < 0) a.start = now;
    const Sample s = sample(a, now, reducedMotion);
    if (s.running) out.running = true;
    if (s.active) {
      out.active = true;
      out.pose = s.pose;  // later animations win
    }
  }
  return out;
}

namespace {

Color toColor(const std::array<double, 4>& c) {
  return {c[0], c[1], c[2], c[3]};
}

void setColor(cairo_t* cr, Color c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
}

// Whatever changes the picture's pixels has to be in the key. The box's position is left out, so
// equal boxes share a picture. The offset counts only for an inset shadow, where it is drawn into
// the picture; an outer shadow is moved when painted, and its key holds 0 instead.
std::string shadowKey(const Rect& b, double r, const Shadow& sh, double dpr) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d|%.2f|%.2f|%.2f|%.2f|%.2f|%.3f,%.3f,%.3f,%.3f|%.2f|%.2f,%.2f",
                int(sh.inset), b.w, b.h, r, sh.blur, sh.spread, sh.color.r, sh.color.g, sh.color.b,
                sh.color.a, dpr, sh.inset ? sh.x : 0.0, sh.inset ? sh.y : 0.0);
  return buf;
}

// The picture is in device pixels and (x, y) in user space, so it is scaled back by the ratio: at
// dpr 2 a picture 200 pixels wide covers 100 units.
void drawImageAt(cairo_t* cr, const canvas::Image& img, double x, double y, double dpr) {
  if (img.empty()) return;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, 1 / dpr, 1 / dpr);
  cairo_set_source_surface(cr, img.surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Share of the corner radius by which a rounded box's inner rectangle, which
// the box surely covers, lies inside its edges (1 - 1/sqrt 2, rounded up).
constexpr double COVERED_INSET = 0.3;
// Device pixels beyond any surface, for a clip that is open everywhere.
constexpr double CLIP_FAR = 1 << 20;

// Leaves out of the clip the inside of an opaque box that is about to be
// painted, in whole device pixels, so what lies under it is not composited
// for nothing. Only where the drawing is plainly scaled and moved.
void skipCovered(cairo_t* cr, const Rect& b, double r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Under a rotation, shear or mirroring the covered area is not an upright device rectangle with
  // these corners, so the clip is left as it was.
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return;
  const double inset = COVERED_INSET * std::max(0.0, r);
  // Rounding inwards and one pixel more keeps the box's antialiased edge pixels out of the hole,
  // as they still need the shadow beneath them. With scale 2, no offset, b.x 10, b.w 100 and r 10,
  // the inset is 3 and the hole runs from 27 to 213, inside the box's 20 to 220.
  const double x0 = std::ceil(m.xx * (b.x + inset) + m.x0) + 1;
  const double y0 = std::ceil(m.yy * (b.y + inset) + m.y0) + 1;
  const double x1 = std::floor(m.xx * (b.x + b.w - inset) + m.x0) - 1;
  const double y1 = std::floor(m.yy * (b.y + b.h - inset) + m.y0) - 1;
  if (x1 <= x0 || y1 <= y0) return;
  // The corners are already device pixels, so the matrix is reset while the path is built and put
  // back at the end.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Under the even-odd rule the inner rectangle becomes a hole in the huge one. The clip stays in
  // force after the return, so the caller must hold a cairo_save around it, as outerShadow does.
  cairo_rectangle(cr, -CLIP_FAR, -CLIP_FAR, 2 * CLIP_FAR, 2 * CLIP_FAR);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_matrix(cr, &m);
}

// Paints one shadow behind the box, either as a plain filled shape or as a cached blurred picture.
// `opaque` promises that the box will cover its own area, which decides how the part under it is
// kept from showing or from costing time.
void outerShadow(cairo_t* cr, const Rect& b, double r, const Shadow& sh, bool opaque,
                 PaintContext& ctx) {
  cairo_save(cr);
  if (!opaque) {
    // The shadow shows only outside the box, as on the web; an opaque box
    // hides it anyway, without the cost of a clip.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // The outer edge of the clip has to lie beyond the shadow's reach. For blur 20, spread 4 and
    // offset (0, 8) it is 56 out, while the blurred picture reaches 4 + 31 + 8 = 43 at the bottom.
    const double big = sh.blur * 2 + sh.spread + std::abs(sh.x) + std::abs(sh.y) + 4;
    cairo_rectangle(cr, b.x - big, b.y - big, b.w + 2 * big, b.h + 2 * big);
    roundedPath(cr, b.x, b.y, b.w, b.h, r);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  const double sp = sh.spread;
  // Spread widens the radius too, but a square box keeps a square shadow.
  const double rr = r > 0 ? std::max(0.0, r + sp) : 0;
  // At dpr 1 a blur of 0.5 is a sigma of 0.25, too weak for blurSurface to change anything, so the
  // shape is filled directly.
  if (sh.blur <= 0.5 || !ctx.images) {
    roundedPath(cr, b.x - sp + sh.x, b.y - sp + sh.y, b.w + 2 * sp, b.h + 2 * sp, rr);
    setColor(cr, sh.color);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  if (opaque) skipCovered(cr, b, r);
  // The blur's three box passes reach about three sigma, which is 1.5 times the blur radius. For
  // blur 20 at dpr 1 sigma is 10, the reach is 30 pixels and the pad 31, so the blur is not cut at
  // the picture's edge.
  const double pad = std::ceil(sh.blur * 1.5) + 1;
  const double dpr = ctx.dpr;
  const ShadowShape shape{.w = b.w + 2 * sp, .h = b.h + 2 * sp, .radius = rr, .pad = pad};
  // As in CSS, the blur radius is twice the standard deviation; the ratio turns it into device
  // pixels.
  const double sigma = sh.blur / 2 * dpr;
  const canvas::Image& img = ctx.images->get(
      shadowKey(b, r, sh, dpr), [&] { return shadowImage(shape, sh.color, sigma, dpr); });
  // Shape, sigma and ratio must be those the picture was made with, because paintShadow works out
  // the cuts again from them and draws nothing if the size differs. The picture's corner lies
  // spread and pad outside the box, moved by the offset.
  paintShadow(cr, img, shape, sigma, dpr, b.x - sp - pad + sh.x, b.y - sp - pad + sh.y);
  cairo_restore(cr);
}

// The shadow is a filled frame around a box-shaped hole, blurred so that its colour bleeds
// inwards, with the clip hiding the part outside the box.
void insetShadow(cairo_t* cr, const Rect& b, double r, const Shadow& sh, PaintContext& ctx) {
  cairo_save(cr);
  roundedPath(cr, b.x, b.y, b.w, b.h, r);
  cairo_clip(cr);
  const double sp = sh.spread;
  // The offset is part of the pad because it moves the hole inside the frame. With blur 4, x 10
  // and no spread the pad is 17, so 7 units of frame are left on the right after the hole has
  // moved 10 towards it.
  const double pad = std::ceil(sh.blur * 1.5) + 1 + std::abs(sh.x) + std::abs(sh.y);
  // (ox, oy) is the box's corner in the target: its real place when drawn directly, (pad, pad)
  // inside a picture. Spread shrinks the hole, which thickens the shadow, and the sizes are held
  // at 0 so a large spread fills the box.
  auto hole = [&](cairo_t* t, double ox, double oy) {
    cairo_set_fill_rule(t, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(t, ox - pad, oy - pad, b.w + 2 * pad, b.h + 2 * pad);
    roundedPath(t, ox + sp + sh.x, oy + sp + sh.y, std::max(0.0, b.w - 2 * sp),
                std::max(0.0, b.h - 2 * sp), std::max(0.0, r - sp));
    setColor(t, sh.color);
    cairo_fill(t);
  };
  if (sh.blur <= 0.5 || !ctx.images) {
    hole(cr, b.x, b.y);
    cairo_restore(cr);
    return;
  }
  const double dpr = ctx.dpr;
  const canvas::Image& img = ctx.images->get(shadowKey(b, r, sh, dpr), [&] {
    canvas::Image out(int(std::ceil((b.w + 2 * pad) * dpr)), int(std::ceil((b.h + 2 * pad) * dpr)));
    if (out.empty()) return out;
    cairo_t* t = cairo_create(out.surface());
    cairo_scale(t, dpr, dpr);
    hole(t, pad, pad);
    cairo_destroy(t);
    blurSurface(out.surface(), sh.blur / 2 * dpr);
    return out;
  });
  drawImageAt(cr, img, b.x - pad, b.y - pad, dpr);
  cairo_restore(cr);
}

// How a gradient box's pixels repeat: a square-cornered box with a vertical
// gradient has identical columns, a horizontal one identical rows.
enum class Repeat { none, columns, rows };

// Angles follow CSS, so 0 and 180 run vertically and 90 and 270 horizontally: for 270, fmod(180,
// 180) is 0 and the rows repeat. Rounded corners make rows and columns differ at the ends, which
// rules out a strip.
Repeat repeatOf(const Fill& fill, double r) {
  if (fill.kind != Fill::Kind::Linear || r > 0) return Repeat::none;
  if (std::fmod(fill.angle, 180) == 0) return Repeat::columns;
  if (std::fmod(fill.angle - 90, 180) == 0) return Repeat::rows;
  return Repeat::none;
}

// The box's gradient at the device ratio; where its columns (rows) repeat,
// only one of them, so a window-wide backdrop keeps a strip, not a picture.
const canvas::Image& gradientImage(const Fill& fill, const Rect& b, double r, Repeat repeat,
                                   PaintContext& ctx) {
  // The prefix keeps these keys apart from shadow keys, which begin with a 0 or 1.
  std::string key = "g|";
  char buf[120];
  // The size along the repeating axis is written as 0, so boxes of equal height but different
  // widths share one strip of a vertical gradient.
  std::snprintf(buf, sizeof buf, "%d|%.2f|%.3f|%.3f|%.2f|%.2f|%.2f|%.2f|%d|", int(fill.kind),
                fill.angle, fill.cx, fill.cy, repeat == Repeat::columns ? 0 : b.w,
                repeat == Repeat::rows ? 0 : b.h, r, ctx.dpr, int(repeat));
  key += buf;
  for (const Stop& st : fill.stops) {
    std::snprintf(buf, sizeof buf, "%.3f:%.3f,%.3f,%.3f,%.3f;", st.offset, st.color.r, st.color.g,
                  st.color.b, st.color.a);
    key += buf;
  }
  return ctx.images->get(key, [&] {
    const int w = repeat == Repeat::columns ? 1 : int(std::ceil(b.w * ctx.dpr));
    const int h = repeat == Repeat::rows ? 1 : int(std::ceil(b.h * ctx.dpr));
    canvas::Image out(w, h);
    if (out.empty()) return out;
    cairo_t* t = cairo_create(out.surface());
    cairo_scale(t, ctx.dpr, ctx.dpr);
    // Path and gradient use the full box even when the surface is one pixel wide; cairo drops what
    // falls outside. The gradient keeps its true length along the axis that matters.
    roundedPath(t, 0, 0, b.w, b.h, r);
    setFillSource(t, fill, 0, 0, b.w, b.h);
    cairo_fill(t);
    cairo_destroy(t);
    return out;
  });
}

// Paints a cached gradient over the device pixels the whole picture would
// cover, its one column (row) padded across the box.
void drawGradient(cairo_t* cr, const Fill& fill, const Rect& b, double r, PaintContext& ctx) {
  const Repeat repeat = repeatOf(fill, r);
  const canvas::Image& img = gradientImage(fill, b, r, repeat, ctx);
  if (repeat == Repeat::none) {
    drawImageAt(cr, img, b.x, b.y, ctx.dpr);
    return;
  }
  if (img.empty()) return;
  cairo_save(cr);
  cairo_translate(cr, b.x, b.y);
  cairo_scale(cr, 1 / ctx.dpr, 1 / ctx.dpr);
  cairo_set_source_surface(cr, img.surface(), 0, 0);
  // On whole device pixels the rectangle covers the picture exactly along the
  // gradient, so repeating the line across gives what padding gives, and
  // pixman copies a repeated picture by tiles instead of pixel by pixel.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const bool whole = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) &&
                     m.y0 == std::floor(m.y0);
  cairo_pattern_set_extend(cairo_get_source(cr), whole ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  // Rounded up exactly as gradientImage sizes its picture, so along the gradient the rectangle
  // ends where the picture does and a repeated strip does not start over.
  cairo_rectangle(cr, 0, 0, std::ceil(b.w * ctx.dpr), std::ceil(b.h * ctx.dpr));
  cairo_fill(cr);
  cairo_restore(cr);
}

// Paints from back to front: outer shadows, background, inset shadows, border. The shadow lists
// are walked backwards so that the first one listed ends up on top, as in CSS.
void paintBox(Element& e, PaintContext& ctx, const Rect& b) {
  cairo_t* cr = ctx.canvas.cairo();
  const Computed& s = e.rt.style;
  const double r = s.radius;
  // A toggle's track is painted later by paintToggle, so here it counts as not covering its
  // shadow.
  bool opaque = !s.background.none() && e.kind() != Kind::Toggle;
  for (const Stop& st : s.background.stops)
    opaque = opaque && st.color.a >= 0.999;
  for (auto it = s.shadows.rbegin(); it != s.shadows.rend(); ++it) {
    if (!it->inset) outerShadow(cr, b, r, *it, opaque, ctx);
  }
  if (e.kind() != Kind::Toggle && !s.background.none()) {
    if (s.background.kind == Fill::Kind::Solid || !ctx.images) {
      roundedPath(cr, b.x, b.y, b.w, b.h, r);
      if (s.background.kind == Fill::Kind::Solid) {
        // A solid colour comes from the tween rather than the style, so that a colour transition
        // shows; gradients are taken from the style and switch at once.
        setColor(cr, toColor(e.rt.bg.at(ctx.now)));
      } else {
        setFillSource(cr, s.background, b.x, b.y, b.w, b.h);
      }
      cairo_fill(cr);
    } else {
      // Gradients are rasterised once per size and copied afterwards.
      drawGradient(cr, s.background, b, r, ctx);
    }
  }
  for (auto it = s.shadows.rbegin(); it != s.shadows.rend(); ++it) {
    if (it->inset) insetShadow(cr, b, r, *it, ctx);
  }
  if (s.border.width > 0) {
    const double bw = s.border.width;
    // A stroke is centred on its path, so the path lies half a border width inside and the border
    // stays within the box. A width of 2 and a radius of 8 give a path 1 unit in with radius 7.
    roundedPath(cr, b.x + bw / 2, b.y + bw / 2, b.w - bw, b.h - bw, std::max(0.0, r - bw / 2));
    cairo_set_line_width(cr, bw);
    if (s.border.dashed) {
      const double dash[2] = {bw * 3, bw * 2};
      cairo_set_dash(cr, dash, 2, 0);
    }
    setColor(cr, toColor(e.rt.borderColor.at(ctx.now)));
    cairo_stroke(cr);
    // The dash pattern belongs to the cairo state that the children and the focus ring inherit, so
    // it would show in their strokes if it stayed set.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Takes padding and border off the border box. Width and height stop at 0, so a box smaller than
// its padding yields an empty area, not a negative one.
Rect contentBox(const Element& e, const Rect& b) {
  const Computed& s = e.rt.style;
  const double bw = s.border.width;
  return {b.x + s.padding.left + bw, b.y + s.padding.top + bw,
          std::max(0.0, b.w - s.padding.h() - 2 * bw), std::max(0.0, b.h - s.padding.v() - 2 * bw)};
}

void paintText(Element& e, PaintContext& ctx, const Rect& c, const TextBlock& block, double alpha) {
  cairo_t* cr = ctx.canvas.cairo();
  const Computed& s = e.rt.style;
  // The block is centred vertically; one taller than its area starts at the top and runs out
  // below.
  const double y = c.y + std::max(0.0, (c.h - block.size().h) / 2);
  if (e.rt.fg.running(ctx.now)) {
    // The style is copied only while the text colour is in transition, as the block takes its
    // colour from the style it is given.
    Computed moving = s;
    moving.textColor = toColor(e.rt.fg.at(ctx.now));
    block.paint(cr, moving, c.x, y, c.w, alpha);
  } else {
    block.paint(cr, s, c.x, y, c.w, alpha);
  }
}

void paintToggle(Element& e, PaintContext& ctx, const Rect& b) {
  cairo_t* cr = ctx.canvas.cairo();
  const Computed& s = e.rt.style;
  // The knob tween is the position from 0 (off) to 1 (on), and it mixes the track's colour as well
  // as moving the knob.
  const double k = e.rt.knob.at(ctx.now)[0];
  Color off =
      s.background.kind == Fill::Kind::Solid ? s.background.solidColor() : Color{1, 1, 1, 0.18};
  // For a selected toggle the solid background is not used as the off end of the mix; translucent
  // white takes its place. At k = 1 the track is the accent colour in either case.
  if (e.selected() && s.background.kind == Fill::Kind::Solid) off = Color{1, 1, 1, 0.18};
  const Color on = s.accent;
  const Color track{off.r + (on.r - off.r) * k, off.g + (on.g - off.g) * k,
                    off.b + (on.b - off.b) * k, off.a + (on.a - off.a) * k};
  roundedPath(cr, b.x, b.y, b.w, b.h, b.h / 2);
  setColor(cr, track);
  cairo_fill(cr);
  const double inset = 3, d = b.h - 2 * inset;
  // The knob travels the width less the height. In a 44 x 24 toggle its diameter is 18 and its
  // left edge goes from 3 to 23, which leaves 3 units free at each end.
  const double x = b.x + inset + k * (b.w - b.h);
  cairo_arc(cr, x + d / 2, b.y + b.h / 2 + 0.5, d / 2, 0, 2 * std::numbers::pi);
  setColor(cr, {0, 0, 0, 0.25});
  cairo_fill(cr);
  cairo_arc(cr, x + d / 2, b.y + b.h / 2, d / 2, 0, 2 * std::numbers::pi);
  setColor(cr, {1, 1, 1, 1});
  cairo_fill(cr);
}

void paintField(Element& e, PaintContext& ctx, const Rect& c) {
  cairo_t* cr = ctx.canvas.cairo();
  const Computed& s = e.rt.style;
  const TextEdit& ed = e.edit();
  const bool focused = (e.rt.states & S_FOCUSED) != 0;
  cairo_save(cr);
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  cairo_clip(cr);
  const TextBlock& value = e.rt.text;
  // The line counts as at least 1.2 font sizes high, so caret and placeholder keep their place
  // when the value is empty and its block may have no height.
  const double textY = c.y + (c.h - std::max(value.size().h, s.fontSize * 1.2)) / 2;
  if (ed.value.empty()) {
    Computed ph = s;
    ph.textColor = s.placeholderColor;
    ph.textShadow.clear();
    ph.textFill = {};
    e.rt.subText.paint(cr, ph, c.x, textY, c.w);
  }
  // Keep the caret in view.
  const double caret = value.caretX(ed.caret);
  double& scroll = e.rt.fieldScroll;
  // Two units are kept free at the right for the caret, which is 1.5 wide. With a field 100 wide,
  // a caret at 150 and no scroll yet, the scroll becomes 52 and the caret lands at 98.
  if (caret - scroll > c.w - 2) scroll = caret - c.w + 2;
  if (caret - scroll < 0) scroll = caret;
  // After text is deleted this pulls the scroll back, so no needless gap stays at the right. The
  // result is kept in the element's runtime state for the next paint.
  scroll = std::max(0.0, std::min(scroll, std::max(0.0, value.size().w - c.w + 2)));
  const double x = c.x - scroll;
  // Painted before the value, so the glyphs lie on top of the highlight.
  if (focused && ed.hasSelection()) {
    const double a = value.caretX(ed.selStart()), z = value.caretX(ed.selEnd());
    cairo_rectangle(cr, x + a, textY, z - a, s.fontSize * 1.2);
    setColor(cr, s.accent, 0.35);
    cairo_fill(cr);
  }
  if (!ed.value.empty()) {
    Computed left = s;
    // Caret and selection are measured from the left edge of the text, so the value has to be set
    // from there too, whatever alignment the style asks for.
    left.textAlign = TextAlign::Left;
    value.paint(cr, left, x, textY, value.size().w);
  }
  if (focused) {
    // Snapped to a device pixel to keep its left edge sharp: at dpr 2, 10.3 becomes 21 / 2 = 10.5.
    cairo_rectangle(cr, std::round((x + caret) * ctx.dpr) / ctx.dpr, textY, 1.5, s.fontSize * 1.2);
    setColor(cr, s.accent);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paintImage(const Element& e, cairo_t* cr, const Rect& c) {
  const canvas::Image& img = e.image();
  if (img.empty() || c.w <= 0 || c.h <= 0) return;
  // The smaller ratio fits the whole picture inside the area, keeping its proportions. A 200 x 100
  // picture in a 100 x 100 area gets k = 0.5 and is centred with 25 units free above and below.
  const double k = std::min(c.w / img.width(), c.h / img.height());
  cairo_save(cr);
  cairo_translate(cr, c.x + (c.w - img.width() * k) / 2, c.y + (c.h - img.height() * k) / 2);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, img.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void paintSurface(Element& e, PaintContext& ctx, const Rect& c) {
  cairo_t* cr = ctx.canvas.cairo();
  if (c.w <= 0 || c.h <= 0) return;
  PaintRequest& req = e.requestState();
  if (!req.kind.empty() && ctx.requests && *ctx.requests) {
    const int w = int(std::ceil(c.w * ctx.dpr)), h = int(std::ceil(c.h * ctx.dpr));
    canvas::Image& img = e.rt.requestImage;
    // The request painter runs only when no picture of the present device size is held; other
    // paints reuse the one kept on the element. A new size or ratio therefore calls it again.
    if (img.empty() || img.width() != w || img.height() != h) {
      img = canvas::Image(w, h);
      canvas::Canvas tile(img);
      tile.scale(ctx.dpr, ctx.dpr);
      (*ctx.requests)(req, tile, c.w, c.h);
      req.done = true;
    }
    drawImageAt(cr, img, c.x, c.y, ctx.dpr);
  }
  if (e.painter()) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    canvas::Canvas& cv = ctx.canvas;
    cv.save();
    // paintTree moves and scales cairo directly, so the current matrix is handed to the canvas
    // explicitly before the painter runs. It is set on cairo again afterwards, for the drawing
    // that follows.
    cv.setTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    cv.translate(c.x, c.y);
    e.painter()(cv, c.w, c.h);
    cv.restore();
    cairo_set_matrix(cr, &m);
  }
}

// Widens the context's painted area by a rectangle in user space. All four corners are converted
// because under a rotation any of them may be the outermost.
void track(PaintContext& ctx, const Rect& r) {
  cairo_t* cr = ctx.canvas.cairo();
  const double xs[2] = {r.x, r.x + r.w}, ys[2] = {r.y, r.y + r.h};
  for (double x : xs) {
    for (double y : ys) {
      double dx = x, dy = y;
      cairo_user_to_device(cr, &dx, &dy);
      ctx.x0 = std::min(ctx.x0, dx);
      ctx.y0 = std::min(ctx.y0, dy);
      ctx.x1 = std::max(ctx.x1, dx);
      ctx.y1 = std::max(ctx.y1, dy);
    }
  }
}

// Keyboard focus: a light ring just outside the element over a dark halo,
// so that it reads on the dark screens and on the gold and green buttons.
constexpr double RING_GAP_PX = 3;
constexpr double RING_WIDTH_PX = 2.5;
constexpr double RING_HALO_PX = 1.5;
constexpr Color RING_COLOR{0.56, 0.83, 1.0, 1};  // #8fd3ff
constexpr Color RING_HALO{0.02, 0.03, 0.07, 0.85};

void paintRing(const Element& e, PaintContext& ctx, const Rect& b) {
  cairo_t* cr = ctx.canvas.cairo();
  // The path runs down the middle of the ring, 3 + 1.25 = 4.25 units out, which leaves the gap of
  // 3 between the box and the ring's inner edge.
  const double out = RING_GAP_PX + RING_WIDTH_PX / 2;
  const double r = std::max(0.0, e.rt.style.radius) + out;
  const Rect ring{b.x - out, b.y - out, b.w + 2 * out, b.h + 2 * out};
  track(ctx,
        {ring.x - RING_WIDTH_PX - RING_HALO_PX, ring.y - RING_WIDTH_PX - RING_HALO_PX,
         ring.w + 2 * (RING_WIDTH_PX + RING_HALO_PX), ring.h + 2 * (RING_WIDTH_PX + RING_HALO_PX)});
  roundedPath(cr, ring.x, ring.y, ring.w, ring.h, r);
  // The halo is a wider stroke of the same path, 5.5 units against 2.5, so 1.5 of it shows on each
  // side once the ring is painted over it.
  cairo_set_line_width(cr, RING_WIDTH_PX + 2 * RING_HALO_PX);
  setColor(cr, RING_HALO);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, RING_WIDTH_PX);
  setColor(cr, RING_COLOR);
  cairo_stroke(cr);
}

}  // namespace

// Tells whether paintTree adds the element to the painted area. A container with no text, action,
// painter, background, border or shadow does not count, so a screen-sized wrapper does not widen
// the area; its children are tracked on their own.
bool paintsOwnPixels(const Element& e) {
  const bool container =
      e.kind() == Kind::Box || e.kind() == Kind::Grid || e.kind() == Kind::Scroll;
  const Computed& s = e.rt.style;
  return !container || !e.text().empty() || !e.action().empty() || e.painter() ||
         !s.background.none() || s.border.width > 0 || !s.shadows.empty();
}

// Extends the laid-out bounds to where glyphs and their shadows may reach. The result is in the
// same coordinates as the bounds, before the element's transform.
Rect inkBounds(const Element& e) {
  const Rect& r = e.rt.bounds;
  const bool text = !e.text().empty() || e.kind() == Kind::Field;
  if (!text) return r;
  const Computed& s = e.rt.style;
  // A line longer than the box stands out on the side its alignment leaves open.
  double over = 0, overH = 0;
  for (const TextBlock* t : {&e.rt.text, &e.rt.subText}) {
    over = std::max(over, t->size().w - e.rt.box.w);
    overH = std::max(overH, t->size().h - e.rt.box.h);
  }
  // `over` is never below 0. Text 30 units too wide stands out 30 to the right when left-aligned,
  // 15 on each side when centred, and 30 to the left otherwise.
  const double left = s.textAlign == TextAlign::Left     ? 0
                      : s.textAlign == TextAlign::Center ? over / 2
                                                         : over;
  const double right = std::max(0.0, over) - left;
  const double glyphs = s.fontSize * TEXT_OVERHANG_EM;
  const double top = glyphs + std::max(0.0, overH);
  Rect ink{r.x - glyphs - std::max(0.0, left), r.y - top,
           r.w + 2 * glyphs + std::max(0.0, left) + right, r.h + 2 * top};
  double x0 = ink.x, y0 = ink.y, x1 = ink.x + ink.w, y1 = ink.y + ink.h;
  for (const Shadow& sh : s.textShadow) {
    // The same reach of 1.5 times the blur as for box shadows. The union with the ink keeps the
    // glyphs covered when the offset moves the shadow away from them.
    const double grow = sh.spread + sh.blur * 1.5;
    x0 = std::min(x0, ink.x + sh.x - grow);
    y0 = std::min(y0, ink.y + sh.y - grow);
    x1 = std::max(x1, ink.x + ink.w + sh.x + grow);
    y1 = std::max(y1, ink.y + ink.h + sh.y + grow);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Paints an element and its subtree inside one cairo_save and cairo_restore, so its transform and
// clips end with it. Transforms come first, then the optional group, box, content and children,
// then the ring.
void paintTree(Element& e, PaintContext& ctx) {
  if (e.hidden()) return;
  cairo_t* cr = ctx.canvas.cairo();
  const Computed& s = e.rt.style;
  const double now = ctx.now;
  // This check comes before the return for invisible elements. An element fading in from 0 would
  // otherwise not report that it is moving, and nothing here would ask for the next frame.
  if (e.rt.opacity.running(now) || e.rt.transform.running(now) || e.rt.bg.running(now) ||
      e.rt.borderColor.running(now) || e.rt.fg.running(now) || e.rt.knob.running(now) ||
      e.rt.offset.running(now)) {
    ctx.running = true;
  }
  const Sample anim = currentPose(e, now, ctx.reducedMotion);
  if (anim.running) ctx.running = true;
  const Pose p = anim.active ? anim.pose : Pose{};
  const double opacity = std::clamp(e.rt.opacity.at(now)[0] * p.opacity, 0.0, 1.0);
  if (opacity <= 0.002) return;
  const auto tr = e.rt.transform.at(now);
  const auto off = e.rt.offset.at(now);
  // Style transform, animation pose and position transition are combined: shifts add up, while
  // scales and opacities multiply.
  const double tx = tr[0] + p.x + off[0], ty = tr[1] + p.y + off[1];
  const double scale = tr[2] * p.scale;
  const Rect& b = e.rt.box;

  cairo_save(cr);
  if (tx != 0 || ty != 0) cairo_translate(cr, tx, ty);
  if (scale != 1 || p.rotate != 0) {
    // Rotation and scaling turn about the centre of the box, so the origin is moved there and back
    // again.
    const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, p.rotate * std::numbers::pi / 180);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -cx, -cy);
  }
  if (paintsOwnPixels(e)) track(ctx, inkBounds(e));
  const bool filtered = s.saturation != 1 || s.brightness != 1;
  // A bare text fades by its own alpha, without a group.
  const bool bareText = (e.kind() == Kind::Text || e.kind() == Kind::Link) &&
                        e.children().empty() && s.background.none() && s.border.width <= 0 &&
                        s.shadows.empty() && !filtered;
  // With partial opacity the subtree is composited as one picture, so overlapping children do not
  // show through each other. A filter needs the finished pixels and therefore a group as well.
  const bool group = (opacity < 0.999 && !bareText) || filtered;
  if (group) {
    const Rect& g = e.rt.bounds;
    // The group is kept to the bounds of the subtree, with 2 units to spare, so that no buffer for
    // the whole target is needed.
    cairo_rectangle(cr, g.x - 2, g.y - 2, g.w + 4, g.h + 4);
    cairo_clip(cr);
    cairo_push_group(cr);
  }

  paintBox(e, ctx, b);
  const Rect c = contentBox(e, b);
  switch (e.kind()) {
    case Kind::Text:
    case Kind::Link:
      // Inside a group the opacity is applied when the group is painted, so passing it here too
      // would fade the text twice.
      paintText(e, ctx, c, e.rt.text, group ? 1 : opacity);
      break;
    case Kind::Toggle:
      paintToggle(e, ctx, b);
      break;
    case Kind::Field:
      paintField(e, ctx, c);
      break;
    case Kind::Image:
      paintImage(e, cr, c);
      break;
    case Kind::Surface:
      paintSurface(e, ctx, c);
      break;
    // Box, Button, Grid and Scroll have no content of their own at this point; what they hold is
    // painted as children.
    default:
      break;
  }
  if (!e.children().empty()) {
    const bool clip = s.clip;
    if (clip) {
      cairo_save(cr);
      roundedPath(cr, b.x, b.y, b.w, b.h, s.radius);
      cairo_clip(cr);
    }
    // Moved after the clip is set, so the window stays in place while the content scrolls.
    if (e.kind() == Kind::Scroll) cairo_translate(cr, 0, -e.rt.scrollY);
    for (const auto& child : e.children())
      paintTree(*child, ctx);
    // Undone by hand because without a clip no cairo_restore follows here, and the focus ring
    // would be painted at the scrolled position.
    if (e.kind() == Kind::Scroll) cairo_translate(cr, 0, e.rt.scrollY);
    if (clip) cairo_restore(cr);
  }

  if (group) {
    cairo_pattern_t* pat = cairo_pop_group(cr);
    cairo_surface_t* surf = nullptr;
    // The filter changes pixels in memory, so it applies only where cairo made the group an image
    // surface; another surface type is painted unfiltered.
    if (filtered && cairo_pattern_get_surface(pat, &surf) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surf) == CAIRO_SURFACE_TYPE_IMAGE) {
      filterSurface(surf, s.saturation, s.brightness);
    }
    cairo_set_source(cr, pat);
    cairo_paint_with_alpha(cr, opacity);
    cairo_pattern_destroy(pat);
  }
  // Painted after the group is composited, so the element's own fading and filter leave the ring
  // alone, but before the restore, so the ring moves and scales with the element.
  if (&e == ctx.ring) paintRing(e, ctx, b);
  cairo_restore(cr);
}

}  // namespace ui
