/*
 * Builds and edits the element tree that styling, layout and painting read. Parents own their
 * children through shared pointers, while a child points back with a raw pointer that has to be
 * cleared when the two part. Setters that alter what is measured or shown store the value and call
 * changed(), which climbs to the root and raises its dirty flags; a new painter or animation asks
 * for repaint() alone. A button keeps its caption and second line as text children, so setText and
 * setSub edit the child list too. The free functions at the end wrap a new element in a Node.
 */
#include "ui/element.h"

#include <algorithm>

#include "ui/build.h"

namespace ui {

namespace {

const char* kindClass(Kind k) {
  switch (k) {
    case Kind::Box:
      return "box";
    case Kind::Text:
      return "text";
    case Kind::Button:
      return "button";
    case Kind::Toggle:
      return "toggle";
    case Kind::Field:
      return "field";
    case Kind::Image:
      return "image";
    case Kind::Surface:
      return "surface";
    case Kind::Grid:
      return "grid";
    case Kind::Scroll:
      return "scroll";
    case Kind::Link:
      return "link";
  }
  return "box";
}

}  // namespace

Element::Element(Kind kind) : kind_(kind) {
  // The kind's class takes slot 0 for good: setClasses cuts the list back to it and removeClass
  // starts searching after it.
  classes_.emplace_back(kindClass(kind));
}

// A role set by hand wins. Otherwise it follows from the kind, and a box, grid, scroller or
// surface becomes a button once it has an action.
std::string Element::role() const {
  if (!role_.empty()) return role_;
  switch (kind_) {
    case Kind::Button:
      return "button";
    case Kind::Toggle:
      return "switch";
    case Kind::Field:
      return "textbox";
    case Kind::Image:
      return "img";
    case Kind::Link:
      return "link";
    case Kind::Text:
      return "text";
    case Kind::Surface:
      return action_.empty() ? "img" : "button";
    default:
      return action_.empty() ? "group" : "button";
  }
}

// The label wins, then a field's placeholder. A button or box joins the texts of its direct Text
// and Link children with spaces, so caption "Save" with second line "as copy" reads "Save as
// copy"; deeper descendants don't count.
std::string Element::name() const {
  if (!label_.empty()) return label_;
  if (kind_ == Kind::Field) return placeholder_;
  std::string out = text_;
  if (kind_ == Kind::Button || kind_ == Kind::Box) {
    // A button's name is what it shows.
    out.clear();
    for (const auto& c : children_) {
      const std::string n = c->kind() == Kind::Text || c->kind() == Kind::Link ? c->text() : "";
      if (!n.empty()) out += (out.empty() ? "" : " ") + n;
    }
    // A box without an action is mere grouping, so it gets no name even when it holds text.
    if (kind_ == Kind::Box && action_.empty()) return "";
  }
  return out;
}

bool Element::hasClass(std::string_view c) const {
  return std::find(classes_.begin(), classes_.end(), c) != classes_.end();
}

Element* Element::root() {
  Element* e = this;
  while (e->parent_)
    e = e->parent_;
  return e;
}

// Searches depth first, the element itself before its children, and returns the first match, so of
// two equal ids the earlier in tree order is found.
Element* Element::find(std::string_view id) {
  if (id_ == id) return this;
  for (const auto& c : children_) {
    if (Element* f = c->find(id)) return f;
  }
  return nullptr;
}

// The flags are kept on the root, hence the climb. An element not yet attached is its own root and
// marks itself; append() then marks the tree it joins.
void Element::changed() {
  Element* e = root();
  e->dirty_ = e->dirtyPaint_ = true;
}

void Element::repaint() {
  Element* r = root();
  r->dirtyPaint_ = true;
}

// A button shows its text through child 0, a Text element that is made here when missing and put
// in front of children already there. text_ keeps a copy, which the comparison below uses to skip
// needless layout.
Element& Element::setText(std::string t) {
  if (kind_ == Kind::Button) {
    if (children_.empty() || children_[0]->kind() != Kind::Text) {
      auto caption = std::make_shared<Element>(Kind::Text);
      caption->addClass("caption");
      caption->parent_ = this;
      children_.insert(children_.begin(), caption);
    }
    // Passes a copy, because t is still compared and moved from below.
    children_[0]->setText(t);
  }
  if (t == text_) return *this;
  text_ = std::move(t);
  changed();
  return *this;
}

// On a button the second line lives at child 1 and is known by its "sub" class: it is updated,
// removed when the text becomes empty, or inserted when first needed.
Element& Element::setSub(std::string t) {
  if (t == sub_) return *this;
  sub_ = std::move(t);
  if (kind_ == Kind::Button) {
    const bool has = children_.size() > 1 && children_[1]->hasClass("sub");
    if (has && sub_.empty()) {
      children_.erase(children_.begin() + 1);
    } else if (has) {
      children_[1]->setText(sub_);
    } else if (!sub_.empty()) {
      // Makes the caption child first, so that inserting at position 1 stays inside the list.
      if (children_.empty()) setText("");
      auto line = std::make_shared<Element>(Kind::Text);
      line->addClass("sub");
      line->text_ = sub_;
      line->parent_ = this;
      children_.insert(children_.begin() + 1, line);
    }
  }
  changed();
  return *this;
}

// Marks nothing dirty, as role() and name() read the action when asked. Leaving out arg clears an
// earlier argument.
Element& Element::setAction(std::string name, std::string arg) {
  action_ = std::move(name);
  arg_ = std::move(arg);
  return *this;
}

Element& Element::setLabel(std::string l) {
  label_ = std::move(l);
  return *this;
}

Element& Element::setId(std::string i) {
  id_ = std::move(i);
  return *this;
}

Element& Element::setScope(std::string s) {
  scope_ = std::move(s);
  return *this;
}

Element& Element::setRole(std::string r) {
  role_ = std::move(r);
  return *this;
}

// Marks the tree on a real change alone, so setting the same value repeatedly costs no layout. The
// flag can alter any style, since styleTree turns it into a state for the sheet.
Element& Element::setDisabled(bool d) {
  if (d != disabled_) {
    disabled_ = d;
    changed();
  }
  return *this;
}

Element& Element::setSelected(bool s) {
  if (s != selected_) {
    selected_ = s;
    changed();
  }
  return *this;
}

Element& Element::setHidden(bool h) {
  if (h != hidden_) {
    hidden_ = h;
    changed();
  }
  return *this;
}

Element& Element::setClasses(std::string_view spaceSeparated) {
  classes_.resize(1);  // the kind's own class stays
  size_t i = 0;
  while (i < spaceSeparated.size()) {
    size_t j = spaceSeparated.find(' ', i);
    if (j == std::string_view::npos) j = spaceSeparated.size();
    // Skips the empty pieces that doubled or leading spaces give: "a  b" yields a and b.
    if (j > i) classes_.emplace_back(spaceSeparated.substr(i, j - i));
    i = j + 1;
  }
  changed();
  return *this;
}

Element& Element::addClass(std::string_view c) {
  if (!hasClass(c)) {
    classes_.emplace_back(c);
    changed();
  }
  return *this;
}

Element& Element::removeClass(std::string_view c) {
  auto it = std::find(classes_.begin() + 1, classes_.end(), c);
  if (it != classes_.end()) {
    classes_.erase(it);
    changed();
  }
  return *this;
}

Element& Element::setStyle(Style s) {
  style_ = std::move(s);
  changed();
  return *this;
}

Element& Element::setImage(canvas::Image img) {
  image_ = std::move(img);
  changed();
  return *this;
}

// A repaint is enough, because layout never asks the painter for a size.
Element& Element::setPainter(Painter p) {
  painter_ = std::move(p);
  repaint();
  return *this;
}

Element& Element::setPointerHandler(PointerHandler h) {
  pointer_ = std::move(h);
  return *this;
}

// A new request starts as not done and drops the picture painted for the earlier one, even if kind
// and arg are the same.
Element& Element::setRequest(std::string kind, std::string arg) {
  request_ = {std::move(kind), std::move(arg), false};
  rt.requestImage = {};
  changed();
  return *this;
}

Element& Element::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  changed();
  return *this;
}

Element& Element::setStrong(ByteRange bytes) {
  strong_ = bytes;
  changed();
  return *this;
}

Element& Element::setMaxChars(size_t n) {
  edit_.maxChars = n;
  return *this;
}

Element& Element::setValue(std::string v) {
  edit_.set(std::move(v));
  changed();
  return *this;
}

// The returned pointer is borrowed from the child list. The child must not still sit in another
// parent, as it is not taken out of that list here.
Element* Element::append(ElementPtr child) {
  if (!child) return nullptr;
  child->parent_ = this;
  children_.push_back(std::move(child));
  changed();
  return children_.back().get();
}

// Someone else may still hold a child, so its raw parent pointer is cleared before the list lets
// go; otherwise root() could later follow it to a destroyed element.
void Element::clear() {
  for (auto& c : children_)
    c->parent_ = nullptr;
  children_.clear();
  changed();
}

void Element::remove(const Element* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const ElementPtr& c) { return c.get() == child; });
  if (it == children_.end()) return;
  (*it)->parent_ = nullptr;
  children_.erase(it);
  changed();
}

void Element::animate(Animation a) {
  a.start = -1;  // the stack stamps the start on its next frame
  rt.animations.push_back(a);
  repaint();
}

void Element::stopAnimations() {
  rt.animations.clear();
  repaint();
}

Node::Node(Kind kind, std::string_view classes) : ptr(std::make_shared<Element>(kind)) {
  if (!classes.empty()) ptr->setClasses(classes);
}

Node text(std::string t, std::string_view classes) {
  return Node(Kind::Text, classes).text(std::move(t));
}

Node button(std::string caption, std::string action, std::string arg, std::string_view classes) {
  return Node(Kind::Button, classes)
      .text(std::move(caption))
      .action(std::move(action), std::move(arg));
}

Node toggle(bool on, std::string_view classes) {
  return Node(Kind::Toggle, classes).selected(on);
}

Node field(std::string placeholder, std::string action, std::string_view classes) {
  Node n(Kind::Field, classes);
  n->setPlaceholder(std::move(placeholder));
  n->setAction(std::move(action));
  return n;
}

Node image(canvas::Image img, std::string_view classes) {
  Node n(Kind::Image, classes);
  n->setImage(std::move(img));
  return n;
}

// Layout gives a surface no content size, so its size has to come from its style or from being
// stretched.
Node surface(Painter painter, std::string_view classes) {
  Node n(Kind::Surface, classes);
  n->setPainter(std::move(painter));
  return n;
}

Node linkTo(std::string t, std::string action, std::string arg, std::string_view classes) {
  return Node(Kind::Link, classes).text(std::move(t)).action(std::move(action), std::move(arg));
}

}  // namespace ui
