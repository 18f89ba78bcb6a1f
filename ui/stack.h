// The window's interface layers, bottom to top, each with its own element
// tree and its own cached image: a layer is laid out and painted again only
// when something in it changed or moves, and an unchanged frame costs only
// the copies of the cached images. The stack also routes input: hit tests
// from the top layer down, clicks to the nearest element carrying an action,
// pointer capture, hover and pressed states, scrolling and keyboard focus.
//
// Keyboard: the topmost shown layer that takes the whole pointer (not
// pass-through) owns the keys. Tab and Shift+Tab walk its elements that carry
// an action (and its text fields) in tree order, the arrow keys move to the
// nearest one in that direction, Enter or Space activates the focused one,
// and Escape sends the escape action of the first shown layer that has one
// (a layer that takes the whole pointer ends the search). A ring marks the
// focused element once a key moved it, until the pointer is pressed again.
//
// Hover texts: an element's hint (Element::hint) shows in a tooltip near the
// mouse pointer once it has rested on the element for TOOLTIP_DELAY_MS, and
// under the element as soon as a key moved the focus there (ui/tooltip.cpp).
//
// A gamepad moves the same focus ring (Stack::gamepad): the d-pad and the left
// stick as the arrow keys, A as Enter, B as Escape.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/input.h"
#include "ui/build.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "ui/style.h"
#include "ui/text_block.h"

namespace ui {

// Tooltips: how long the mouse rests on an element before its hint shows,
// where the box goes from the pointer, and how close it comes to the window's
// edges (logical pixels).
inline constexpr double TOOLTIP_DELAY_MS = 600;
inline constexpr double TOOLTIP_POINTER_GAP_PX = 8;
inline constexpr double TOOLTIP_BELOW_POINTER_PX = 22;  // clear of the arrow's tip
inline constexpr double TOOLTIP_EDGE_PX = 6;
inline constexpr double TOOLTIP_MAX_W_PX = 260;

// The left stick moves the focus once it is pushed this far out (of 1), and
// again after it came back within the rest threshold.
inline constexpr double PAD_STICK_PUSH = 0.6;
inline constexpr double PAD_STICK_REST = 0.3;

struct LayerSpec {
  std::string name;
  int order = 0;
  bool passThrough = false;  // only elements that take input catch the pointer
  bool scroll = false;       // the content may be taller than the window
  bool hidden = false;
  std::string label{};  // for assistive technology
  bool polite = false;  // its texts are announced when they appear
};

// A picture drawn by its owner in logical pixels (an animation overlay),
// shown as a layer of its own. Only where it holds something is copied over
// the window, and a frame in which nothing else changed is put together
// from a copy of what lies under it without painting anything below again.
struct LiveSource {
  std::function<void(double nowMs)> tick;  // advance the picture to this time
  std::function<const canvas::Image&()> picture;
  std::function<std::vector<Rect>()> drawn;  // where the picture holds something
  std::function<std::uint64_t()> version;    // moves whenever the picture changes
};

class Layer {
 public:
  explicit Layer(LayerSpec settings);

  const LayerSpec& settings() const { return spec_; }
  const std::string& name() const { return spec_.name; }
  int order() const { return spec_.order; }
  // The layer's root box: fills the window; style it with classes.
  Element& root() { return *root_; }
  const Element& root() const { return *root_; }
  // Replaces everything in the layer and scrolls to the top.
  Element* setContent(Node content);

  void show();
  void hide();
  bool hidden() const { return spec_.hidden; }
  void setPassThrough(bool p) { spec_.passThrough = p; }
  // The action Escape sends while this layer is shown (none: "").
  void setEscape(std::string action, std::string arg = "");
  const std::string& escapeAction() const { return escape_; }
  // Blurs (radius in logical pixels, at half resolution, once per opening)
  // and dims what lies under the layer; a blur of 0 and no dim turns it off.
  void setBackdrop(double blurPx, Color dim);
  void refreshBackdrop() { backdropImage_ = {}; }
  double scrollY() const { return scrollY_; }
  void scrollTo(double y);
  // What the cached image covers, in device pixels (empty until painted).
  struct DeviceBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };
  const DeviceBox& painted() const { return painted_; }
  int paints() const { return paints_; }
  // Whether the layer keeps a picture (none while it is hidden or paints
  // nothing), and what part of the window it covers: only what the layer paints.
  bool holdsPicture() const { return cache_ != nullptr; }
  const DeviceBox& picture() const { return picture_; }
  int layouts() const { return layouts_; }
  // Makes this a layer showing a live picture (none: an ordinary layer again).
  void setLive(std::optional<LiveSource> source);
  bool live() const { return live_.has_value(); }

 private:
  friend class Stack;
  LayerSpec spec_;
  std::optional<LiveSource> live_;
  std::vector<Rect> liveShown_;  // what the window shows of the picture
  std::uint64_t liveVersion_ = 0;
  int stamp_ = 0;  // moves when the layer is shown, hidden or made live
  ElementPtr root_;
  std::string escape_, escapeArg_;
  double scrollY_ = 0, maxScroll_ = 0;
  double blur_ = 0;
  Color dim_{0, 0, 0, 0};
  canvas::Image backdropImage_;
  std::unique_ptr<canvas::Canvas> cache_;
  DeviceBox picture_;     // the window's device pixels the picture covers
  DeviceBox painted_;     // what the last paint covered, inside picture_
  bool running_ = false;  // something moved in the last paint
  bool forcePaint_ = true;
  int paints_ = 0, layouts_ = 0;
};

struct Action {
  std::string name, arg;
  std::string value;  // a text field's text when Enter sent it
  Element* source = nullptr;
  std::string scope;
};
using ActionHandler = std::function<void(const Action&)>;

struct Clipboard {
  std::function<void(std::string_view)> set;
  std::function<std::optional<std::string>()> get;
};

struct AccessNode {
  std::string layer, role, name, action, arg;
  bool disabled = false, selected = false, polite = false;
  Rect box;
  int depth = 0;
};

class Stack {
 public:
  explicit Stack(const Stylesheet& sheet, bool reducedMotion = false);
  ~Stack();

  Layer& add(LayerSpec settings);
  Layer* layer(std::string_view name);
  const std::vector<std::unique_ptr<Layer>>& layers() const { return layers_; }

  void resize(double width, double height, double dpr);
  double width() const { return width_; }
  double height() const { return height_; }
  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool r);

  // Colours that style rules name with colorVar stops (backgrounds and text
  // fills); setting one restyles every layer.
  void setColorVariable(const std::string& name, Color c);
  std::optional<Color> colorVariable(std::string_view name) const;
  // Named texts on the interface's root (e.g. "season" → the season's id).
  void setMarker(const std::string& name, std::string value);
  std::string marker(std::string_view name) const;

  // Actions of elements within an element carrying `scope` (or none: "").
  void onAction(std::string scope, ActionHandler handler);
  void setRequestPainter(RequestPainter p) { requests_ = std::move(p); }
  void setClipboard(Clipboard c) { clipboard_ = std::move(c); }

  // Each returns true when the interface took the event, so the game must not.
  bool pointer(const platform::PointerEvent& e);
  bool wheel(const platform::WheelEvent& e);
  // `ctrl` adds to the event's own Control state (for callers without one).
  bool key(const platform::KeyEvent& e, bool ctrl = false);
  bool text(const std::string& t);
  // A game controller on the layer that owns the keys: the d-pad and the left
  // stick move the focus ring as the arrows do (the stick once per push), A
  // activates the focused element (the first A only shows the ring, on the
  // main choice), and B sends the escape action as Escape does. Returns false
  // for what the interface leaves to the game (everything while no layer owns
  // the keys, but for B).
  bool gamepad(const platform::GamepadEvent& e);
  // Whether a layer would take a press at this point.
  bool hits(double x, double y);
  Element* focused() const;
  // Focuses an element taking input (nothing: clears the focus); `visible`
  // shows the focus ring, as after a key.
  void focus(Element* e, bool visible = false);
  bool focusVisible() const { return focusVisible_; }
  // The layer that owns the keys now, or none.
  Layer* keyLayer();
  // Its elements that keys can reach, in order.
  std::vector<Element*> focusOrder();

  // The clock for transitions and animations, in milliseconds; live
  // pictures are advanced to it.
  void advance(double nowMs);
  double now() const { return now_; }
  // Lays out and paints what changed, then draws the layers over `target`
  // (device pixels, as large as the window times the ratio). With
  // `keepUnder`, what lies under the first live layer is kept for recompose.
  void render(canvas::Canvas& target, bool keepUnder = false);
  // When only live pictures changed since a render that kept what lies under
  // them (and `target` still holds that frame), updates just the parts they
  // moved in and returns true; otherwise draws nothing and returns false.
  bool recompose(canvas::Canvas& target);
  // The boxes the last recompose put together again (logical pixels).
  const std::vector<Rect>& recomposedBoxes() const { return recomposedBoxes_; }
  // Lays out what changed without painting (for hit tests before a frame).
  void update();
  // Lays out and paints what changed into the layers' caches, drawing nothing.
  void prepare();
  // Something changed or moves and wants a frame.
  bool needsFrame() const;
  // A shown layer paints one opaque colour over the whole window (a splash):
  // nothing under it shows, so render() neither lays out nor paints what lies
  // below, and the caller need not draw the board.
  bool covered();

  // The element whose hint the tooltip shows now (none: no tooltip), its
  // text and its box in window coordinates.
  const Element* tooltipFor() const;
  std::string tooltipText() const;
  Rect tooltipBox() const;

  std::vector<AccessNode> accessibility() const;
  std::string dump() const;

 private:
  struct Press {
    std::int64_t id = 0;
    std::weak_ptr<Element> target{};   // the element carrying the action
    std::weak_ptr<Element> handler{};  // an element with its own pointer handler
    std::weak_ptr<Element> scroller{};
    Layer* layer = nullptr;
    double x = 0, y = 0, startScroll = 0;
    bool dragging = false;
  };
  struct Hit {
    Layer* layer = nullptr;
    Element* element = nullptr;
  };

  Hit hitTest(double x, double y);
  // The steps of a pointer event: a press, a move with nothing pressed, and
  // a move or release of a press held since its Down.
  bool pointerDown(const platform::PointerEvent& e);
  void hideFocusRing();
  void focusOnPress(Element* target, Layer& l, double x);
  void placeCaret(Element& field, const Layer& l, double x);
  bool pointerUnpressed(const platform::PointerEvent& e);
  void updateHover(Element* under);
  bool pointerPressed(const platform::PointerEvent& e, std::vector<Press>::iterator press);
  void passToHandler(const platform::PointerEvent& e, std::vector<Press>::iterator press,
                     Element& handler);
  void dragPress(Press& press, double y);
  void releasePress(const platform::PointerEvent& e, std::vector<Press>::iterator press);
  bool releaseClicks(const Press& p, Element& target) const;
  // The layer itself scrolls (it has somewhere to scroll to).
  static bool layerScrolls(const Layer& l);
  bool covers(const Layer& l) const;
  // The first layer render() draws: the topmost one covering the window, or 0.
  std::size_t firstShown() const;
  // Lays out the shown layers from the top down to the first covering one;
  // its index, or 0.
  std::size_t layOutShown();
  void layoutLayer(Layer& l);
  void paintLayer(Layer& l);
  Layer::DeviceBox pictureFor(const Layer::DeviceBox& ink) const;
  Layer::DeviceBox firstPicture(const Layer& l) const;
  Layer::DeviceBox paintInto(Layer& l, const Layer::DeviceBox& box);
  static void cropPicture(Layer& l, const Layer::DeviceBox& box);
  void composite(cairo_t* tcr, Layer& l, canvas::Canvas& target);
  void compositeLive(cairo_t* tcr, Layer& l);
  void compositeTip(cairo_t* tcr, canvas::Canvas& target);
  // The tooltip appeared, went or changed since it was last drawn.
  bool tipChanged() const;
  bool onlyLiveChanged() const;
  void restoreUnder(canvas::Canvas& target, const std::vector<Rect>& damage);
  int stamps() const;
  void setState(Element* e, unsigned state, bool on);
  void dispatch(Element& e, std::string value = "");
  void scrollBy(Layer& l, Element* scroller, double dy);
  double scrollOf(Layer& l, Element* scroller) const;
  Rect screenBox(const Layer& l, const Element& e) const;
  bool editKey(Element& field, const platform::KeyEvent& e, bool ctrl);
  // What identifies a focused element again after its screen was rebuilt.
  struct FocusMark {
    std::string action, arg, id, name;
  };
  Layer* layerOf(const Element* e) const;
  bool focusLive() const;
  void setFocus(Element* e, Layer* l, bool visible);
  void moveFocus(int step);
  void moveFocusToward(const std::string& arrow);
  void scrollIntoView(Layer& l, Element& e);
  void restoreFocus(Layer& l);
  bool escape();
  void activate(Element& e);
  // The left stick as arrow presses: one move each time it is pushed out.
  struct Stick {
    double x = 0, y = 0;
    bool out = false;  // pushed past the threshold; moves again after coming back
  };
  bool stickMoves(const platform::GamepadEvent& e);

  // Tooltips (ui/tooltip.cpp).
  struct Tip {
    std::weak_ptr<Element> target{};  // hovered (or focused) element with a hint
    double since = 0;                 // when the pointer came onto it
    double x = 0, y = 0;              // the pointer there
    bool shown = false;
    bool fromFocus = false;  // shown for the focus ring, not the pointer
    bool blocked = false;    // pressed: none until the pointer leaves
  };
  void hoverTip(Element* over, double x, double y);
  void stepTip();
  void focusTip(Element* e, bool visible);
  void pressTip();
  void hideTip();
  void showTip(Element& target, const Rect& at, double above);

  const Stylesheet& sheet_;
  TextContext text_;
  std::vector<Rect> recomposedBoxes_;
  ImageCache images_{256};
  std::vector<std::unique_ptr<Layer>> layers_;  // by order
  std::map<std::string, ActionHandler> handlers_;
  ColorVariables colors_;
  std::map<std::string, std::string, std::less<>> markers_;
  RequestPainter requests_;
  Clipboard clipboard_;
  double width_ = 0, height_ = 0, dpr_ = 1;
  double now_ = 0;
  bool reducedMotion_;
  canvas::Image under_;  // the frame under the first live layer
  int underStamps_ = -1;
  int pass_ = 0;
  std::vector<Press> presses_;
  std::weak_ptr<Element> hover_, focus_;
  bool focusVisible_ = false;
  std::map<const Layer*, FocusMark> marks_;  // the last focus in each layer
  Tip tip_;
  Stick stick_;
  std::unique_ptr<Layer> tipLayer_;  // drawn over every layer while shown
  bool tipDrawn_ = false;            // the last frame drew the tooltip
};

}  // namespace ui
