/*
 * Implements the HTML canvas drawing model on a Cairo context over an image. A stack of states
 * holds the matrix, styles, line and font settings, and save and restore move it in step with
 * Cairo's own stack. The matrix is passed to Cairo as soon as it changes, the other settings when
 * something is painted. Path calls build up Cairo's current path, which fill, stroke and clip
 * keep; rectangles, images and text are drawn through asidePath so that this path survives them.
 * While the matrix cannot be inverted, path points and painting are skipped.
 */
#include "platform/canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/text.h"
#include "platform/text_engine.h"

namespace canvas {
namespace {

constexpr double TAU = 2 * std::numbers::pi;

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

cairo_matrix_t toCairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
  return c;
}

// this * other: `other` is applied first, as canvas transform() composes.
Matrix multiply(const Matrix& m, const Matrix& n) {
  // Translating by 10 and then scaling by 2 gives {2, 0, 0, 2, 10, 0}, which takes x = 3 to 16:
  // scaled first, then moved.
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

bool invertible(const Matrix& m) {
  // A determinant so small that its reciprocal overflows counts as singular too.
  const double det = m.a * m.d - m.b * m.c;
  return finite({m.a, m.b, m.c, m.d, m.e, m.f}) && std::isfinite(1.0 / det) && det != 0;
}

// The caller owns the returned pattern. The global alpha is multiplied into each stop, because a
// Cairo source has no opacity of its own to set.
cairo_pattern_t* gradientPattern(const Gradient& g, double alpha) {
  const bool degenerate =
      g.kind == Gradient::Kind::Linear
          ? (g.x0 == g.x1 && g.y0 == g.y1)
          : ((g.x0 == g.x1 && g.y0 == g.y1 && g.r0 == g.r1) || g.r0 < 0 || g.r1 < 0);
  // The canvas paints nothing for these; Cairo would paint the last stop.
  if (degenerate || g.stops.empty()) return cairo_pattern_create_rgba(0, 0, 0, 0);
  cairo_pattern_t* p = g.kind == Gradient::Kind::Linear
                           ? cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1)
                           : cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1);
  for (const ColorStop& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r, s.color.g, s.color.b,
                                      s.color.a * alpha);
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return p;
}

}  // namespace

Gradient Gradient::linear(double x0, double y0, double x1, double y1) {
  Gradient g;
  g.kind = Kind::Linear;
  g.x0 = x0, g.y0 = y0, g.x1 = x1, g.y1 = y1;
  return g;
}

Gradient Gradient::radial(double x0, double y0, double r0, double x1, double y1, double r1) {
  Gradient g;
  g.kind = Kind::Radial;
  g.x0 = x0, g.y0 = y0, g.r0 = r0, g.x1 = x1, g.y1 = y1, g.r1 = r1;
  return g;
}

Gradient& Gradient::addColorStop(double offset, std::string_view color) {
  const auto c = parseColor(color);
  // A colour that does not parse or an offset outside 0 to 1 adds no stop; NaN fails both
  // comparisons and is dropped as well.
  if (c && offset >= 0 && offset <= 1) stops.push_back({offset, *c});
  return *this;
}

// An empty image is replaced by a single pixel so the context has a surface to draw on. The state
// stack starts with one entry, which restore() keeps, so there is a current state at all times.
Canvas::Canvas(Image target) : image_(std::move(target)), states_(1) {
  if (image_.empty()) image_ = Image(1, 1);
  cr_ = cairo_create(image_.surface());
}

// Made at the first text, as most canvases draw none.
TextEngine& Canvas::textEngine() {
  if (!text_) text_ = std::make_unique<TextEngine>(cr_);
  return *text_;
}

Canvas::~Canvas() {
  // The text engine was made on this context, so it goes before the context does.
  text_.reset();
  cairo_destroy(cr_);
}

void Canvas::save() {
  states_.push_back(states_.back());
  cairo_save(cr_);
}

void Canvas::restore() {
  // An unmatched restore does nothing. Passing it on would put the Cairo context into a lasting
  // error state that stops further drawing.
  if (states_.size() < 2) return;
  states_.pop_back();
  cairo_restore(cr_);
  applyMatrix();
}

void Canvas::applyMatrix() {
  State& s = state();
  s.invertible = invertible(s.matrix);
  // Cairo also enters its error state when given a singular matrix, so it keeps the last usable
  // one. The state still records the real matrix, which getTransform reports and later transforms
  // build on.
  if (!s.invertible) return;
  const cairo_matrix_t m = toCairo(s.matrix);
  cairo_set_matrix(cr_, &m);
}

void Canvas::setTransform(double a, double b, double c, double d, double e, double f) {
  if (!finite({a, b, c, d, e, f})) return;
  state().matrix = {a, b, c, d, e, f};
  applyMatrix();
}

void Canvas::transform(double a, double b, double c, double d, double e, double f) {
  if (!finite({a, b, c, d, e, f})) return;
  state().matrix = multiply(state().matrix, {a, b, c, d, e, f});
  applyMatrix();
}

void Canvas::rotate(double angle) {
  // An infinite or NaN angle makes both values NaN, and transform() then ignores the call.
  const double c = std::cos(angle), s = std::sin(angle);
  transform(c, s, -s, c, 0, 0);
}

Matrix Canvas::getTransform() const {
  return state().matrix;
}

bool Canvas::pointOk(double x, double y) const {
  return state().invertible && finite({x, y});
}

void Canvas::beginPath() {
  cairo_new_path(cr_);
}

void Canvas::moveTo(double x, double y) {
  // Cairo converts the point with the matrix in force now, so later transforms do not move points
  // already in the path.
  if (pointOk(x, y)) cairo_move_to(cr_, x, y);
}

void Canvas::lineTo(double x, double y) {
  if (!pointOk(x, y)) return;
  // With no subpath the canvas starts one at the point.
  if (cairo_has_current_point(cr_)) {
    cairo_line_to(cr_, x, y);
  } else {
    cairo_move_to(cr_, x, y);
  }
}

void Canvas::closePath() {
  if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

void Canvas::quadraticCurveTo(double cx, double cy, double x, double y) {
  if (!pointOk(cx, cy) || !pointOk(x, y)) return;
  // Without a subpath the curve starts at its first control point, which also gives the lines
  // below a current point to read.
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cx, cy);
  double x0, y0;
  cairo_get_current_point(cr_, &x0, &y0);
  // Cairo has only cubic curves, so each cubic control point is put two thirds of the way from an
  // end to the quadratic one. For ends 0 and 9 with control 3 they fall at 2 and 5.
  cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0),
                 x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
}

void Canvas::bezierCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  if (!pointOk(c1x, c1y) || !pointOk(c2x, c2y) || !pointOk(x, y)) return;
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, c1x, c1y);
  cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
}

void Canvas::arc(double x, double y, double r, double start, double end, bool anticlockwise) {
  ellipse(x, y, r, r, 0, start, end, anticlockwise);
}

void Canvas::ellipse(double x, double y, double rx, double ry, double rotation, double start,
                     double end, bool anticlockwise) {
  if (!pointOk(x, y) || !finite({rx, ry, rotation, start, end}) || rx < 0 || ry < 0) return;
  // The canvas sweep: a whole turn once the angles are a turn apart in the
  // drawing direction, otherwise the difference taken modulo a turn.
  double sweep;
  // fmod keeps the sign of its input, so a turn is added and the result reduced again to land in 0
  // to one turn. Clockwise from 0 to -pi/2 sweeps 3pi/2, and anticlockwise from 0 to pi/2 sweeps
  // -3pi/2.
  if (!anticlockwise) {
    sweep = end - start >= TAU ? TAU : std::fmod(std::fmod(end - start, TAU) + TAU, TAU);
  } else {
    sweep = start - end >= TAU ? -TAU : -std::fmod(std::fmod(start - end, TAU) + TAU, TAU);
  }
  const double cr = std::cos(rotation), sr = std::sin(rotation);
  // Scales a unit circle to the two radii, rotates it and moves it to the centre; `tangent` is the
  // derivative of this with respect to the angle.
  auto point = [&](double t) {
    const double ux = rx * std::cos(t), uy = ry * std::sin(t);
    return std::pair{x + ux * cr - uy * sr, y + ux * sr + uy * cr};
  };
  auto tangent = [&](double t) {
    const double ux = -rx * std::sin(t), uy = ry * std::cos(t);
    return std::pair{ux * cr - uy * sr, ux * sr + uy * cr};
  };
  const auto [sx, sy] = point(start);
  // Joins the current point to the start of the arc with a straight line, or starts a subpath
  // there.
  lineTo(sx, sy);
  // Each segment covers at most a quarter turn, where the cubic stays close to the arc. The small
  // subtraction keeps rounding from adding a segment, so 3pi/2 gives 3 and not 4. A zero sweep
  // still gives one segment.
  const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (TAU / 4) - 1e-9)));
  const double step = sweep / segments;
  // About 0.5523 for a quarter turn. A negative step makes it negative, which points the tangents
  // along the anticlockwise direction.
  const double k = 4.0 / 3.0 * std::tan(step / 4);  // cubic approximation of a circular arc
  for (int i = 0; i < segments; ++i) {
    const double t0 = start + step * i, t1 = start + step * (i + 1);
    const auto [x0, y0] = point(t0);
    const auto [x1, y1] = point(t1);
    const auto [dx0, dy0] = tangent(t0);
    const auto [dx1, dy1] = tangent(t1);
    cairo_curve_to(cr_, x0 + k * dx0, y0 + k * dy0, x1 - k * dx1, y1 - k * dy1, x1, y1);
  }
}

void Canvas::arcTo(double x1, double y1, double x2, double y2, double r) {
  if (!pointOk(x1, y1) || !pointOk(x2, y2) || !std::isfinite(r) || r < 0) return;
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, x1, y1);
  double x0, y0;
  cairo_get_current_point(cr_, &x0, &y0);
  const double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  // Its size is la * lb * sin(angle), so the test below scales with both legs and does not depend
  // on how long they are.
  const double cross = ax * by - ay * bx;
  // Coincident or collinear points, or no radius: a straight line to (x1, y1).
  if (la == 0 || lb == 0 || r == 0 || std::abs(cross) <= 1e-12 * la * lb) {
    cairo_line_to(cr_, x1, y1);
    return;
  }
  const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
  // Rounding could push the dot product just past 1 or -1, where acos returns NaN.
  const double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));
  // Distance from the corner to where the circle touches each leg. For a right angle and r = 10
  // this is 10, and the centre lies about 14.14 from the corner along the bisector.
  const double along = r / std::tan(angle / 2);
  const double tx1 = x1 + ux * along, ty1 = y1 + uy * along;
  const double tx2 = x1 + vx * along, ty2 = y1 + vy * along;
  double bisx = ux + vx, bisy = uy + vy;
  const double lbis = std::hypot(bisx, bisy);
  // The length is not zero here, since legs pointing in opposite directions are collinear and have
  // already returned.
  bisx /= lbis, bisy /= lbis;
  const double toCentre = r / std::sin(angle / 2);
  const double cx = x1 + bisx * toCentre, cy = y1 + bisy * toCentre;
  // Turning towards +y from the first leg to the second draws with increasing angle.
  const bool anticlockwise = (-ux) * vy - (-uy) * vx < 0;
  // The straight part up to the first touching point comes from the lineTo inside ellipse().
  ellipse(cx, cy, r, r, 0, std::atan2(ty1 - cy, tx1 - cx), std::atan2(ty2 - cy, tx2 - cx),
          anticlockwise);
}

void Canvas::rect(double x, double y, double w, double h) {
  if (!pointOk(x, y) || !finite({w, h})) return;
  cairo_rectangle(cr_, x, y, w, h);
}

void Canvas::roundRect(double x, double y, double w, double h, double r) {
  if (!pointOk(x, y) || !finite({w, h, r}) || r < 0) return;
  // Negative sizes are turned round first, so x = 10 with w = -4 becomes x = 6 with w = 4.
  // Otherwise the radius limit below would go negative.
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  // Capped at half the shorter side so the corners cannot overlap: a 30 by 10 rectangle with r = 8
  // gets 5.
  r = std::min({r, w / 2, h / 2});
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr_);
  moveTo(x + r, y);
  arc(x + w - r, y + r, r, -pi / 2, 0);
  arc(x + w - r, y + h - r, r, 0, pi / 2);
  arc(x + r, y + h - r, r, pi / 2, pi);
  arc(x + r, y + r, r, pi, 3 * pi / 2);
  closePath();
  // Leaves the current point at the rectangle's corner, so a following lineTo starts there and not
  // at x + r.
  moveTo(x, y);
}

void Canvas::setSource(const Style& style) {
  const double alpha = state().alpha;
  if (const Color* c = std::get_if<Color>(&style)) {
    cairo_set_source_rgba(cr_, c->r, c->g, c->b, c->a * alpha);
    return;
  }
  cairo_pattern_t* p = gradientPattern(std::get<Gradient>(style), alpha);
  cairo_set_source(cr_, p);
  // The context holds its own reference to the pattern, so this one is released.
  cairo_pattern_destroy(p);
}

void Canvas::applyLine() {
  const State& s = state();
  cairo_set_line_width(cr_, s.lineWidth);
  // Both tables are indexed by enum value and must keep the order of those enums.
  static constexpr cairo_line_cap_t CAPS[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                              CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t JOINS[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr_, CAPS[int(s.cap)]);
  cairo_set_line_join(cr_, JOINS[int(s.join)]);
  cairo_set_miter_limit(cr_, s.miterLimit);
  double total = 0;
  for (double d : s.dash)
    total += d;
  // An empty list also ends here. Cairo treats an all-zero dash list as an error, so it must not
  // be passed on.
  if (total <= 0) {
    cairo_set_dash(cr_, nullptr, 0, 0);  // an all-zero pattern draws solid lines
    return;
  }
  // The offset moves the pattern along the line; only its remainder matters.
  double offset = std::fmod(s.dashOffset, total);
  if (offset < 0) offset += total;
  cairo_set_dash(cr_, s.dash.data(), int(s.dash.size()), offset);
}

void Canvas::fill(FillRule rule) {
  if (!state().invertible) return;
  cairo_set_fill_rule(
      cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setSource(state().fill);
  // The path is kept, so the same shape can be filled and then stroked.
  cairo_fill_preserve(cr_);
}

void Canvas::stroke() {
  if (!state().invertible) return;
  applyLine();
  setSource(state().stroke);
  cairo_stroke_preserve(cr_);
}

void Canvas::clip(FillRule rule) {
  if (!state().invertible) return;
  cairo_set_fill_rule(
      cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Cairo intersects the new clip with the old one, so clipping can only shrink the area;
  // restore() brings the wider one back.
  cairo_clip_preserve(cr_);
}

void Canvas::setFillStyle(std::string_view color) {
  // A colour that does not parse leaves the previous style in place.
  if (auto c = parseColor(color)) state().fill = *c;
}

void Canvas::setStrokeStyle(std::string_view color) {
  if (auto c = parseColor(color)) state().stroke = *c;
}

void Canvas::setLineWidth(double w) {
  if (std::isfinite(w) && w > 0) state().lineWidth = w;
}

void Canvas::setMiterLimit(double limit) {
  if (std::isfinite(limit) && limit > 0) state().miterLimit = limit;
}

void Canvas::setLineDash(std::vector<double> dash) {
  // One negative or non-finite entry rejects the whole list and keeps the old pattern.
  for (double d : dash) {
    if (!std::isfinite(d) || d < 0) return;
  }
  // An odd list is repeated to make it even.
  if (dash.size() % 2 == 1) dash.insert(dash.end(), dash.begin(), dash.end());
  state().dash = std::move(dash);
}

void Canvas::setLineDashOffset(double offset) {
  if (std::isfinite(offset)) state().dashOffset = offset;
}

void Canvas::setGlobalAlpha(double alpha) {
  if (std::isfinite(alpha) && alpha >= 0 && alpha <= 1) state().alpha = alpha;
}

// Runs `draw` with an empty path and then puts the caller's path back. Cairo's save and restore do
// not cover the path, hence the copy. The copy is in user coordinates, so `draw` must leave the
// matrix as it found it or the path would return displaced.
template <class Draw>
void Canvas::asidePath(Draw draw) {
  if (!state().invertible) return;
  cairo_path_t* saved = cairo_copy_path(cr_);
  cairo_new_path(cr_);
  draw();
  cairo_new_path(cr_);
  cairo_append_path(cr_, saved);
  cairo_path_destroy(saved);
}

void Canvas::fillRect(double x, double y, double w, double h) {
  if (!finite({x, y, w, h}) || w == 0 || h == 0) return;
  asidePath([&] {
    cairo_rectangle(cr_, x, y, w, h);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    setSource(state().fill);
    cairo_fill(cr_);
  });
}

void Canvas::strokeRect(double x, double y, double w, double h) {
  // One side may be zero, which strokes a line; fillRect needs both, as it would have no area to
  // fill.
  if (!finite({x, y, w, h}) || (w == 0 && h == 0)) return;
  asidePath([&] {
    cairo_rectangle(cr_, x, y, w, h);
    applyLine();
    setSource(state().stroke);
    cairo_stroke(cr_);
  });
}

void Canvas::clearRect(double x, double y, double w, double h) {
  if (!finite({x, y, w, h}) || w == 0 || h == 0) return;
  asidePath([&] {
    cairo_save(cr_);
    // This operator makes the covered pixels transparent whatever the source or alpha. The
    // surrounding save and restore keep it from reaching later drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
  });
}

void Canvas::drawImage(const Image& img, double dx, double dy) {
  drawImage(img, 0, 0, img.width(), img.height(), dx, dy, img.width(), img.height());
}

void Canvas::drawImage(const Image& img, double dx, double dy, double dw, double dh) {
  drawImage(img, 0, 0, img.width(), img.height(), dx, dy, dw, dh);
}

void Canvas::drawImage(const Image& img, double sx, double sy, double sw, double sh, double dx,
                       double dy, double dw, double dh) {
  if (img.empty() || !finite({sx, sy, sw, sh, dx, dy, dw, dh})) return;
  // A zero target size would also divide by zero in the pattern scale below.
  if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0) return;
  const bool whole = sx == 0 && sy == 0 && sw == img.width() && sh == img.height();
  // Both branches yield a reference that is released at the end. Cutting out the part as its own
  // surface makes the edge repeat use its border, not neighbouring pixels of the larger image.
  cairo_surface_t* source = whole
                                ? cairo_surface_reference(img.surface())
                                : cairo_surface_create_for_rectangle(img.surface(), sx, sy, sw, sh);
  asidePath([&] {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(source);
    cairo_matrix_t m;
    // A pattern matrix maps drawing coordinates to image coordinates, the reverse of placing the
    // image. With sw = 100, dw = 50 and dx = 20, x = 45 reads image column 50.
    cairo_matrix_init_scale(&m, sw / dw, sh / dh);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(p, &m);
    // Edge pixels repeat outward, so a scaled image keeps crisp borders inside its rectangle.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    cairo_save(cr_);
    cairo_set_source(cr_, p);
    cairo_rectangle(cr_, dx, dy, dw, dh);
    if (state().alpha >= 1) {
      cairo_fill(cr_);
    } else {
      // A plain fill takes no opacity, so the rectangle becomes a clip and the image is painted
      // through it; the restore below removes that clip.
      cairo_clip(cr_);
      cairo_paint_with_alpha(cr_, state().alpha);
    }
    cairo_restore(cr_);
    cairo_pattern_destroy(p);
  });
  cairo_surface_destroy(source);
}

void Canvas::setFont(std::string_view css) {
  // A font string that does not parse keeps the previous font.
  if (text::parseFont(css)) state().font = std::string(css);
}

void Canvas::showText(std::string_view text, double x, double y, bool strokeIt) {
  if (!pointOk(x, y) || text.empty()) return;
  asidePath([&] {
    cairo_save(cr_);
    // With the origin moved to the anchor, the placement's left and top serve as offsets from it.
    cairo_translate(cr_, x, y);
    const TextEngine::Placed placed =
        textEngine().place(text, state().font, state().align, state().baseline);
    cairo_move_to(cr_, placed.left, placed.top);
    if (strokeIt) {
      // Stroking needs the glyph outlines as a path, while filling lets Pango draw the glyphs
      // directly. Both start at the current point set above.
      pango_cairo_layout_path(cr_, placed.layout);
      applyLine();
      setSource(state().stroke);
      cairo_stroke(cr_);
    } else {
      setSource(state().fill);
      pango_cairo_show_layout(cr_, placed.layout);
    }
    cairo_restore(cr_);
  });
}

void Canvas::fillText(std::string_view text, double x, double y) {
  showText(text, x, y, false);
}

void Canvas::strokeText(std::string_view text, double x, double y) {
  showText(text, x, y, true);
}

TextMetrics Canvas::measureText(std::string_view text) {
  // Metrics are in the font's own units, whatever the transform.
  cairo_save(cr_);
  // This also lets text be measured while the canvas matrix cannot be inverted.
  cairo_identity_matrix(cr_);
  const TextMetrics m =
      textEngine().place(text, state().font, state().align, state().baseline).metrics;
  cairo_restore(cr_);
  return m;
}

}  // namespace canvas
