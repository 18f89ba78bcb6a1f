// The stack's input routing: hit tests from the top layer down, pointer
// presses with capture, hover, scrolling by drag and wheel, keyboard focus
// (the order, the arrows, the ring, its return after a rebuild), activation
// and Escape, and the game controller (ui/stack.h). Text fields' own keys
// are in ui/stack_fields.cpp, tooltips in ui/tooltip.cpp.
//
// Sections, in order:
//   hit testing        hitTest, hits, screenBox
//   focus              setState, focused, focus, layerOf, setFocus, keyLayer,
//                      focusOrder, moveFocus, moveFocusToward, scrollIntoView,
//                      restoreFocus
//   actions            escape, activate, dispatch
//   pointer            scrollOf, scrollBy, pointer, pointerDown, focusOnPress,
//                      pointerUnpressed, updateHover, pointerPressed, dragPress,
//                      releasePress, wheel
//   keys and pad       key, gamepad, stickMoves
#include <algorithm>
#include <cmath>

#include "ui/stack.h"

namespace ui {

namespace {

// One of the three is enough. pointerDown treats them differently: a handler gets the raw events,
// a field gets focus and a caret, an action waits for the release.
bool takesInput(const Element& e) {
  return !e.action().empty() || e.pointerHandler() || e.kind() == Kind::Field;
}

// A dialog keeps its clicks: one inside it never reaches what lies around it.
Element* nearestInput(Element* e) {
  for (; e; e = e->parent()) {
    if (takesInput(*e)) return e;
    // Tested after takesInput, so a dialog element that itself takes input is still returned; only
    // the walk to its parents ends here.
    if (e->role() == "dialog") return nullptr;
  }
  return nullptr;
}

// Disabling a group disables what it holds, so the whole chain of parents counts, the element
// included.
bool disabledChain(const Element* e) {
  for (; e; e = e->parent()) {
    if (e->disabled()) return true;
  }
  return false;
}

// An element is within itself, and a null element is within nothing, so a release over empty space
// needs no test of its own.
bool within(const Element* e, const Element* ancestor) {
  for (; e; e = e->parent()) {
    if (e == ancestor) return true;
  }
  return false;
}

// Finds the deepest element under a point, trying later siblings first. Instead of moving boxes,
// it undoes each element's movement on the point, so children are compared in plain layout
// coordinates.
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
  // Scaling is about the box's centre. With x 100, width 200 and scale 0.5, a point at 150 becomes
  // 200 + (150 - 200) / 0.5 = 100, the left edge. A scale of zero or less is left out, which also
  // avoids dividing by zero.
  if (scale != 1 && scale > 0) {
    const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    x = cx + (x - cx) / scale;
    y = cy + (y - cy) / scale;
  }
  const bool inside = b.contains(x, y);
  // Without clipping, a child that sticks out of its parent's box can still be hit.
  if (e.rt.style.clip && !inside) return nullptr;
  // A scroll column's children keep their unscrolled boxes, so the scroll is added for them alone;
  // the column's own box was tested without it.
  const double cy = e.kind() == Kind::Scroll ? y + e.rt.scrollY : y;
  const auto& kids = e.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (Element* hit = hitElement(**it, x, cy, now, reduced)) return hit;
  }
  return inside ? &e : nullptr;
}

Element* nearestScroller(Element* e) {
  for (; e; e = e->parent()) {
    // The half pixel of slack keeps a column whose content fits but for rounding from catching
    // drags and wheel turns meant for an outer one.
    if (e->kind() == Kind::Scroll && e->rt.contentH > e->box().h + 0.5) return e;
  }
  return nullptr;
}

}  // namespace

// A pass-through layer claims a point only over something that takes input or scrolls. The first
// other shown layer claims every point, its root standing in where no element is hit, so nothing
// beneath it can be reached.
Stack::Hit Stack::hitTest(double x, double y) {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& l = **it;
    if (l.hidden()) continue;
    // The test reads boxes and styles, which are stale until a pending layout has run.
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

// Turns a layout box into window coordinates by taking off the scrolling: y 500 in a column
// scrolled by 120, in a layer scrolled by 30, gives 350. Transforms, offsets and running
// animations are not counted.
Rect Stack::screenBox(const Layer& l, const Element& e) const {
  Rect r = e.box();
  // Starts at the parent because an element's own scroll moves its children, not its box.
  for (Element* a = e.parent(); a; a = a->parent()) {
    if (a->kind() == Kind::Scroll) r.y -= a->rt.scrollY;
  }
  r.y -= l.scrollY_;
  return r;
}

// ---- input ----

void Stack::setState(Element* e, unsigned state, bool on) {
  // Null is allowed, so callers can pass on what an expired weak pointer gives.
  if (!e) return;
  const unsigned before = e->rt.states;
  e->rt.states = on ? (before | state) : (before & ~state);
  // Reported only when a bit really flips, so setting the same state again causes no work.
  if (e->rt.states != before) e->changed();
}

// Null once the element is destroyed. An element still held elsewhere may have left its layer,
// which focusLive checks.
Element* Stack::focused() const {
  return focus_.lock().get();
}

void Stack::focus(Element* e, bool visible) {
  setFocus(e, e ? layerOf(e) : nullptr, visible);
}

// Compares the topmost parent with each layer's root, so an element cut off from its tree by a
// rebuild belongs to no layer and gives null.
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

// Moves the focus and keeps the state bits, the ring, the layer's mark and the tooltip in step
// with it. Null clears the focus.
void Stack::setFocus(Element* e, Layer* l, bool visible) {
  Element* old = focused();
  // An element outside the layers cannot hold the focus; the call then clears it.
  if (e && !l) e = nullptr;
  if (old != e) {
    setState(old, S_FOCUSED, false);
    focus_.reset();
    if (e) {
      focus_ = e->weak_from_this();
      setState(e, S_FOCUSED, true);
    }
  }
  // The ring can come or go while the focus stays put, and then no state bit changes, so the
  // repaint is asked for here.
  if (visible != focusVisible_) {
    focusVisible_ = visible;
    if (e) e->repaint();
    if (old && old != e) old->repaint();
  }
  // The mark describes the element by value, so restoreFocus can look for its successor after the
  // element is gone. Clearing the focus leaves the mark in place.
  if (e) {
    marks_[l] = {e->action(), e->arg(), e->id(), e->name()};
  }
  focusTip(e, visible);
}

// Keys belong to the topmost shown layer that is not pass-through, and the layers below it get
// none. Null when there is no such layer.
Layer* Stack::keyLayer() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    Layer& l = **it;
    if (!l.hidden() && !l.spec_.passThrough) return &l;
  }
  return nullptr;
}

namespace {

// Failing here shuts out the whole subtree in collectFocusable, so nothing inside a hidden or
// disabled group is a stop.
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
  // A layer's root is never a stop, even with an action of its own; its children are still
  // searched.
  if (focusable(e) && e.parent()) {
    out.push_back(&e);
    return;  // a button's insides are part of it
  }
  for (const auto& c : e.children())
    collectFocusable(*c, out);
}

// The name is left out on purpose: restoreFocus uses it only to choose between several matches.
bool matches(const Element& e, const std::string& action, const std::string& arg,
             const std::string& id) {
  return e.action() == action && e.arg() == arg && e.id() == id;
}

}  // namespace

// The stops in tree order, which is the order Tab follows. A pending layout runs first, and
// through restoreFocus it can change the focus.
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
  // The focus is read after focusOrder, whose layout may just have handed it to a rebuilt element.
  const auto at = std::find(order.begin(), order.end(), focused());
  int next;
  // With no current stop, a step forward starts at the first and a step back at the last.
  if (at == order.end()) {
    next = step > 0 ? 0 : int(order.size()) - 1;
  } else {
    const int n = int(order.size());
    // The remainder of a negative number is negative in C++, hence the second one: from stop 0 of
    // 5 with step -1, (-1 + 5) % 5 = 4, the last.
    next = ((int(at - order.begin()) + step) % n + n) % n;
  }
  setFocus(order[size_t(next)], l, true);
  scrollIntoView(*l, *order[size_t(next)]);
}

// Picks the stop with the lowest score in the arrow's direction, from the gap ahead and the gap to
// the side between the boxes on screen.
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
      // The gap runs between facing edges: from a box at y 100 and height 40 down to one at y 150
      // it is 10. Boxes that overlap sideways have no sideways gap.
      ahead = dy > 0 ? b.y - (a.y + a.h) : a.y - (b.y + b.h);
      sideways = std::max({0.0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
    } else {
      ahead = dx > 0 ? b.x - (a.x + a.w) : a.x - (b.x + b.w);
      sideways = std::max({0.0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
    }
    // Drops what is not ahead, but lets boxes that overlap by up to a pixel count as neighbours.
    if (ahead < -EDGE_SLACK_PX) continue;
    // Sideways distance weighs double: 10 straight ahead scores 10 and beats a stop 8 to the side
    // with no gap ahead, which scores 16. On a tie the earlier stop in the order stays.
    const double score = std::max(0.0, ahead) + SIDEWAYS_WEIGHT * sideways;
    if (!best || score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  // Up and down stop at the edge, while left and right go on through moveFocus, which wraps round
  // at the ends.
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
    // The bottom is fitted first and the top last, so an element taller than the view shows its
    // start. In a view of 400 at the top, an element from 500 to 540 gives 540 - 400 + 12 = 152.
    if (bottom - want > viewTop + viewH - MARGIN_PX) want = bottom - viewTop - viewH + MARGIN_PX;
    if (top - want < viewTop + MARGIN_PX) want = top - viewTop - MARGIN_PX;
    scrollBy(l, a, std::clamp(want, 0.0, max));
    // Uses the scroll really reached after clamping, to place the element as the next column
    // outwards sees it.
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
  // Runs at each layout of a layer, so it gives way while the focus is alive, and only the layer
  // that has the keys may take it back.
  if (mark == marks_.end() || focusLive() || &l != keyLayer()) return;
  std::vector<Element*> order;
  collectFocusable(*l.root_, order);
  Element* found = nullptr;
  for (Element* c : order) {
    if (!matches(*c, mark->second.action, mark->second.arg, mark->second.id)) continue;
    // The first match is kept as a fallback; one with the same name as well replaces it and ends
    // the search.
    if (!found || c->name() == mark->second.name) found = c;
    if (c->name() == mark->second.name) break;
  }
  if (!found) {
    // Forgetting the mark keeps a later layout from pulling the focus to a matching element that
    // turns up by then.
    marks_.erase(mark);
    return;
  }
  setFocus(found, &l, focusVisible_);
}

// Goes down from the top to the first layer with an escape action. A shown layer without one ends
// the search unless it is pass-through, so Escape never acts on what lies beneath it.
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
      // The key counts as used even when no handler was found.
      return true;
    }
    if (!l.spec_.passThrough) return false;
  }
  return false;
}

void Stack::activate(Element& e) {
  // The handler may rebuild the tree, so this holds the element until it returns.
  auto keep = e.shared_from_this();
  if (e.kind() == Kind::Field) return;
  dispatch(e);
}

// The action carries a plain pointer to the element, so the caller must keep the element alive
// during the call, as activate and releasePress do.
void Stack::dispatch(Element& e, std::string value) {
  Action a{e.action(), e.arg(), std::move(value), &e, ""};
  // The nearest scope wins, starting with the element's own.
  for (Element* s = &e; s; s = s->parent()) {
    if (!s->scope().empty()) {
      a.scope = s->scope();
      break;
    }
  }
  auto found = handlers_.find(a.scope);
  // A scope with no handler of its own falls back to a shared one.
  if (found == handlers_.end()) found = handlers_.find("");
  if (found != handlers_.end() && found->second) {
    ActionHandler handler = found->second;  // the handler may replace itself
    handler(a);
  }
}

// A null scroller means the layer itself, here and in scrollBy.
double Stack::scrollOf(Layer& l, Element* scroller) const {
  return scroller ? scroller->rt.scrollY : l.scrollY_;
}

// Takes the position to scroll to, not a distance.
void Stack::scrollBy(Layer& l, Element* scroller, double to) {
  if (scroller) {
    const double max = std::max(0.0, scroller->rt.contentH - scroller->box().h);
    const double next = std::clamp(to, 0.0, max);
    if (next != scroller->rt.scrollY) {
      scroller->rt.scrollY = next;
      // A repaint is enough: layout boxes do not include the scroll, which hit tests and screenBox
      // apply themselves.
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

// Each pointer has its own press, found by id, so several fingers can be down at once. Until it
// ends, its moves go to that press wherever the pointer is.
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

// Returns whether the stack took the press; false means no layer claimed the point.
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
    // Recorded before the handler is called, so the moves that follow reach it through
    // passToHandler. The handler has the whole gesture: no focus change, pressed state or
    // scrolling is set up here.
    presses_.push_back(p);
    target->pointerHandler()(e, screenBox(*h.layer, *target));
    return true;
  }
  focusOnPress(target, *h.layer, e.x);
  Element* scroller = nearestScroller(h.element);
  if (scroller || layerScrolls(*h.layer)) {
    p.scroller = scroller ? scroller->weak_from_this() : std::weak_ptr<Element>();
    // Dragging is reckoned from this scroll and the place of the press, not from one move to the
    // next.
    p.startScroll = scrollOf(*h.layer, scroller);
  }
  if (target) {
    // Held weakly because a rebuild during the press may destroy the target; the release then
    // finds nothing to act on.
    p.target = target->weak_from_this();
    setState(target, S_PRESSED, true);
  }
  // Kept even without a target, so a drag from empty space can scroll and the release is still
  // taken.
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
    // A press on nothing that can hold the focus also drops the layer's mark; otherwise the next
    // rebuild would bring the focus back.
    setFocus(nullptr, nullptr, false);
    marks_.erase(&l);
  }
}

bool Stack::pointerUnpressed(const platform::PointerEvent& e) {
  // With no press under way, only a move changes the hover; other phases just report whether a
  // layer lies there.
  if (e.phase != platform::PointerPhase::Move) return hits(e.x, e.y);
  const Hit h = hitTest(e.x, e.y);
  // Only a mouse can rest over something without pressing it.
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
  // Most moves stay over the same element and end here without touching any state.
  if (over == old) return;
  setState(old, S_HOVER, false);
  setState(over, S_HOVER, true);
  hover_ = over ? over->weak_from_this() : std::weak_ptr<Element>();
}

// The press captures its pointer: the answer is true even when the pointer has left every layer.
// If the handler's element is gone, the other branches find no target and dispatch nothing.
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
  // Read before the erase, which invalidates the iterator. Erasing comes before the call because
  // the handler may cause changes to the presses.
  Layer* layer = press->layer;
  if (e.phase != platform::PointerPhase::Move) presses_.erase(press);
  // An element that a rebuild took out of the layer gets no more events, even if something still
  // holds it.
  if (handler.root() == layer->root_.get()) handler.pointerHandler()(e, screenBox(*layer, handler));
}

void Stack::dragPress(Press& press, double y) {
  auto target = press.target.lock();
  const bool scrolls = !press.scroller.expired() || layerScrolls(*press.layer);
  // A small wobble stays a click. Once past the threshold the press remains a drag, even if the
  // pointer comes back.
  if (scrolls && !press.dragging && std::abs(y - press.y) > DRAG_START_PX) {
    press.dragging = true;
    setState(target.get(), S_PRESSED, false);
  }
  // The content follows the pointer: pressed at y 300 with the scroll at 100, a move to 280 gives
  // 100 - (280 - 300) = 120.
  if (press.dragging)
    scrollBy(*press.layer, press.scroller.lock().get(), press.startScroll - (y - press.y));
}

void Stack::releasePress(const platform::PointerEvent& e, std::vector<Press>::iterator press) {
  // A copy, since the erase below invalidates the iterator; the press must be gone before an
  // action can run and rebuild things.
  const Press p = *press;
  auto target = p.target.lock();
  presses_.erase(press);
  setState(target.get(), S_PRESSED, false);
  // Only a real release clicks, and only if it ends on the target or something inside it, so
  // sliding off a button calls the click off.
  if (e.phase == platform::PointerPhase::Up && target && releaseClicks(p, *target) &&
      within(hitTest(e.x, e.y).element, target.get()))
    dispatch(*target);
}

// A field did its work on the press. The root and disabled tests are made again because the tree
// may have changed since then.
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
  // A wheel turn over a layer is used up even when nothing there scrolls, so it does not reach
  // what lies behind.
  if (!scroller && !layerScrolls(*h.layer)) return true;
  scrollBy(*h.layer, scroller, scrollOf(*h.layer, scroller) + e.dy * 40);
  return true;
}

// Returns whether the key was used. Releases of keys the stack uses are mostly claimed too, so
// their second half does not go elsewhere.
bool Stack::key(const platform::KeyEvent& e, bool ctrl) {
  if (e.down && !tip_.fromFocus) hideTip();  // a key ends the pointer's tooltip
  Layer* scope = keyLayer();
  Element* f = focused();
  if (f && !focusLive()) f = nullptr;
  const bool inScope = f && scope && layerOf(f) == scope;
  const std::string& k = e.key;
  // Up and down leave a field only when a layer has the keys to move within; left and right stay
  // with the field's caret.
  const bool moves = k == "Tab" || (scope && (k == "ArrowUp" || k == "ArrowDown"));
  // A text field keeps its keys, in a pass-through layer too, but for moving on.
  if (f && f->kind() == Kind::Field && (inScope || !scope) && !moves) {
    if (!e.down) return true;
    // Editing may run a handler that rebuilds the tree, so the field is held until editKey is
    // done.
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
    // A held key repeats, but activates only once.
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
  // Comes before the key layer test because a pass-through layer can have an escape action too.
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
  // A field has nothing to activate, so it only gains the ring.
  if (f->kind() != Kind::Field) activate(*f);
  return true;
}

bool Stack::stickMoves(const platform::GamepadEvent& e) {
  using platform::PadAxis;
  // Each event carries one axis, so the other is remembered in stick_ and both are judged
  // together.
  if (e.axis != PadAxis::LeftX && e.axis != PadAxis::LeftY) return false;
  (e.axis == PadAxis::LeftX ? stick_.x : stick_.y) = e.value;
  const double ax = std::abs(stick_.x), ay = std::abs(stick_.y);
  const double reach = std::max(ax, ay);
  // One push moves one step: the stick must come back to rest before the next counts. This runs
  // before the key layer test so that the return is noticed while no layer takes keys.
  if (reach < PAD_STICK_REST) stick_.out = false;
  if (!keyLayer()) return false;
  if (reach >= PAD_STICK_PUSH && !stick_.out) {
    stick_.out = true;
    hideTip();
    // The axis pushed further decides, and a tie goes to up or down. Positive y is down.
    moveFocusToward(ax > ay ? (stick_.x > 0 ? "ArrowRight" : "ArrowLeft")
                            : (stick_.y > 0 ? "ArrowDown" : "ArrowUp"));
  }
  return true;
}

}  // namespace ui
