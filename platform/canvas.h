// A 2D drawing context with the semantics of the HTML canvas, over Cairo.
// Where Cairo differs (arcTo, arc sweeps, clip and fill keeping the path,
// degenerate gradients, text baselines, non-invertible transforms) this layer
// does what the canvas does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/color.h"
#include "platform/image.h"

typedef struct _cairo cairo_t;

namespace canvas {

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class TextAlign { Start, End, Left, Right, Center };
enum class TextBaseline { Alphabetic, Top, Hanging, Middle, Ideographic, Bottom };

// (x, y) -> (a x + c y + e, b x + d y + f)
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Matrix&) const = default;
};

struct ColorStop {
  double offset = 0;
  Color color;
};

// Linear from (x0, y0) to (x1, y1), or radial from the circle (x0, y0, r0) to
// the circle (x1, y1, r1). Coordinates are read in the space in force when
// the gradient is used.
struct Gradient {
  enum class Kind { Linear, Radial } kind = Kind::Linear;
  double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
  std::vector<ColorStop> stops;

  static Gradient linear(double x0, double y0, double x1, double y1);
  static Gradient radial(double x0, double y0, double r0, double x1, double y1, double r1);
  // Ignored for an offset outside 0..1 or a text that is not a colour.
  Gradient& addColorStop(double offset, std::string_view color);
};

using Style = std::variant<Color, Gradient>;

struct TextMetrics {
  double width = 0;
  double actualBoundingBoxLeft = 0, actualBoundingBoxRight = 0;
  double actualBoundingBoxAscent = 0, actualBoundingBoxDescent = 0;
  double fontBoundingBoxAscent = 0, fontBoundingBoxDescent = 0;
};

class TextEngine;

class Canvas {
 public:
  // Draws into `target`, which stays shared with the caller.
  explicit Canvas(Image target);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  const Image& image() const { return image_; }
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

  // State: transform, clip, styles, line settings, alpha and text settings.
  void save();
  void restore();

  void setTransform(double a, double b, double c, double d, double e, double f);
  void setTransform(const Matrix& m) { setTransform(m.a, m.b, m.c, m.d, m.e, m.f); }
  void resetTransform() { setTransform(1, 0, 0, 1, 0, 0); }
  void transform(double a, double b, double c, double d, double e, double f);
  void translate(double x, double y) { transform(1, 0, 0, 1, x, y); }
  void scale(double x, double y) { transform(x, 0, 0, y, 0, 0); }
  void rotate(double angle);
  Matrix getTransform() const;

  void beginPath();
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void closePath();
  void quadraticCurveTo(double cx, double cy, double x, double y);
  void bezierCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void arc(double x, double y, double r, double start, double end, bool anticlockwise = false);
  void arcTo(double x1, double y1, double x2, double y2, double r);
  void ellipse(double x, double y, double rx, double ry, double rotation, double start, double end,
               bool anticlockwise = false);
  void rect(double x, double y, double w, double h);
  void roundRect(double x, double y, double w, double h, double r);

  void fill(FillRule rule = FillRule::NonZero);
  void stroke();
  void clip(FillRule rule = FillRule::NonZero);

  void setFillStyle(std::string_view color);
  void setFillStyle(const Gradient& g) { state().fill = g; }
  void setStrokeStyle(std::string_view color);
  void setStrokeStyle(const Gradient& g) { state().stroke = g; }
  void setLineWidth(double w);
  void setLineCap(LineCap cap) { state().cap = cap; }
  void setLineJoin(LineJoin join) { state().join = join; }
  void setMiterLimit(double limit);
  void setLineDash(std::vector<double> dash);
  void setLineDashOffset(double offset);
  void setGlobalAlpha(double alpha);
  double lineWidth() const { return state().lineWidth; }
  double globalAlpha() const { return state().alpha; }
  const std::vector<double>& lineDash() const { return state().dash; }

  void fillRect(double x, double y, double w, double h);
  void strokeRect(double x, double y, double w, double h);
  void clearRect(double x, double y, double w, double h);

  void drawImage(const Image& img, double dx, double dy);
  void drawImage(const Image& img, double dx, double dy, double dw, double dh);
  void drawImage(const Image& img, double sx, double sy, double sw, double sh, double dx, double dy,
                 double dw, double dh);

  // Ignored, like the canvas does, for a text that is not a font.
  void setFont(std::string_view css);
  const std::string& font() const { return state().font; }
  void setTextAlign(TextAlign align) { state().align = align; }
  void setTextBaseline(TextBaseline baseline) { state().baseline = baseline; }
  void fillText(std::string_view text, double x, double y);
  void strokeText(std::string_view text, double x, double y);
  TextMetrics measureText(std::string_view text);

  cairo_t* cairo() const { return cr_; }

 private:
  struct State {
    Matrix matrix;
    bool invertible = true;
    Style fill = Color{0, 0, 0, 1};
    Style stroke = Color{0, 0, 0, 1};
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashOffset = 0;
    double alpha = 1;
    std::string font = "10px sans-serif";
    TextAlign align = TextAlign::Start;
    TextBaseline baseline = TextBaseline::Alphabetic;
  };
  State& state() { return states_.back(); }
  const State& state() const { return states_.back(); }

  void applyMatrix();
  void setSource(const Style& style);
  void applyLine();
  // Draws without disturbing the current path, as fillRect and friends do.
  template <class Draw>
  void asidePath(Draw draw);
  bool pointOk(double x, double y) const;
  void showText(std::string_view text, double x, double y, bool strokeIt);
  TextEngine& textEngine();

  Image image_;
  cairo_t* cr_ = nullptr;
  std::vector<State> states_;
  std::unique_ptr<TextEngine> text_;
};

}  // namespace canvas
