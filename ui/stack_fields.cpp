// Text fields in the stack: the caret placed by a press, the editing keys
// (with the clipboard) and typed text (ui/stack.h).
#include <cctype>

#include "ui/stack.h"

namespace ui {

void Stack::placeCaret(Element& field, const Layer& l, double x) {
  const Rect box = screenBox(l, field);
  const Computed& s = field.rt.style;
  // Turns the window's x into a position along the text: x 150 with the box at 100, padding 10,
  // border 1 and a scroll of 20 gives 59.
  const double local = x - box.x - s.padding.left - s.border.width + field.rt.fieldScroll;
  TextEdit& ed = field.editState();
  ed.caret = ed.anchor = field.rt.text.byteAt(local);
  field.repaint();
}

// Every key is taken while a field is edited. Branches that fall through reach changed() at the
// end, caret moves included.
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
      // Cuts only after the clipboard has been given the text, so without one nothing is removed.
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
    // Without this, marks_ would still hold the field as the layer's last focus.
    marks_.erase(layerOf(&f));
    return true;
  } else if (is("Enter")) {
    // Returns right after the dispatch, so the field is not touched once a handler has run.
    if (!f.action().empty()) dispatch(f, ed.value);
    return true;
  } else {
    return true;  // typed characters arrive as text
  }
  f.changed();
  return true;
}

bool Stack::text(const std::string& t) {
  Element* f = focused();
  if (!f || f->kind() != Kind::Field || !focusLive()) return false;
  // Text counts as taken even when the insert changes nothing.
  if (f->editState().insert(t)) f->changed();
  return true;
}

}  // namespace ui
