// The stack's layers and their settings, the stack's own settings (size,
// colour variables, markers, action handlers) and its accessibility tree.
// The rest of ui::Stack is split by concern:
//   ui/stack_frames.cpp   layout, painting, compositing and live recompose
//   ui/stack_input.cpp    hit tests, pointer routing, focus, keys, controller
//   ui/stack_fields.cpp   text fields: caret, editing keys, typed text
//   ui/tooltip.cpp        hover texts
#include "ui/stack.h"

#include <algorithm>

namespace ui {

// The settings are moved into spec_ first, so the body reads spec_ and not the emptied parameter.
// The name doubles as a style class: a layer named menu gets the classes "layer menu".
Layer::Layer(LayerSpec settings)
    : spec_(std::move(settings)), root_(std::make_shared<Element>(Kind::Box)) {
  root_->setClasses("layer " + spec_.name);
  root_->setLabel(spec_.label);
}

// The root element itself stays, with its classes; only its children go. The returned pointer does
// not own the content and is good only while the tree keeps it.
Element* Layer::setContent(Node content) {
  root_->clear();
  scrollY_ = 0;
  return root_->append(std::move(content.ptr));
}

void Layer::show() {
  if (!spec_.hidden) return;
  spec_.hidden = false;
  ++stamp_;
  // What lies under the layer may have changed while it was hidden, so the backdrop is made anew.
  backdropImage_ = {};
  forcePaint_ = true;
}

void Layer::hide() {
  // The stamp moves only on a real change from shown to hidden, while the pictures are dropped
  // either way.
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
  // What was recorded of the previous source must not be held against the new one, whose versions
  // count on their own.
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
  // With maxScroll_ at 300, a request for 450 ends at 300; while maxScroll_ is still 0, each
  // request ends at 0.
  const double next = std::clamp(y, 0.0, maxScroll_);
  if (next == scrollY_) return;
  scrollY_ = next;
  forcePaint_ = true;
}

// The sheet is kept by reference, so it must outlive the stack.
Stack::Stack(const Stylesheet& sheet, bool reducedMotion)
    : sheet_(sheet), reducedMotion_(reducedMotion) {}

Stack::~Stack() = default;

Layer& Stack::add(LayerSpec settings) {
  auto l = std::make_unique<Layer>(std::move(settings));
  // upper_bound puts the new layer after those of equal order: adding order 10 to 0, 10, 20 gives
  // it index 2, above the older 10. The returned reference survives later additions, since the
  // vector holds pointers to the layers.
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
  // A ratio of 5 is taken as 4. Cached pictures are in device pixels, so each of them is dropped
  // below and every tree is marked changed.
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
  // Setting the same colour again stops here, as going on would mark every layer changed.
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
  // One handler is kept per scope; a second registration replaces the first.
  handlers_[std::move(scope)] = std::move(handler);
}

// ---- accessibility ----

std::vector<AccessNode> Stack::accessibility() const {
  // The result is a flat list in tree order, with nesting told by depth: 0 for a layer's head, 1
  // and up for its contents.
  std::vector<AccessNode> out;
  for (const auto& l : layers_) {
    if (l->hidden()) continue;
    AccessNode head;
    head.layer = l->name();
    head.role = "layer";
    head.name = l->settings().label;
    head.polite = l->settings().polite;
    out.push_back(head);
    // The lambda takes itself as a parameter because it cannot call itself by name.
    auto walk = [&](auto&& self, const Element& e, int depth) -> void {
      if (e.hidden()) return;
      const std::string role = e.role();
      // Listed are labelled elements, those with a role beyond group and text, and non-empty
      // texts, unless the text's direct parent is a button or carries an action and so speaks for
      // it.
      const bool named =
          !e.label().empty() || (role != "group" && role != "text") ||
          (role == "text" && !e.text().empty() &&
           !(e.parent() && (e.parent()->kind() == Kind::Button || !e.parent()->action().empty())));
      // An unlisted element adds no level: a button inside two plain boxes still gets depth 1.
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
        // Controls end the descent, so their inner texts are not listed a second time.
        if (role == "button" || role == "switch" || role == "link") return;
      }
      for (const auto& c : e.children())
        self(self, *c, next);
    };
    for (const auto& c : l->root().children())
      walk(walk, *c, 1);
  }
  // The tooltip's layer is not in layers_, so the loop above cannot reach it and it is added last.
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
      // The colon appears only with an argument: play with 3 gives action=play:3, play alone gives
      // action=play.
      if (!n.action.empty()) out += " action=" + n.action + (n.arg.empty() ? "" : ":" + n.arg);
      if (n.disabled) out += " disabled";
      if (n.selected) out += " selected";
    }
    out += '\n';
  }
  return out;
}

}  // namespace ui
