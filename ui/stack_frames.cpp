// The stack's frames: laying out and painting the layers into their cached
// pictures, and putting those together over the board (ui/stack.h).
//
// Sections, in order:
//   layout and paint   layoutLayer, pictureFor, firstPicture, paintInto,
//                      cropPicture, paintLayer, update, prepare, advance
//   compositing        composite, compositeLive, covers, firstShown,
//                      layOutShown, covered, render, the tooltip's layer
//   live recompose     stamps, onlyLiveChanged, recompose, needsFrame
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ui/effects.h"
#include "ui/layout.h"
#include "ui/stack.h"

namespace ui {

void Stack::layoutLayer(Layer& l) {
  restoreFocus(l);
  LayoutContext ctx{sheet_, text_, now_, reducedMotion_, pass_, &colors_};
  Element& root = *l.root_;
  styleTree(root, nullptr, ctx);
  if (l.spec_.scroll) {
    layoutTree(root, width_, -1, ctx, height_);
  } else {
    layoutTree(root, width_, height_, ctx);
  }
  pass_ = ctx.pass;
  l.maxScroll_ = std::max(0.0, root.box().h - height_);
  l.scrollY_ = std::clamp(l.scrollY_, 0.0, l.maxScroll_);
  root.markClean();
  l.forcePaint_ = true;
  ++l.layouts_;
}

namespace {

// Whether painting the element would leave every pixel clear: an empty
// layer (the board's, the toasts' between toasts) then keeps no picture.
bool blank(const Element& e) {
  if (e.hidden()) return true;
  if (paintsOwnPixels(e)) return false;
  return std::all_of(e.children().begin(), e.children().end(),
                     [](const ElementPtr& c) { return blank(*c); });
}

// A layer's picture covers only what it paints, with this much room around
// it in device pixels so a text that grows a little still fits.
constexpr int PICTURE_ROOM_PX = 24;
// A picture that would cover more than this share of the window covers all of it.
constexpr double WHOLE_PICTURE_SHARE = 0.5;

bool inside(const Layer::DeviceBox& inner, const Layer::DeviceBox& outer) {
  return inner.empty() || (inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
                           inner.y1 <= outer.y1);
}

long area(const Layer::DeviceBox& b) {
  return b.empty() ? 0 : long(b.x1 - b.x0) * (b.y1 - b.y0);
}

// A picture this many times larger than what it holds is cut down to it.
constexpr long PICTURE_SHRINK_RATIO = 4;

}  // namespace

// The picture to paint a layer into, given what it painted last time.
Layer::DeviceBox Stack::pictureFor(const Layer::DeviceBox& ink) const {
  const int w = std::max(1, int(std::ceil(width_ * dpr_)));
  const int h = std::max(1, int(std::ceil(height_ * dpr_)));
  Layer::DeviceBox box{std::max(0, ink.x0 - PICTURE_ROOM_PX), std::max(0, ink.y0 - PICTURE_ROOM_PX),
                       std::min(w, ink.x1 + PICTURE_ROOM_PX),
                       std::min(h, ink.y1 + PICTURE_ROOM_PX)};
  if (ink.empty()) box = {0, 0, 1, 1};
  const double share = double(box.x1 - box.x0) * (box.y1 - box.y0) / (double(w) * h);
  if (share > WHOLE_PICTURE_SHARE) box = {0, 0, w, h};
  return box;
}

// The picture for a layer's first paint. The layer's content (under the
// root that holds it, and any other lone wrappers) paints at least where its
// top element paints itself (most often the whole window), so the picture
// starts there; when no such element tops it, the first paint goes into a
// one-pixel picture that only measures.
Layer::DeviceBox Stack::firstPicture(const Layer& l) const {
  const Element* e = l.root_.get();
  while (!paintsOwnPixels(*e) && e->children().size() == 1)
    e = e->children().front().get();
  if (!paintsOwnPixels(*e) || e->hidden()) return pictureFor({});
  const Rect r = inkBounds(*e);
  const double y = r.y - l.scrollY_;
  return pictureFor({.x0 = int(std::floor(r.x * dpr_)),
                     .y0 = int(std::floor(y * dpr_)),
                     .x1 = int(std::ceil((r.x + r.w) * dpr_)),
                     .y1 = int(std::ceil((y + r.h) * dpr_))});
}

// Paints the layer's elements into its picture, which covers `box` of the
// window; returns what the painting covered, in the window's device pixels.
Layer::DeviceBox Stack::paintInto(Layer& l, const Layer::DeviceBox& box) {
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (!l.cache_ || l.cache_->width() != w || l.cache_->height() != h) {
    l.cache_ = std::make_unique<canvas::Canvas>(canvas::Image(w, h));
    l.painted_ = {};
  }
  cairo_t* cr = l.cache_->cairo();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  if (!l.painted_.empty()) {
    const auto& p = l.painted_;
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, p.x0 - l.picture_.x0, p.y0 - l.picture_.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  l.picture_ = box;
  l.painted_ = {};
  cairo_translate(cr, -box.x0, -box.y0);
  cairo_scale(cr, dpr_, dpr_);
  cairo_translate(cr, 0, -l.scrollY_);
  PaintContext pc{*l.cache_, dpr_, now_, reducedMotion_, &requests_, &images_, focused()};
  if (focusVisible_) pc.ring = pc.focused;
  paintTree(*l.root_, pc);
  cairo_restore(cr);
  l.running_ = pc.running;
  Layer::DeviceBox ink;
  if (pc.x1 > pc.x0) {
    const int ww = std::max(1, int(std::ceil(width_ * dpr_)));
    const int wh = std::max(1, int(std::ceil(height_ * dpr_)));
    ink.x0 = std::clamp(int(std::floor(pc.x0)) - 1 + box.x0, 0, ww);
    ink.y0 = std::clamp(int(std::floor(pc.y0)) - 1 + box.y0, 0, wh);
    ink.x1 = std::clamp(int(std::ceil(pc.x1)) + 1 + box.x0, 0, ww);
    ink.y1 = std::clamp(int(std::ceil(pc.y1)) + 1 + box.y0, 0, wh);
  }
  return ink;
}

// Keeps only `box` of the layer's picture, which holds all its painting.
void Stack::cropPicture(Layer& l, const Layer::DeviceBox& box) {
  auto kept = std::make_unique<canvas::Canvas>(canvas::Image(box.x1 - box.x0, box.y1 - box.y0));
  cairo_t* cr = kept->cairo();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, l.cache_->image().surface(), l.picture_.x0 - box.x0,
                           l.picture_.y0 - box.y0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  l.cache_ = std::move(kept);
  l.picture_ = box;
}

void Stack::paintLayer(Layer& l) {
  if (blank(*l.root_)) {
    l.cache_.reset();
    l.picture_ = {};
    l.painted_ = {};
    l.running_ = false;
    l.forcePaint_ = false;
    l.root_->markClean();
    ++l.paints_;
    return;
  }
  // Painted where it painted before (or first where its root paints);
  // where it now reaches further, painted again into a picture that holds it.
  Layer::DeviceBox box = l.cache_ ? l.picture_ : firstPicture(l);
  Layer::DeviceBox ink = paintInto(l, box);
  if (!inside(ink, box)) {
    box = pictureFor(ink);
    ink = paintInto(l, box);
  }
  l.painted_ = ink;
  const Layer::DeviceBox fits = pictureFor(ink);
  if (area(fits) * PICTURE_SHRINK_RATIO <= area(box)) cropPicture(l, fits);

  l.forcePaint_ = false;
  l.root_->markClean();
  ++l.paints_;
}

void Stack::update() {
  for (auto& l : layers_) {
    if (!l->hidden() && l->root_->needsLayout()) layoutLayer(*l);
  }
}

void Stack::prepare() {
  for (auto& l : layers_) {
    if (l->hidden()) continue;
    if (l->root_->needsLayout()) layoutLayer(*l);
    if (l->root_->needsPaint() || l->running_ || l->forcePaint_) paintLayer(*l);
  }
}

void Stack::advance(double nowMs) {
  now_ = nowMs;
  for (auto& l : layers_) {
    if (l->live_ && !l->hidden() && l->live_->tick) l->live_->tick(nowMs);
  }
  stepTip();
}

void Stack::composite(cairo_t* tcr, Layer& l, canvas::Canvas& target) {
  if (l.blur_ > 0 || l.dim_.a > 0) {
    if (l.blur_ > 0 && l.backdropImage_.empty()) {
      // What lies under the layer, blurred once at half resolution.
      cairo_surface_flush(target.image().surface());
      canvas::Image half((target.width() + 1) / 2, (target.height() + 1) / 2);
      cairo_t* c = cairo_create(half.surface());
      cairo_scale(c, 0.5, 0.5);
      cairo_set_source_surface(c, target.image().surface(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
      cairo_paint(c);
      cairo_destroy(c);
      blurSurface(half.surface(), l.blur_ * dpr_ / 2);
      l.backdropImage_ = half;
    }
    if (!l.backdropImage_.empty()) {
      cairo_save(tcr);
      cairo_scale(tcr, 2, 2);
      cairo_set_source_surface(tcr, l.backdropImage_.surface(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(tcr), CAIRO_FILTER_BILINEAR);
      cairo_set_operator(tcr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(tcr);
      cairo_restore(tcr);
    }
    cairo_set_source_rgba(tcr, l.dim_.r, l.dim_.g, l.dim_.b, l.dim_.a);
    cairo_paint(tcr);
  }
  if (!l.painted_.empty()) {
    const auto& p = l.painted_;
    cairo_set_source_surface(tcr, l.cache_->image().surface(), l.picture_.x0, l.picture_.y0);
    cairo_rectangle(tcr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    cairo_fill(tcr);
  }
  if (l.live_) compositeLive(tcr, l);
}

namespace {

// Joins boxes that overlap into the box around both, until none overlap.
// Where a particle was and where it is now mostly overlap: one box instead
// of two is cheaper to clip to and to send to the display, and the few
// pixels it adds are put together from the same layers, so they come out
// as they were.
void joinOverlapping(std::vector<Rect>& boxes) {
  const auto overlap = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size();) {
        if (!overlap(boxes[i], boxes[j])) {
          ++j;
          continue;
        }
        const Rect& a = boxes[i];
        const Rect& b = boxes[j];
        const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        const double x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
        boxes[i] = {.x = x0, .y = y0, .w = x1 - x0, .h = y1 - y0};
        boxes.erase(boxes.begin() + std::ptrdiff_t(j));
        joined = true;
      }
  }
}

// A logical box as whole device pixels, as a path.
void deviceRect(cairo_t* cr, const Rect& r, double dpr) {
  const double x0 = std::floor(r.x * dpr), y0 = std::floor(r.y * dpr);
  const double x1 = std::ceil((r.x + r.w) * dpr), y1 = std::ceil((r.y + r.h) * dpr);
  if (x1 > x0 && y1 > y0) cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

// Copies the picture where it holds something, scaled to device pixels.
void Stack::compositeLive(cairo_t* tcr, Layer& l) {
  const LiveSource& src = *l.live_;
  l.liveShown_ = src.drawn ? src.drawn() : std::vector<Rect>{};
  l.liveVersion_ = src.version ? src.version() : 0;
  if (l.liveShown_.empty() || !src.picture) return;
  const canvas::Image& picture = src.picture();
  if (picture.empty()) return;
  cairo_surface_flush(picture.surface());
  cairo_save(tcr);
  cairo_new_path(tcr);
  for (const Rect& r : l.liveShown_)
    deviceRect(tcr, r, dpr_);
  cairo_clip(tcr);
  cairo_scale(tcr, dpr_, dpr_);
  cairo_set_source_surface(tcr, picture.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(tcr),
                           dpr_ == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_paint(tcr);
  cairo_restore(tcr);
}

bool Stack::covers(const Layer& l) const {
  if (l.hidden() || l.live_ || l.spec_.scroll || l.root_->needsLayout()) return false;
  const Element& root = *l.root_;
  const Element::Runtime& rt = root.rt;
  const Computed& s = rt.style;
  const bool still = rt.animations.empty() && !rt.bg.running(now_) && !rt.opacity.running(now_) &&
                     rt.opacity.at(now_)[0] >= 1 && !rt.transform.running(now_) &&
                     rt.transform.at(now_) == rt.transform.to &&
                     rt.transform.to == std::array<double, 3>{0, 0, 1};
  const bool opaque = s.background.kind == Fill::Kind::Solid && rt.bg.at(now_)[3] >= 1 &&
                      s.opacity >= 1 && s.saturation == 1 && s.brightness == 1 && s.radius <= 0;
  const Rect& b = rt.box;
  const bool whole = b.x <= 0 && b.y <= 0 && b.x + b.w >= width_ && b.y + b.h >= height_;
  return still && opaque && whole && !root.hidden();
}

std::size_t Stack::firstShown() const {
  for (std::size_t i = layers_.size(); i-- > 0;) {
    if (covers(*layers_[i])) return i;
  }
  return 0;
}

std::size_t Stack::layOutShown() {
  for (std::size_t i = layers_.size(); i-- > 0;) {
    Layer& l = *layers_[i];
    if (l.hidden()) continue;
    if (l.root_->needsLayout()) layoutLayer(l);
    if (covers(l)) return i;
  }
  return 0;
}

bool Stack::covered() {
  const std::size_t first = layOutShown();
  return first > 0 || (!layers_.empty() && covers(*layers_[0]));
}

void Stack::render(canvas::Canvas& target, bool keepUnder) {
  cairo_t* tcr = target.cairo();
  cairo_save(tcr);
  cairo_identity_matrix(tcr);
  cairo_reset_clip(tcr);
  bool kept = false;
  const std::size_t first = layOutShown();
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    Layer& l = *layers_[i];
    if (l.hidden() || i < first) {
      l.liveShown_.clear();
      continue;
    }
    if (l.root_->needsLayout()) layoutLayer(l);
    if (l.root_->needsPaint() || l.running_ || l.forcePaint_) paintLayer(l);
    if (l.live_ && keepUnder && !kept) {
      // A copy of the frame so far, for the frames in which only live pictures move.
      cairo_surface_flush(target.image().surface());
      // The same buffer frame after frame while the window keeps its size.
      if (under_.width() != target.width() || under_.height() != target.height())
        under_ = canvas::Image(target.width(), target.height());
      cairo_t* c = cairo_create(under_.surface());
      cairo_set_source_surface(c, target.image().surface(), 0, 0);
      cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
      cairo_paint(c);
      cairo_destroy(c);
      underStamps_ = stamps();
      kept = true;
    }
    composite(tcr, l, target);
  }
  if (!kept) under_ = {};
  compositeTip(tcr, target);
  cairo_restore(tcr);
}

// The tooltip goes over everything, the live pictures included.
void Stack::compositeTip(cairo_t* tcr, canvas::Canvas& target) {
  tipDrawn_ = false;
  if (!tipLayer_ || tipLayer_->hidden()) return;
  Layer& l = *tipLayer_;
  if (l.root_->needsLayout()) layoutLayer(l);
  if (l.root_->needsPaint() || l.running_ || l.forcePaint_) paintLayer(l);
  composite(tcr, l, target);
  tipDrawn_ = true;
}

bool Stack::tipChanged() const {
  if (!tipLayer_ || tipLayer_->hidden()) return tipDrawn_;
  const Layer& l = *tipLayer_;
  return !tipDrawn_ || l.root_->needsLayout() || l.root_->needsPaint() || l.running_ ||
         l.forcePaint_;
}

int Stack::stamps() const {
  int sum = int(layers_.size());
  for (const auto& l : layers_)
    sum += l->stamp_;
  return sum;
}

bool Stack::onlyLiveChanged() const {
  if (tipChanged()) return false;
  for (const auto& l : layers_) {
    if (l->hidden()) continue;
    if (l->root_->needsLayout() || l->root_->needsPaint() || l->running_ || l->forcePaint_)
      return false;
    if (l->blur_ > 0 && l->backdropImage_.empty()) return false;
  }
  return true;
}

// Copies the kept frame back over the damaged boxes (as whole device pixels,
// the clip recompose draws in), row by row: the two pictures share a format.
void Stack::restoreUnder(canvas::Canvas& target, const std::vector<Rect>& damage) {
  const std::uint8_t* from = std::as_const(under_).pixels();
  canvas::Image to = target.image();
  std::uint8_t* into = to.pixels();
  const int w = to.width(), h = to.height();
  for (const Rect& r : damage) {
    const int x0 = std::clamp(int(std::floor(r.x * dpr_)), 0, w);
    const int y0 = std::clamp(int(std::floor(r.y * dpr_)), 0, h);
    const int x1 = std::clamp(int(std::ceil((r.x + r.w) * dpr_)), 0, w);
    const int y1 = std::clamp(int(std::ceil((r.y + r.h) * dpr_)), 0, h);
    if (x1 <= x0) continue;
    for (int y = y0; y < y1; ++y)
      std::memcpy(into + std::size_t(y) * to.stride() + std::size_t(x0) * 4,
                  from + std::size_t(y) * under_.stride() + std::size_t(x0) * 4,
                  std::size_t(x1 - x0) * 4);
  }
}

bool Stack::recompose(canvas::Canvas& target) {
  if (under_.empty() || under_.width() != target.width() || under_.height() != target.height() ||
      underStamps_ != stamps() || !onlyLiveChanged())
    return false;
  // Every box a live picture showed or now shows.
  std::vector<Rect> damage;
  for (auto& l : layers_) {
    if (!l->live_ || l->hidden()) continue;
    if (l->live_->version && l->live_->version() == l->liveVersion_) continue;
    damage.insert(damage.end(), l->liveShown_.begin(), l->liveShown_.end());
    if (l->live_->drawn) {
      const std::vector<Rect> now = l->live_->drawn();
      damage.insert(damage.end(), now.begin(), now.end());
    }
  }
  joinOverlapping(damage);
  recomposedBoxes_ = damage;
  if (damage.empty()) return true;
  cairo_t* tcr = target.cairo();
  cairo_save(tcr);
  cairo_identity_matrix(tcr);
  cairo_reset_clip(tcr);
  cairo_new_path(tcr);
  for (const Rect& r : damage)
    deviceRect(tcr, r, dpr_);
  cairo_clip(tcr);
  restoreUnder(target, damage);
  bool above = false;
  for (auto& l : layers_) {
    if (l->hidden()) continue;
    above = above || l->live_.has_value();
    if (above) composite(tcr, *l, target);
  }
  compositeTip(tcr, target);
  cairo_restore(tcr);
  return true;
}

bool Stack::needsFrame() const {
  if (tipChanged()) return true;
  const std::size_t first = firstShown();
  for (std::size_t i = first; i < layers_.size(); ++i) {
    const auto& l = layers_[i];
    if (l->live_ && !l->hidden() && l->live_->version && l->live_->version() != l->liveVersion_)
      return true;
    if (l->hidden()) {
      if (!l->liveShown_.empty()) return true;
      continue;
    }
    if (l->root_->needsLayout() || l->root_->needsPaint() || l->running_ || l->forcePaint_)
      return true;
    if (l->blur_ > 0 && l->backdropImage_.empty()) return true;
  }
  return false;
}

}  // namespace ui
