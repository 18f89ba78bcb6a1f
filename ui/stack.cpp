#include "ui/stack.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/effects.h"
#include "ui/layout.h"

namespace ui {

Layer::Layer(LayerSpec settings)
    : spec_(std::move(settings)), root_(std::make_shared<Element>(Kind::Box)) {
  root_->setClasses("layer " + spec_.name);
  root_->setLabel(spec_.label);
}

Element* Layer::setContent(Node content) {
  root_->clear();
  scrollY_ = 0;
  return root_->append(std::move(content.ptr));
}

void Layer::show() {
  if (!spec_.hidden) return;
  spec_.hidden = false;
  ++stamp_;
  backdropImage_ = {};
  forcePaint_ = true;
}

void Layer::hide() {
  if (!spec_.hidden) ++stamp_;
  spec_.hidden = true;
  backdropImage_ = {};
  // A hidden layer's picture is window-sized: it is painted afresh when shown.
  cache_.reset();
  picture_ = {};
  painted_ = {};
}

void Layer::setLive(std::optional<LiveSource> source) {
  live_ = std::move(source);
  liveShown_.clear();
  liveVersion_ = 0;
  ++stamp_;
}

void Layer::setBackdrop(double blurPx, Color dim) {
  blur_ = blurPx;
  dim_ = dim;
  backdropImage_ = {};
}

void Layer::setEscape(std::string action, std::string arg) {
  escape_ = std::move(action);
  escapeArg_ = std::move(arg);
}

void Layer::scrollTo(double y) {
  const double next = std::clamp(y, 0.0, maxScroll_);
  if (next == scrollY_) return;
  scrollY_ = next;
  forcePaint_ = true;
}

Stack::Stack(const Stylesheet& sheet, bool reducedMotion)
    : sheet_(sheet), reducedMotion_(reducedMotion) {}

Stack::~Stack() = default;

Layer& Stack::add(LayerSpec settings) {
  auto l = std::make_unique<Layer>(std::move(settings));
  auto at = std::upper_bound(layers_.begin(), layers_.end(), l->order(),
                             [](int order, const auto& other) { return order < other->order(); });
  return **layers_.insert(at, std::move(l));
}

Layer* Stack::layer(std::string_view name) {
  for (auto& l : layers_) {
    if (l->name() == name) return l.get();
  }
  return nullptr;
}

void Stack::resize(double width, double height, double dpr) {
  width_ = width;
  height_ = height;
  dpr_ = std::clamp(dpr, 0.5, 4.0);
  under_ = {};
  hideTip();
  for (auto& l : layers_) {
    l->cache_.reset();
    l->picture_ = {};
    l->painted_ = {};
    l->backdropImage_ = {};
    l->root_->changed();
  }
}

void Stack::setReducedMotion(bool r) {
  reducedMotion_ = r;
  for (auto& l : layers_)
    l->root_->changed();
}

void Stack::setColorVariable(const std::string& name, Color c) {
  auto found = colors_.find(name);
  if (found != colors_.end() && found->second == c) return;
  colors_[name] = c;
  for (auto& l : layers_)
    l->root_->changed();
}

std::optional<Color> Stack::colorVariable(std::string_view name) const {
  auto found = colors_.find(name);
  if (found == colors_.end()) return std::nullopt;
  return found->second;
}

void Stack::setMarker(const std::string& name, std::string value) {
  markers_[name] = std::move(value);
}

std::string Stack::marker(std::string_view name) const {
  auto found = markers_.find(name);
  return found == markers_.end() ? std::string() : found->second;
}

void Stack::onAction(std::string scope, ActionHandler handler) {
  handlers_[std::move(scope)] = std::move(handler);
}

// ---- frames ----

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
  cairo_surface_flush(under_.surface());
  cairo_set_source_surface(tcr, under_.surface(), 0, 0);
  cairo_set_operator(tcr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(tcr);
  cairo_set_operator(tcr, CAIRO_OPERATOR_OVER);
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

// ---- hit testing ----

namespace {

bool takesInput(const Element& e) {
  return !e.action().empty() || e.pointerHandler() || e.kind() == Kind::Field;
}

// A dialog keeps its clicks: one inside it never reaches what lies around it.
Element* nearestInput(Element* e) {
  for (; e; e = e->parent()) {
    if (takesInput(*e)) return e;
    if (e->role() == "dialog") return nullptr;
  }
  return nullptr;
}

bool disabledChain(const Element* e) {
  for (; e; e = e->parent()) {
    if (e->disabled()) return true;
  }
  return false;
}

bool within(const Element* e, const Element* ancestor) {
  for (; e; e = e->parent()) {
    if (e == ancestor) return true;
  }
  return false;
}

Element* hitElement(Element& e, double x, double y, double now, bool reduced) {
  if (e.hidden() || !e.rt.style.pointerEvents) return nullptr;
  const Sample anim = currentPose(e, now, reduced);
  const Pose p = anim.active ? anim.pose : Pose{};
  const auto tr = e.rt.transform.at(now);
  const auto off = e.rt.offset.at(now);
  const Rect& b = e.rt.box;
  x -= tr[0] + p.x + off[0];
  y -= tr[1] + p.y + off[1];
  const double scale = tr[2] * p.scale;
  if (scale != 1 && scale > 0) {
    const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    x = cx + (x - cx) / scale;
    y = cy + (y - cy) / scale;
  }
  const bool inside = b.contains(x, y);
  if (e.rt.style.clip && !inside) return nullptr;
  const double cy = e.kind() == Kind::Scroll ? y + e.rt.scrollY : y;
  const auto& kids = e.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (Element* hit = hitElement(**it, x, cy, now, reduced)) return hit;
  }
  return inside ? &e : nullptr;
}

Element* nearestScroller(Element* e) {
  for (; e; e = e->parent()) {
    if (e->kind() == Kind::Scroll && e->rt.contentH > e->box().h + 0.5) return e;
  }
  return nullptr;
}

}  // namespace

Stack::Hit Stack::hitTest(double x, double y) {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& l = **it;
    if (l.hidden()) continue;
    if (l.root_->needsLayout()) layoutLayer(l);
    Element* hit = hitElement(*l.root_, x, y + l.scrollY_, now_, reducedMotion_);
    if (l.spec_.passThrough) {
      if (hit && (nearestInput(hit) || nearestScroller(hit))) return {&l, hit};
      continue;
    }
    return {&l, hit ? hit : l.root_.get()};
  }
  return {};
}

bool Stack::hits(double x, double y) {
  return hitTest(x, y).layer != nullptr;
}

Rect Stack::screenBox(const Layer& l, const Element& e) const {
  Rect r = e.box();
  for (Element* a = e.parent(); a; a = a->parent()) {
    if (a->kind() == Kind::Scroll) r.y -= a->rt.scrollY;
  }
  r.y -= l.scrollY_;
  return r;
}

// ---- input ----

void Stack::setState(Element* e, unsigned state, bool on) {
  if (!e) return;
  const unsigned before = e->rt.states;
  e->rt.states = on ? (before | state) : (before & ~state);
  if (e->rt.states != before) e->changed();
}

Element* Stack::focused() const {
  return focus_.lock().get();
}

void Stack::focus(Element* e, bool visible) {
  setFocus(e, e ? layerOf(e) : nullptr, visible);
}

Layer* Stack::layerOf(const Element* e) const {
  if (!e) return nullptr;
  const Element* root = e;
  while (root->parent())
    root = root->parent();
  for (const auto& l : layers_) {
    if (l->root_.get() == root) return l.get();
  }
  return nullptr;
}

// The focused element is still in a shown layer.
bool Stack::focusLive() const {
  const Layer* l = layerOf(focused());
  return l && !l->hidden();
}

void Stack::setFocus(Element* e, Layer* l, bool visible) {
  Element* old = focused();
  if (e && !l) e = nullptr;
  if (old != e) {
    setState(old, S_FOCUSED, false);
    focus_.reset();
    if (e) {
      focus_ = e->weak_from_this();
      setState(e, S_FOCUSED, true);
    }
  }
  if (visible != focusVisible_) {
    focusVisible_ = visible;
    if (e) e->repaint();
    if (old && old != e) old->repaint();
  }
  if (e) {
    marks_[l] = {e->action(), e->arg(), e->id(), e->name()};
  }
  focusTip(e, visible);
}

Layer* Stack::keyLayer() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& l = **it;
    if (!l.hidden() && !l.spec_.passThrough) return &l;
  }
  return nullptr;
}

namespace {

bool reachable(const Element& e) {
  return !e.hidden() && !e.disabled() && e.rt.style.pointerEvents && e.rt.style.opacity > 0.01;
}

// A presentation element (a veil that closes a dialog) takes clicks but is
// no stop for the keys: the dialog has its own close button.
bool focusable(const Element& e) {
  return (!e.action().empty() && e.role() != "presentation") || e.kind() == Kind::Field;
}

void collectFocusable(Element& e, std::vector<Element*>& out) {
  if (!reachable(e)) return;
  if (focusable(e) && e.parent()) {
    out.push_back(&e);
    return;  // a button's insides are part of it
  }
  for (const auto& c : e.children())
    collectFocusable(*c, out);
}

bool matches(const Element& e, const std::string& action, const std::string& arg,
             const std::string& id) {
  return e.action() == action && e.arg() == arg && e.id() == id;
}

}  // namespace

std::vector<Element*> Stack::focusOrder() {
  std::vector<Element*> out;
  Layer* l = keyLayer();
  if (!l) return out;
  if (l->root_->needsLayout()) layoutLayer(*l);
  collectFocusable(*l->root_, out);
  return out;
}

void Stack::moveFocus(int step) {
  Layer* l = keyLayer();
  const std::vector<Element*> order = focusOrder();
  if (!l || order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), focused());
  int next;
  if (at == order.end()) {
    next = step > 0 ? 0 : int(order.size()) - 1;
  } else {
    const int n = int(order.size());
    next = ((int(at - order.begin()) + step) % n + n) % n;
  }
  setFocus(order[size_t(next)], l, true);
  scrollIntoView(*l, *order[size_t(next)]);
}

void Stack::moveFocusToward(const std::string& arrow) {
  Layer* l = keyLayer();
  const std::vector<Element*> order = focusOrder();
  if (!l || order.empty()) return;
  Element* from = focused();
  if (std::find(order.begin(), order.end(), from) == order.end()) {
    // The first arrow lands on the main choice, where there is one.
    auto primary = std::find_if(order.begin(), order.end(),
                                [](const Element* e) { return e->hasClass("primary"); });
    Element* start = primary != order.end() ? *primary : order.front();
    setFocus(start, l, true);
    scrollIntoView(*l, *start);
    return;
  }
  const int dx = arrow == "ArrowRight" ? 1 : arrow == "ArrowLeft" ? -1 : 0;
  const int dy = arrow == "ArrowDown" ? 1 : arrow == "ArrowUp" ? -1 : 0;
  const Rect a = screenBox(*l, *from);
  constexpr double EDGE_SLACK_PX = 1;
  constexpr double SIDEWAYS_WEIGHT = 2;
  Element* best = nullptr;
  double bestScore = 0;
  for (Element* c : order) {
    if (c == from) continue;
    const Rect b = screenBox(*l, *c);
    double ahead, sideways;
    if (dy != 0) {
      ahead = dy > 0 ? b.y - (a.y + a.h) : a.y - (b.y + b.h);
      sideways = std::max({0.0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
    } else {
      ahead = dx > 0 ? b.x - (a.x + a.w) : a.x - (b.x + b.w);
      sideways = std::max({0.0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
    }
    if (ahead < -EDGE_SLACK_PX) continue;
    const double score = std::max(0.0, ahead) + SIDEWAYS_WEIGHT * sideways;
    if (!best || score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  if (!best) {
    // Nothing further that way: left and right step through the order.
    if (dx != 0) moveFocus(dx);
    return;
  }
  setFocus(best, l, true);
  scrollIntoView(*l, *best);
}

void Stack::scrollIntoView(Layer& l, Element& e) {
  constexpr double MARGIN_PX = 12;
  // Each scroll column around the element, innermost first, in layout coordinates.
  double top = e.box().y, bottom = e.box().y + e.box().h;
  for (Element* a = e.parent(); a; a = a->parent()) {
    if (a->kind() != Kind::Scroll) continue;
    const double viewTop = a->box().y, viewH = a->box().h;
    const double max = std::max(0.0, a->rt.contentH - viewH);
    double want = a->rt.scrollY;
    if (bottom - want > viewTop + viewH - MARGIN_PX) want = bottom - viewTop - viewH + MARGIN_PX;
    if (top - want < viewTop + MARGIN_PX) want = top - viewTop - MARGIN_PX;
    scrollBy(l, a, std::clamp(want, 0.0, max));
    top -= a->rt.scrollY;
    bottom -= a->rt.scrollY;
  }
  if (l.maxScroll_ <= 0) return;
  double want = l.scrollY_;
  if (bottom - want > height_ - MARGIN_PX) want = bottom - height_ + MARGIN_PX;
  if (top - want < MARGIN_PX) want = top - MARGIN_PX;
  l.scrollTo(want);
}

// After a rebuild, the focus goes back to the element doing the same thing.
void Stack::restoreFocus(Layer& l) {
  auto mark = marks_.find(&l);
  if (mark == marks_.end() || focusLive() || &l != keyLayer()) return;
  std::vector<Element*> order;
  collectFocusable(*l.root_, order);
  Element* found = nullptr;
  for (Element* c : order) {
    if (!matches(*c, mark->second.action, mark->second.arg, mark->second.id)) continue;
    if (!found || c->name() == mark->second.name) found = c;
    if (c->name() == mark->second.name) break;
  }
  if (!found) {
    marks_.erase(mark);
    return;
  }
  setFocus(found, &l, focusVisible_);
}

bool Stack::escape() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& l = **it;
    if (l.hidden()) continue;
    if (!l.escape_.empty()) {
      Element& root = *l.root_;
      Action a{l.escape_, l.escapeArg_, "", &root, root.scope()};
      auto found = handlers_.find(a.scope);
      if (found == handlers_.end()) found = handlers_.find("");
      if (found != handlers_.end() && found->second) {
        ActionHandler handler = found->second;
        handler(a);
      }
      return true;
    }
    if (!l.spec_.passThrough) return false;
  }
  return false;
}

void Stack::activate(Element& e) {
  auto keep = e.shared_from_this();
  if (e.kind() == Kind::Field) return;
  dispatch(e);
}

void Stack::dispatch(Element& e, std::string value) {
  Action a{e.action(), e.arg(), std::move(value), &e, ""};
  for (Element* s = &e; s; s = s->parent()) {
    if (!s->scope().empty()) {
      a.scope = s->scope();
      break;
    }
  }
  auto found = handlers_.find(a.scope);
  if (found == handlers_.end()) found = handlers_.find("");
  if (found != handlers_.end() && found->second) {
    ActionHandler handler = found->second;  // the handler may replace itself
    handler(a);
  }
}

double Stack::scrollOf(Layer& l, Element* scroller) const {
  return scroller ? scroller->rt.scrollY : l.scrollY_;
}

void Stack::scrollBy(Layer& l, Element* scroller, double to) {
  if (scroller) {
    const double max = std::max(0.0, scroller->rt.contentH - scroller->box().h);
    const double next = std::clamp(to, 0.0, max);
    if (next != scroller->rt.scrollY) {
      scroller->rt.scrollY = next;
      scroller->repaint();
    }
  } else {
    l.scrollTo(to);
  }
}

namespace {
// How far a press on something that scrolls moves before it drags the
// content instead of pressing (logical pixels).
constexpr double DRAG_START_PX = 6;
}  // namespace

bool Stack::pointer(const platform::PointerEvent& e) {
  auto press =
      std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.id == e.id; });
  if (e.phase == platform::PointerPhase::Down) {
    if (press != presses_.end()) presses_.erase(press);
    return pointerDown(e);
  }
  if (press == presses_.end()) return pointerUnpressed(e);
  return pointerPressed(e, press);
}

bool Stack::pointerDown(const platform::PointerEvent& e) {
  const Hit h = hitTest(e.x, e.y);
  hideFocusRing();
  pressTip();
  if (!h.layer) {
    setFocus(nullptr, nullptr, false);
    return false;
  }
  Element* target = nearestInput(h.element);
  if (target && disabledChain(target)) return true;  // swallowed, without a sound
  Press p{.id = e.id, .layer = h.layer, .x = e.x, .y = e.y};
  if (target && target->pointerHandler()) {
    p.handler = target->weak_from_this();
    presses_.push_back(p);
    target->pointerHandler()(e, screenBox(*h.layer, *target));
    return true;
  }
  focusOnPress(target, *h.layer, e.x);
  Element* scroller = nearestScroller(h.element);
  if (scroller || layerScrolls(*h.layer)) {
    p.scroller = scroller ? scroller->weak_from_this() : std::weak_ptr<Element>();
    p.startScroll = scrollOf(*h.layer, scroller);
  }
  if (target) {
    p.target = target->weak_from_this();
    setState(target, S_PRESSED, true);
  }
  presses_.push_back(p);
  return true;
}

void Stack::hideFocusRing() {
  if (!focusVisible_) return;
  focusVisible_ = false;  // the ring is for keys only
  if (Element* f = focused()) f->repaint();
}

void Stack::focusOnPress(Element* target, Layer& l, double x) {
  if (target && target->kind() == Kind::Field) {
    setFocus(target, &l, false);
    placeCaret(*target, l, x);
  } else if (target && !l.spec_.passThrough) {
    setFocus(target, &l, false);  // Tab goes on from here, as in a browser
  } else {
    setFocus(nullptr, nullptr, false);
    marks_.erase(&l);
  }
}

void Stack::placeCaret(Element& field, const Layer& l, double x) {
  const Rect box = screenBox(l, field);
  const Computed& s = field.rt.style;
  const double local = x - box.x - s.padding.left - s.border.width + field.rt.fieldScroll;
  TextEdit& ed = field.editState();
  ed.caret = ed.anchor = field.rt.text.byteAt(local);
  field.repaint();
}

bool Stack::pointerUnpressed(const platform::PointerEvent& e) {
  if (e.phase != platform::PointerPhase::Move) return hits(e.x, e.y);
  const Hit h = hitTest(e.x, e.y);
  if (e.kind == platform::PointerKind::Mouse) {
    updateHover(h.element);
    hoverTip(h.element, e.x, e.y);
  }
  return h.layer != nullptr;
}

void Stack::updateHover(Element* under) {
  Element* over = under ? nearestInput(under) : nullptr;
  if (over && disabledChain(over)) over = nullptr;
  Element* old = hover_.lock().get();
  if (over == old) return;
  setState(old, S_HOVER, false);
  setState(over, S_HOVER, true);
  hover_ = over ? over->weak_from_this() : std::weak_ptr<Element>();
}

bool Stack::pointerPressed(const platform::PointerEvent& e, std::vector<Press>::iterator press) {
  if (auto handler = press->handler.lock()) {
    passToHandler(e, press, *handler);
  } else if (e.phase == platform::PointerPhase::Move) {
    dragPress(*press, e.y);
  } else {
    releasePress(e, press);
  }
  return true;
}

void Stack::passToHandler(const platform::PointerEvent& e, std::vector<Press>::iterator press,
                          Element& handler) {
  Layer* layer = press->layer;
  if (e.phase != platform::PointerPhase::Move) presses_.erase(press);
  if (handler.root() == layer->root_.get()) handler.pointerHandler()(e, screenBox(*layer, handler));
}

void Stack::dragPress(Press& press, double y) {
  auto target = press.target.lock();
  const bool scrolls = !press.scroller.expired() || layerScrolls(*press.layer);
  if (scrolls && !press.dragging && std::abs(y - press.y) > DRAG_START_PX) {
    press.dragging = true;
    setState(target.get(), S_PRESSED, false);
  }
  if (press.dragging)
    scrollBy(*press.layer, press.scroller.lock().get(), press.startScroll - (y - press.y));
}

void Stack::releasePress(const platform::PointerEvent& e, std::vector<Press>::iterator press) {
  const Press p = *press;
  auto target = p.target.lock();
  presses_.erase(press);
  setState(target.get(), S_PRESSED, false);
  if (e.phase == platform::PointerPhase::Up && target && releaseClicks(p, *target) &&
      within(hitTest(e.x, e.y).element, target.get()))
    dispatch(*target);
}

bool Stack::releaseClicks(const Press& p, Element& target) const {
  return !p.dragging && target.kind() != Kind::Field && target.root() == p.layer->root_.get() &&
         !disabledChain(&target);
}

bool Stack::layerScrolls(const Layer& l) {
  return l.spec_.scroll && l.maxScroll_ > 0;
}

bool Stack::wheel(const platform::WheelEvent& e) {
  const Hit h = hitTest(e.x, e.y);
  if (!h.layer) return false;
  Element* scroller = nearestScroller(h.element);
  if (!scroller && !layerScrolls(*h.layer)) return true;
  scrollBy(*h.layer, scroller, scrollOf(*h.layer, scroller) + e.dy * 40);
  return true;
}

bool Stack::editKey(Element& f, const platform::KeyEvent& e, bool ctrl) {
  TextEdit& ed = f.editState();
  const std::string& k = e.key;
  auto is = [&](const char* name) { return k == name; };
  const bool letter = k.size() == 1;
  const char c = letter ? char(std::tolower(static_cast<unsigned char>(k[0]))) : 0;
  if (ctrl && letter && c == 'a') {
    ed.selectAll();
  } else if (ctrl && letter && (c == 'c' || c == 'x')) {
    if (ed.hasSelection() && clipboard_.set) {
      clipboard_.set(ed.selected());
      if (c == 'x') ed.cut();
    }
  } else if (ctrl && letter && c == 'v') {
    if (clipboard_.get) {
      if (auto t = clipboard_.get()) ed.insert(*t);
    }
  } else if (is("ArrowLeft")) {
    ed.left(e.shift);
  } else if (is("ArrowRight")) {
    ed.right(e.shift);
  } else if (is("Home")) {
    ed.home(e.shift);
  } else if (is("End")) {
    ed.end(e.shift);
  } else if (is("Backspace")) {
    ed.backspace();
  } else if (is("Delete")) {
    ed.deleteForward();
  } else if (is("Escape")) {
    setFocus(nullptr, nullptr, false);
    marks_.erase(layerOf(&f));
    return true;
  } else if (is("Enter")) {
    if (!f.action().empty()) dispatch(f, ed.value);
    return true;
  } else {
    return true;  // typed characters arrive as text
  }
  f.changed();
  return true;
}

bool Stack::key(const platform::KeyEvent& e, bool ctrl) {
  if (e.down && !tip_.fromFocus) hideTip();  // a key ends the pointer's tooltip
  Layer* scope = keyLayer();
  Element* f = focused();
  if (f && !focusLive()) f = nullptr;
  const bool inScope = f && scope && layerOf(f) == scope;
  const std::string& k = e.key;
  const bool moves = k == "Tab" || (scope && (k == "ArrowUp" || k == "ArrowDown"));
  // A text field keeps its keys, in a pass-through layer too, but for moving on.
  if (f && f->kind() == Kind::Field && (inScope || !scope) && !moves) {
    if (!e.down) return true;
    auto keep = f->shared_from_this();
    return editKey(*f, e, ctrl || e.ctrl);
  }
  if (k == "Escape") return e.down ? escape() : false;
  if (!scope) return false;
  if (k == "Tab") {
    if (e.down) moveFocus(e.shift ? -1 : 1);
    return true;
  }
  if (k == "ArrowUp" || k == "ArrowDown" || k == "ArrowLeft" || k == "ArrowRight") {
    if (e.down) moveFocusToward(k);
    return true;
  }
  if ((k == "Enter" || k == " ") && inScope) {
    if (e.down && !e.repeat) {
      setFocus(f, scope, true);
      activate(*f);
    }
    return true;
  }
  return false;
}

bool Stack::gamepad(const platform::GamepadEvent& e) {
  using platform::GamepadEvent;
  using platform::PadButton;
  if (e.type == GamepadEvent::Type::Axis) return stickMoves(e);
  if (e.type != GamepadEvent::Type::Button) return false;
  if (e.down && !tip_.fromFocus) hideTip();
  if (e.button == PadButton::B) return e.down ? escape() : false;
  Layer* scope = keyLayer();
  if (!scope) return false;
  static constexpr std::pair<PadButton, const char*> ARROWS[] = {
      {PadButton::DpadUp, "ArrowUp"},
      {PadButton::DpadDown, "ArrowDown"},
      {PadButton::DpadLeft, "ArrowLeft"},
      {PadButton::DpadRight, "ArrowRight"}};
  for (const auto& [button, arrow] : ARROWS) {
    if (e.button != button) continue;
    if (e.down) moveFocusToward(arrow);
    return true;
  }
  if (e.button != PadButton::A) return false;
  if (!e.down) return true;
  Element* f = focused();
  if (!f || !focusLive() || layerOf(f) != scope) {
    moveFocusToward("ArrowDown");  // lands on the main choice
    return true;
  }
  auto keep = f->shared_from_this();
  setFocus(f, scope, true);
  if (f->kind() != Kind::Field) activate(*f);
  return true;
}

bool Stack::stickMoves(const platform::GamepadEvent& e) {
  using platform::PadAxis;
  if (e.axis != PadAxis::LeftX && e.axis != PadAxis::LeftY) return false;
  (e.axis == PadAxis::LeftX ? stick_.x : stick_.y) = e.value;
  const double ax = std::abs(stick_.x), ay = std::abs(stick_.y);
  const double reach = std::max(ax, ay);
  if (reach < PAD_STICK_REST) stick_.out = false;
  if (!keyLayer()) return false;
  if (reach >= PAD_STICK_PUSH && !stick_.out) {
    stick_.out = true;
    hideTip();
    moveFocusToward(ax > ay ? (stick_.x > 0 ? "ArrowRight" : "ArrowLeft")
                            : (stick_.y > 0 ? "ArrowDown" : "ArrowUp"));
  }
  return true;
}

bool Stack::text(const std::string& t) {
  Element* f = focused();
  if (!f || f->kind() != Kind::Field || !focusLive()) return false;
  if (f->editState().insert(t)) f->changed();
  return true;
}

// ---- accessibility ----

std::vector<AccessNode> Stack::accessibility() const {
  std::vector<AccessNode> out;
  for (const auto& l : layers_) {
    if (l->hidden()) continue;
    AccessNode head;
    head.layer = l->name();
    head.role = "layer";
    head.name = l->settings().label;
    head.polite = l->settings().polite;
    out.push_back(head);
    auto walk = [&](auto&& self, const Element& e, int depth) -> void {
      if (e.hidden()) return;
      const std::string role = e.role();
      const bool named =
          !e.label().empty() || (role != "group" && role != "text") ||
          (role == "text" && !e.text().empty() &&
           !(e.parent() && (e.parent()->kind() == Kind::Button || !e.parent()->action().empty())));
      int next = depth;
      if (named) {
        AccessNode n;
        n.layer = l->name();
        n.role = role;
        n.name = e.name();
        n.action = e.action();
        n.arg = e.arg();
        n.disabled = e.disabled();
        n.selected = e.selected();
        n.box = screenBox(*l, e);  // where it shows, scrolled
        n.depth = depth;
        out.push_back(n);
        next = depth + 1;
        if (role == "button" || role == "switch" || role == "link") return;
      }
      for (const auto& c : e.children())
        self(self, *c, next);
    };
    for (const auto& c : l->root().children())
      walk(walk, *c, 1);
  }
  if (const Element* tipped = tooltipFor()) {
    AccessNode head;
    head.layer = "tooltip";
    head.role = "layer";
    out.push_back(head);
    AccessNode tip;
    tip.layer = "tooltip";
    tip.role = "tooltip";
    tip.name = tipped->hint();
    tip.box = tooltipBox();
    tip.depth = 1;
    out.push_back(tip);
  }
  return out;
}

std::string Stack::dump() const {
  std::string out;
  for (const AccessNode& n : accessibility()) {
    out.append(size_t(n.depth) * 2, ' ');
    if (n.role == "layer") {
      out += "layer " + n.layer;
      if (!n.name.empty()) out += " \"" + n.name + "\"";
      if (n.polite) out += " polite";
    } else {
      out += n.role + " \"" + n.name + "\"";
      if (!n.action.empty()) out += " action=" + n.action + (n.arg.empty() ? "" : ":" + n.arg);
      if (n.disabled) out += " disabled";
      if (n.selected) out += " selected";
    }
    out += '\n';
  }
  return out;
}

}  // namespace ui
