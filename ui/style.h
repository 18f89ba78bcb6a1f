// Styles of interface elements: one stylesheet of classes and states, rules
// written as chains of setters, e.g.
//   sheet.add(".btn:hover", Style().brightness(1.1));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/color.h"
#include "ui/anim.h"

namespace ui {

using canvas::Color;

// A colour text (#rrggbb, rgba(...)); transparent for a text that is not one.
Color color(std::string_view text);

struct Length {
  enum class Unit { Auto, Px, Percent };
  Unit unit = Unit::Auto;
  double value = 0;
  bool isAuto() const { return unit == Unit::Auto; }
  // Percent of `base`; `fallback` when auto, or when a percent has no base.
  double resolve(double base, double fallback) const;
  bool operator==(const Length&) const = default;
};
inline Length px(double v) {
  return {Length::Unit::Px, v};
}
inline Length pct(double v) {
  return {Length::Unit::Percent, v};
}

struct Edges {
  double top = 0, right = 0, bottom = 0, left = 0;
  static Edges all(double v) { return {v, v, v, v}; }
  static Edges xy(double x, double y) { return {y, x, y, x}; }
  double h() const { return left + right; }
  double v() const { return top + bottom; }
  bool operator==(const Edges&) const = default;
};

struct Stop {
  Color color;
  double offset = -1;  // spread evenly when below 0
  // A colour variable of the stack (see Stack::setColorVariable) that takes
  // the place of `color` while it is set; empty for a fixed colour.
  std::string variable;
  Stop(const char* c) : color(ui::color(c)) {}
  Stop(const char* c, double at) : color(ui::color(c)), offset(at) {}
  Stop(Color c, double at = -1) : color(c), offset(at) {}
  bool operator==(const Stop&) const = default;
};

// A stop whose colour follows the stack's colour variable `name`
// (`fallback` while the variable is unset).
Stop colorVar(std::string name, std::string_view fallback, double at = -1);

// Named colours that style rules refer to through colorVar stops.
using ColorVariables = std::map<std::string, Color, std::less<>>;

// A background or text fill. Angles are CSS's: 180 paints top to bottom,
// 90 left to right, 135 from the top-left corner.
struct Fill {
  enum class Kind { None, Solid, Linear, Radial };
  Kind kind = Kind::None;
  double angle = 180;
  double cx = 0.5, cy = 0.5;  // radial centre, as fractions of the box
  std::vector<Stop> stops;    // one stop for a solid fill
  bool operator==(const Fill&) const = default;
  bool none() const { return kind == Kind::None; }
  Color solidColor() const { return stops.empty() ? Color{0, 0, 0, 0} : stops[0].color; }
};
Fill solid(std::string_view c);
Fill solid(Color c);
Fill linear(double angleDeg, std::vector<Stop> stops);
Fill radial(std::vector<Stop> stops, double cx = 0.5, double cy = 0.5);

// Puts the variables' colours into the fill's variable stops.
void applyVariables(Fill& fill, const ColorVariables& vars);

struct Shadow {
  double x = 0, y = 0, blur = 0, spread = 0;
  Color color{0, 0, 0, 0.5};
  bool inset = false;
  bool operator==(const Shadow&) const = default;
};
Shadow shadow(double x, double y, double blur, double spread, std::string_view c);
Shadow insetShadow(double x, double y, double blur, double spread, std::string_view c);

struct Border {
  double width = 0;
  Color color{0, 0, 0, 0};
  bool dashed = false;
  bool operator==(const Border&) const = default;
};
Border border(double width, std::string_view c, bool dashed = false);

enum class Flow { Column, Row, Grid };
enum class Align { Start, Center, End, Stretch };
enum class Justify { Start, Center, End, Between };
enum class TextAlign { Left, Center, Right };
enum class Wrap { None, Wrap, Ellipsis };

// One grid column: fixed pixels, a share of the rest, or as wide as its content.
struct Track {
  enum class Kind { Px, Fr, Auto };
  Kind kind = Kind::Fr;
  double value = 1;
  bool operator==(const Track&) const = default;
};
inline Track colPx(double v) {
  return {Track::Kind::Px, v};
}
inline Track colFr(double v = 1) {
  return {Track::Kind::Fr, v};
}
inline Track colAuto() {
  return {Track::Kind::Auto, 0};
}

// Fixed tracks, or as many equal columns of at least `autoFillMin` as fit.
struct Columns {
  std::vector<Track> tracks;
  double autoFillMin = 0;
  bool operator==(const Columns&) const = default;
};
Columns autoFill(double minWidth);
Columns columns(std::vector<Track> tracks);

// Which changes a transition animates.
enum TransitionProp : unsigned {
  T_OPACITY = 1,
  T_TRANSFORM = 2,
  T_COLORS = 4,
  T_POSITION = 8,
  T_ALL = 15,
};
struct Transition {
  unsigned props = 0;
  double ms = 0;
  Easing easing = Easing::ease();
  bool operator==(const Transition&) const = default;
};

// Every field a rule may set; unset fields leave the value to earlier rules,
// to the parent (text fields inherit) or to the defaults.
#define UI_STYLE_FIELDS(X)                           \
  X(Length, width)                                   \
  X(Length, height)                                  \
  X(Length, minWidth)                                \
  X(Length, maxWidth)                                \
  X(Length, minHeight)                               \
  X(Length, maxHeight)                               \
  X(Edges, padding)                                  \
  X(Edges, margin)                                   \
  X(double, gap)                                     \
  X(Flow, flow)                                      \
  X(Align, align)                                    \
  X(Justify, justify)                                \
  X(Align, alignSelf)                                \
  X(double, grow)                                    \
  X(Columns, grid)                                   \
  X(int, span)                                       \
  X(bool, absolute)                                  \
  X(Length, left)                                    \
  X(Length, top)                                     \
  X(Length, right)                                   \
  X(Length, bottom)                                  \
  X(bool, clip)                                      \
  X(bool, pointerEvents)                             \
  X(Fill, background)                                \
  X(Border, border)                                  \
  X(double, radius)                                  \
  X(std::vector<Shadow>, shadows)                    \
  X(double, opacity)                                 \
  X(double, saturation)                              \
  X(double, brightness)                              \
  X(double, translateX)                              \
  X(double, translateY)                              \
  X(double, scale)                                   \
  X(std::string, family)                             \
  X(double, fontSize)                                \
  X(int, weight)                                     \
  X(Color, textColor)                                \
  X(Fill, textFill)                                  \
  X(double, letterSpacing) /* in em */               \
  X(bool, upper)                                     \
  X(TextAlign, textAlign)                            \
  X(std::vector<Shadow>, textShadow)                 \
  X(Wrap, wrap)                                      \
  X(double, lineHeight) /* times the font size */    \
  X(bool, underline)                                 \
  X(Color, accent) /* switch on, caret, selection */ \
  X(Color, placeholderColor)                         \
  X(Transition, transition)

struct Style {
#define UI_FIELD(Type, name)   \
  std::optional<Type> name##_; \
  Style& name(Type v) {        \
    name##_ = std::move(v);    \
    return *this;              \
  }
  UI_STYLE_FIELDS(UI_FIELD)
#undef UI_FIELD

  // Shorthands.
  Style& size(Length w, Length h) {
    return width(w).height(h);
  }
  Style& size(double w, double h) {
    return width(px(w)).height(px(h));
  }
  Style& pad(double all) {
    return padding(Edges::all(all));
  }
  Style& pad(double y, double x) {
    return padding(Edges::xy(x, y));
  }
  Style& bg(std::string_view c) {
    return background(solid(c));
  }
  Style& text(std::string_view c) {
    return textColor(color(c));
  }
  Style& font(std::string fam, double px, int w) {
    return family(fam).fontSize(px).weight(w);
  }
  Style& shadow(Shadow s) {
    if (!shadows_) shadows_.emplace();
    shadows_->push_back(s);
    return *this;
  }
  Style& row() {
    return flow(Flow::Row);
  }
  Style& column() {
    return flow(Flow::Column);
  }
  Style& place(Length l, Length t) {
    return absolute(true).left(l).top(t);
  }

  // Fields set here overwrite those of `into`.
  void mergeInto(Style& into) const;
};

// The resolved style of one element: every field has a value.
struct Computed {
  Length width, height, minWidth, maxWidth, minHeight, maxHeight;
  Edges padding, margin;
  double gap = 0;
  Flow flow = Flow::Column;
  Align align = Align::Stretch;
  Justify justify = Justify::Start;
  std::optional<Align> alignSelf;
  double grow = 0;
  Columns grid;
  int span = 1;
  bool absolute = false;
  Length left, top, right, bottom;
  bool clip = false;
  bool pointerEvents = true;
  Fill background;
  Border border;
  double radius = 0;
  std::vector<Shadow> shadows;
  double opacity = 1, saturation = 1, brightness = 1;
  double translateX = 0, translateY = 0, scale = 1;
  // Inherited by children.
  std::string family = "Fredoka, sans-serif";
  double fontSize = 15;
  int weight = 600;
  Color textColor{1, 1, 1, 1};
  Fill textFill;
  double letterSpacing = 0;
  bool upper = false;
  TextAlign textAlign = TextAlign::Left;
  std::vector<Shadow> textShadow;
  Wrap wrap = Wrap::None;
  double lineHeight = 1.2;
  bool underline = false;
  Color accent{0.235, 0.812, 0.525, 1};
  Color placeholderColor{1, 1, 1, 0.4};
  Transition transition;
};

// Text fields come from `parent` (when given) before the rules apply.
Computed compute(const Style& s, const Computed* parent);

// Element states a rule can name after a colon.
enum State : unsigned {
  S_HOVER = 1,
  S_PRESSED = 2,
  S_DISABLED = 4,
  S_FOCUSED = 8,
  S_SELECTED = 16,
};

class Stylesheet {
 public:
  // `selector` is one or more classes and states: ".btn.big:hover:selected".
  // A rule naming more classes and states wins; among equals the later one.
  Stylesheet& add(std::string_view selector, Style style);

  // The merged rules matching these classes in these states.
  const Style& resolve(const std::vector<std::string>& classes, unsigned states) const;

 private:
  struct Rule {
    std::vector<std::string> classes;
    unsigned states = 0;
    int order = 0;
    Style style;
  };
  std::vector<Rule> rules_;
  mutable std::unordered_map<std::string, Style> cache_;
};

}  // namespace ui
