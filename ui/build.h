// Builders for element trees, written the way screens are described:
//   box("screen",
//       text("Settings", "h1"),
//       button("Play", "levels").sub("Easy, Medium or Hard").cls("big primary"));
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ui/element.h"

namespace ui {

class Node {
 public:
  Node(Kind kind, std::string_view classes);

  Node&& cls(std::string_view c) && {
    ptr->setClasses(c);
    return std::move(*this);
  }
  Node&& text(std::string t) && {
    ptr->setText(std::move(t));
    return std::move(*this);
  }
  Node&& sub(std::string t) && {
    ptr->setSub(std::move(t));
    return std::move(*this);
  }
  Node&& action(std::string name, std::string arg = "") && {
    ptr->setAction(std::move(name), std::move(arg));
    return std::move(*this);
  }
  Node&& label(std::string l) && {
    ptr->setLabel(std::move(l));
    return std::move(*this);
  }
  Node&& hint(std::string h) && {
    ptr->setHint(std::move(h));
    return std::move(*this);
  }
  Node&& id(std::string i) && {
    ptr->setId(std::move(i));
    return std::move(*this);
  }
  Node&& scope(std::string s) && {
    ptr->setScope(std::move(s));
    return std::move(*this);
  }
  Node&& role(std::string r) && {
    ptr->setRole(std::move(r));
    return std::move(*this);
  }
  Node&& disabled(bool d = true) && {
    ptr->setDisabled(d);
    return std::move(*this);
  }
  Node&& selected(bool s = true) && {
    ptr->setSelected(s);
    return std::move(*this);
  }
  Node&& hidden(bool h = true) && {
    ptr->setHidden(h);
    return std::move(*this);
  }
  Node&& style(Style s) && {
    ptr->setStyle(std::move(s));
    return std::move(*this);
  }
  Node&& request(std::string kind, std::string arg) && {
    ptr->setRequest(std::move(kind), std::move(arg));
    return std::move(*this);
  }
  // The first `bytes` of the text in bold: a lead within a wrapped paragraph.
  Node&& strong(size_t bytes) && {
    ptr->setStrong({.from = 0, .to = bytes});
    return std::move(*this);
  }
  // Bytes [from, to) in bold: a phrase within a wrapped paragraph.
  Node&& strong(size_t from, size_t to) && {
    ptr->setStrong({.from = from, .to = to});
    return std::move(*this);
  }
  Node&& maxChars(size_t n) && {
    ptr->setMaxChars(n);
    return std::move(*this);
  }
  Node&& value(std::string v) && {
    ptr->setValue(std::move(v));
    return std::move(*this);
  }
  Node&& onPointer(PointerHandler h) && {
    ptr->setPointerHandler(std::move(h));
    return std::move(*this);
  }
  Node&& animate(Animation a) && {
    ptr->animate(a);
    return std::move(*this);
  }
  Node&& add(Node child) && {
    ptr->append(std::move(child.ptr));
    return std::move(*this);
  }
  template <class... More>
  Node&& add(Node first, More&&... more) && {
    ptr->append(std::move(first.ptr));
    return std::move(*this).add(std::forward<More>(more)...);
  }
  Node&& add() && { return std::move(*this); }
  Node& add(Node child) & {
    ptr->append(std::move(child.ptr));
    return *this;
  }

  Element* operator->() const { return ptr.get(); }
  Element& operator*() const { return *ptr; }

  ElementPtr ptr;
};

template <class... C>
Node box(std::string_view classes, C&&... children) {
  return Node(Kind::Box, classes).add(std::forward<C>(children)...);
}
template <class... C>
Node grid(std::string_view classes, C&&... children) {
  return Node(Kind::Grid, classes).add(std::forward<C>(children)...);
}
template <class... C>
Node scroll(std::string_view classes, C&&... children) {
  return Node(Kind::Scroll, classes).add(std::forward<C>(children)...);
}
// One line unless its style wraps or cuts it.
Node text(std::string t, std::string_view classes = "");
// A caption, and a second line once sub() is given.
Node button(std::string caption, std::string action, std::string arg = "",
            std::string_view classes = "");
Node toggle(bool on, std::string_view classes = "");
// A one-line field; `action` is sent with the field's text when Enter is pressed.
Node field(std::string placeholder, std::string action = "", std::string_view classes = "");
Node image(canvas::Image img, std::string_view classes = "");
Node surface(Painter painter, std::string_view classes = "");
// Named so that it does not meet POSIX link() under `using namespace ui`.
Node linkTo(std::string t, std::string action, std::string arg = "", std::string_view classes = "");

}  // namespace ui
