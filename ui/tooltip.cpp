// The stack's tooltip: an element's hint (Element::hint) shown in a box of
// class "tooltip" near the pointer once it has rested on the element for
// TOOLTIP_DELAY_MS, or under the element as soon as a key moved the focus
// there. The box is kept inside the window. It goes when the pointer leaves
// the element, at a press and at a key; after a press it comes back only once
// the pointer has left the element and rested on one again.
//
// The tooltip is a layer of its own outside the stack's list, drawn over every
// other layer; while it is hidden the stack draws and reports exactly what it
// would without it.
#include <algorithm>

#include "ui/layout.h"
#include "ui/stack.h"

namespace ui {

const Element* Stack::tooltipFor() const {
  if (!tip_.shown) return nullptr;
  return tip_.target.lock().get();
}

std::string Stack::tooltipText() const {
  const Element* e = tooltipFor();
  return e ? e->hint() : std::string();
}

Rect Stack::tooltipBox() const {
  if (!tip_.shown || !tipLayer_ || tipLayer_->root().children().empty()) return {};
  return tipLayer_->root().children().front()->box();
}

void Stack::hoverTip(Element* under, double x, double y) {
  // The element under the pointer, or the nearest around it, that has a hint
  // (a button's caption, or a plain box such as a balance).
  Element* over = under;
  while (over && over->hint().empty())
    over = over->parent();
  Element* was = tip_.target.lock().get();
  if (over == was && !tip_.fromFocus) {
    // Resting on the same element: the box follows the pointer until it shows.
    if (!tip_.shown) {
      tip_.x = x;
      tip_.y = y;
    }
    return;
  }
  hideTip();
  tip_.blocked = false;
  if (!over || over->hint().empty()) return;
  tip_.target = over->weak_from_this();
  tip_.since = now_;
  tip_.x = x;
  tip_.y = y;
  tip_.fromFocus = false;
}

void Stack::stepTip() {
  if (tip_.shown) {
    // Its element went, or the layer holding it was hidden: so does the tooltip.
    auto target = tip_.target.lock();
    const Layer* l = target ? layerOf(target.get()) : nullptr;
    if (!l || l->hidden()) hideTip();
    return;
  }
  if (tip_.blocked || tip_.fromFocus) return;
  auto target = tip_.target.lock();
  if (!target || now_ - tip_.since < TOOLTIP_DELAY_MS) return;
  const Layer* l = layerOf(target.get());
  if (!l || l->hidden() || target->hint().empty()) return;
  showTip(*target, {tip_.x + TOOLTIP_POINTER_GAP_PX, tip_.y + TOOLTIP_BELOW_POINTER_PX, 0, 0},
          tip_.y - TOOLTIP_POINTER_GAP_PX);
}

void Stack::focusTip(Element* e, bool visible) {
  const bool same = tip_.fromFocus && tip_.target.lock().get() == e;
  if (tip_.fromFocus && !same) hideTip();
  if (same && visible) return;
  if (!visible || !e || e->hint().empty()) return;
  Layer* l = layerOf(e);
  if (!l) return;
  hideTip();
  tip_.target = e->weak_from_this();
  tip_.fromFocus = true;
  const Rect box = screenBox(*l, *e);
  showTip(*e, {box.x, box.y + box.h + TOOLTIP_POINTER_GAP_PX, 0, 0},
          box.y - TOOLTIP_POINTER_GAP_PX);
}

void Stack::hideTip() {
  tip_.shown = false;
  tip_.fromFocus = false;
  tip_.target.reset();
  if (tipLayer_ && !tipLayer_->hidden()) {
    tipLayer_->setContent(box(""));
    tipLayer_->hide();
  }
}

void Stack::pressTip() {
  const bool byPointer = !tip_.fromFocus;
  std::weak_ptr<Element> pressed = tip_.target;
  hideTip();
  if (byPointer) tip_.target = pressed;  // still under the pointer, waiting for it to leave
  tip_.blocked = true;
}

// `at` is where the box's top-left corner goes; `above` is the lowest its
// bottom may reach when it does not fit under `at`.
void Stack::showTip(Element& target, const Rect& at, double above) {
  if (!tipLayer_) {
    tipLayer_ = std::make_unique<Layer>(
        LayerSpec{.name = "tooltip", .order = 0, .passThrough = true, .hidden = true});
    // Its root takes only the typeface of every layer: the box is the child.
    tipLayer_->root().setClasses("layer");
    tipLayer_->root().setStyle(Style().pointerEvents(false));
  }
  Layer& l = *tipLayer_;
  const double m = TOOLTIP_EDGE_PX;
  const double maxW = std::max(0.0, std::min(TOOLTIP_MAX_W_PX, width_ - 2 * m));
  Element* tip = l.setContent(
      ui::text(target.hint(), "tooltip")
          .role("tooltip")
          .style(Style().absolute(true).left(px(0)).top(px(0)).maxWidth(px(maxW)).pointerEvents(
              false)));
  l.show();
  layoutLayer(l);  // measures the box
  const double w = tip->box().w, h = tip->box().h;
  double x = std::min(at.x, width_ - m - w);
  double y = at.y;
  if (y + h > height_ - m) y = above - h;  // no room below: above instead
  x = std::max(m, x);
  y = std::clamp(y, m, std::max(m, height_ - m - h));
  tip->setStyle(
      Style().absolute(true).left(px(x)).top(px(y)).maxWidth(px(maxW)).pointerEvents(false));
  layoutLayer(l);
  tip_.shown = true;
}

}  // namespace ui
