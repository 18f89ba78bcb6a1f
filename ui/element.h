// Interface elements: a tree of boxes, texts, buttons, switches, text fields,
// pictures and painted surfaces. An element may carry an action name with a
// text argument, an accessible name, a disabled flag and a paint request.
// Changing an element marks its layer to be laid out and painted again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/image.h"
#include "platform/input.h"
#include "ui/anim.h"
#include "ui/style.h"
#include "ui/text_block.h"
#include "ui/text_edit.h"

namespace ui {

enum class Kind { Box, Text, Button, Toggle, Field, Image, Surface, Grid, Scroll, Link };

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + w && py < y + h;
  }
  bool operator==(const Rect&) const = default;
};

// Paints a surface of w x h logical pixels at the origin.
using Painter = std::function<void(canvas::Canvas& ctx, double w, double h)>;
// Pointer events for an element that captures the pointer (power bar, spin
// ball): window coordinates, and the element's box in window coordinates.
using PointerHandler = std::function<void(const platform::PointerEvent& e, const Rect& box)>;

// A deferred drawing the stack's request painter fills in once.
struct PaintRequest {
  std::string kind, arg;
  bool done = false;
};

class Element;
using ElementPtr = std::shared_ptr<Element>;

class Element : public std::enable_shared_from_this<Element> {
 public:
  explicit Element(Kind kind);
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& sub() const { return sub_; }
  const std::string& action() const { return action_; }
  const std::string& arg() const { return arg_; }
  const std::string& label() const { return label_; }
  // The hover text (a tooltip): shown after the pointer rests on the element
  // and while keys keep the focus on it; none when empty.
  const std::string& hint() const { return hint_; }
  const std::string& id() const { return id_; }
  const std::string& scope() const { return scope_; }
  std::string role() const;
  // The accessible name: the label, or else the visible text.
  std::string name() const;
  bool disabled() const { return disabled_; }
  bool selected() const { return selected_; }
  bool hidden() const { return hidden_; }
  const std::vector<std::string>& classes() const { return classes_; }
  bool hasClass(std::string_view c) const;
  const std::vector<ElementPtr>& children() const { return children_; }
  Element* parent() const { return parent_; }
  Element* root();
  // Laid-out border box in layer coordinates (before scrolling and transforms).
  const Rect& box() const { return rt.box; }
  Element* find(std::string_view id);
  const PaintRequest& request() const { return request_; }
  const TextEdit& edit() const { return edit_; }
  const std::string& placeholder() const { return placeholder_; }

  // Changes; each marks the layer for layout.
  Element& setText(std::string t);
  Element& setSub(std::string t);
  Element& setAction(std::string name, std::string arg = "");
  Element& setLabel(std::string l);
  Element& setHint(std::string h) {
    hint_ = std::move(h);
    return *this;
  }
  Element& setId(std::string i);
  Element& setScope(std::string s);
  Element& setRole(std::string r);
  Element& setDisabled(bool d);
  Element& setSelected(bool s);
  Element& setHidden(bool h);
  Element& setClasses(std::string_view spaceSeparated);
  Element& addClass(std::string_view c);
  Element& removeClass(std::string_view c);
  Element& setStyle(Style inlineStyle);
  Element& setImage(canvas::Image img);
  Element& setPainter(Painter p);
  Element& setPointerHandler(PointerHandler h);
  Element& setRequest(std::string kind, std::string arg);
  Element& setPlaceholder(std::string p);
  Element& setMaxChars(size_t n);
  // These bytes of the text are set in bold.
  Element& setStrong(ByteRange bytes);
  ByteRange strong() const { return strong_; }
  Element& setValue(std::string v);  // a text field's text
  Element* append(ElementPtr child);
  void clear();
  void remove(const Element* child);
  // The painter's output changed: paint again without laying out.
  void repaint();
  // Plays `a` from now (the stack's clock); later animations win where they overlap.
  void animate(Animation a);
  void stopAnimations();

  // Kept by the toolkit while laying out, painting and routing input.
  struct Runtime {
    Computed style;
    Rect box;
    double scrollY = 0, contentH = 0;  // scroll columns
    unsigned states = 0;               // hover, pressed, focused (the rest are flags)
    bool styled = false;
    TextBlock text, subText;
    canvas::Image requestImage;    // a painted request at device scale
    Tween<4> bg, borderColor, fg;  // colour transitions
    Tween<1> opacity, knob;
    Tween<3> transform;  // translate x, y and scale
    Tween<2> offset;     // position transitions
    std::vector<Animation> animations;
    Rect bounds;    // what the element and its subtree cover, shadows included
    int pass = -1;  // layout pass the measures below belong to
    double measureW = -1, measureH = 0, maxW = -1;
    double fieldScroll = 0;
  };
  Runtime rt;
  double& scrollY() { return rt.scrollY; }
  const Painter& painter() const { return painter_; }
  const PointerHandler& pointerHandler() const { return pointer_; }
  const canvas::Image& image() const { return image_; }
  TextEdit& editState() { return edit_; }
  const Style& inlineStyle() const { return style_; }
  bool needsLayout() const { return dirty_; }
  bool needsPaint() const { return dirtyPaint_; }
  void markClean() { dirty_ = dirtyPaint_ = false; }
  void changed();
  PaintRequest& requestState() { return request_; }

 private:
  Kind kind_;
  std::string text_, sub_, action_, arg_, label_, hint_, id_, scope_, role_, placeholder_;
  bool disabled_ = false, selected_ = false, hidden_ = false;
  ByteRange strong_;
  std::vector<std::string> classes_;
  Style style_;
  std::vector<ElementPtr> children_;
  Element* parent_ = nullptr;
  canvas::Image image_;
  Painter painter_;
  PointerHandler pointer_;
  PaintRequest request_;
  TextEdit edit_;
  bool dirty_ = true, dirtyPaint_ = true;  // kept on the root
};

}  // namespace ui
