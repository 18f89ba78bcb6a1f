/*
 * Draws the season motifs and the tiles that carry them. paintMotif looks a shape up in a table,
 * moves the origin to the motif's centre and hands a Pen to the drawing function, which works in
 * shares of the motif's size. paintTile lays down the gradient, the optional frame, the scattered
 * motifs and the central motif, in that order, so later layers cover earlier ones. A new motif
 * needs a drawing function and a table entry, and must stay within MOTIF_REACH or its scattered
 * copies are cut off.
 */
#include "meta/motif.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace caromi {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TAU = 2 * PI;

// A lantern's glow, as a share of the alpha in force.
constexpr double LANTERN_GLOW_ALPHA = 0.35;

// Tiles: corner radii as shares of the shorter side, the frame's inset (px),
// the scattered motifs' alpha, size (share of the width) and count, and the
// central motif's size (share of the shorter side).
constexpr double TILE_CORNER = 0.16;
constexpr double FRAME_CORNER = 0.14;
constexpr double FRAME_INSET = 2;
// The floor applies to tiles narrower than 40 px, where 5 % of the width would be less than 2.
constexpr double FRAME_MIN_WIDTH = 2;
constexpr double FRAME_WIDTH = 0.05;
constexpr double SCATTER_ALPHA = 0.18;
constexpr double SCATTER_SIZE = 0.12;
constexpr int SCATTER_COUNT = 6;
// With j from 0 to 5 the two steps give 0, 37, 74, 11, 48, 85 across and 0, 61, 22, 83, 44, 5
// down, so no two motifs share a column or a row.
constexpr int SCATTER_STEP_X = 37;  // per cent of the width, modulo 100
constexpr int SCATTER_STEP_Y = 61;  // per cent of the height, modulo 100
constexpr double CENTRE_SIZE = 0.3;
// How far a motif reaches from its centre, as a share of its size (the
// longest arms reach 1.07), and the room left beyond that for the line width
// and smoothing (px).
constexpr double MOTIF_REACH = 1.25;
constexpr double MOTIF_MARGIN = 1.5;

// Main colour A, detail colour B, size s.
struct Pen {
  // Drawing helper whose coordinates are shares of s, with the origin at the motif's centre and y
  // pointing down. Its path methods only add to the current path: the caller begins it and then
  // strokes or fills.
  canvas::Canvas& ctx;
  double s;
  std::string_view a, b;

  void line(double x0, double y0, double x1, double y1) {
    ctx.moveTo(x0 * s, y0 * s);
    ctx.lineTo(x1 * s, y1 * s);
  }
  // Whole circles and ellipses, each its own closed subpath.
  void circle(double x, double y, double r) { oval(x, y, r, r); }
  void oval(double x, double y, double rx, double ry, double turn = 0) {
    // Moves to the point where the ellipse starts, at angle 0 after the turn. Without this a line
    // would join the previous subpath to the ellipse.
    ctx.moveTo((x + rx * std::cos(turn)) * s, (y + rx * std::sin(turn)) * s);
    ctx.ellipse(x * s, y * s, rx * s, ry * s, turn, 0, TAU);
    ctx.closePath();
  }
  void strokeWith(std::string_view colour, double width) {
    ctx.setStrokeStyle(colour);
    // Keeps lines visible on small motifs: a share of 0.14 at size 5 gives 0.7 and is raised to 1.
    ctx.setLineWidth(std::max(1.0, width * s));
  }
  void fillWith(std::string_view colour) { ctx.setFillStyle(colour); }
};

void snowflake(Pen& p) {
  p.strokeWith(p.a, 0.14);
  for (int i = 0; i < 6; ++i) {
    // The turns add up: six steps of 60 degrees make a full circle, and each pass draws the same
    // upright arm.
    p.ctx.rotate(PI / 3);
    p.ctx.beginPath();
    p.line(0, 0, 0, -1);
    p.line(0, -0.55, -0.28, -0.8);
    p.line(0, -0.55, 0.28, -0.8);
    p.ctx.stroke();
  }
}

void firework(Pen& p) {
  p.strokeWith(p.a, 0.1);
  for (int j = 0; j < 12; ++j) {
    const double t = j * PI / 6;
    p.ctx.beginPath();
    p.line(0.3 * std::cos(t), 0.3 * std::sin(t), 0.85 * std::cos(t), 0.85 * std::sin(t));
    p.ctx.stroke();
  }
  p.fillWith(p.b);
  for (int j = 0; j < 12; ++j) {
    // 0.26 radians is about half of the 30 degree step between rays, so each dot falls between two
    // rays.
    const double t = j * PI / 6 + 0.26;
    p.ctx.beginPath();
    p.circle(std::cos(t), std::sin(t), 0.09);
    p.ctx.fill();
  }
}

void crescent(Pen& p) {
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.circle(0, 0, 0.8);
  p.circle(0.35, -0.18, 0.66);
  // The even-odd rule leaves the overlap of the two circles empty, which makes the hollow of the
  // moon. The default rule would fill that overlap too.
  p.ctx.fill(canvas::FillRule::EvenOdd);
  p.fillWith(p.b);
  starPath(p.ctx, 0.55 * p.s, -0.45 * p.s, 0.26 * p.s);
  p.ctx.fill();
}

void lantern(Pen& p) {
  p.ctx.save();
  // Multiplies the alpha in force instead of replacing it, so a faint scattered lantern gets a
  // fainter glow: 0.18 × 0.35 = 0.063. The restore below brings the full value back for the body.
  p.ctx.setGlobalAlpha(p.ctx.globalAlpha() * LANTERN_GLOW_ALPHA);
  p.fillWith(p.b);
  p.ctx.beginPath();
  p.circle(0, 0.1, 0.95);
  p.ctx.fill();
  p.ctx.restore();

  p.strokeWith(p.a, 0.08);
  p.ctx.beginPath();
  p.line(0, -1, 0, -0.75);
  p.ctx.stroke();
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.ctx.moveTo(-0.3 * p.s, -0.75 * p.s);
  p.ctx.lineTo(0.3 * p.s, -0.75 * p.s);
  p.ctx.lineTo(0.42 * p.s, -0.55 * p.s);
  p.ctx.lineTo(-0.42 * p.s, -0.55 * p.s);
  p.ctx.closePath();
  p.ctx.fill();
  p.ctx.beginPath();
  p.oval(0, 0.05, 0.42, 0.58);
  p.ctx.fill();
  p.fillWith(p.b);
  p.ctx.beginPath();
  p.oval(0, 0.05, 0.2, 0.36);
  p.ctx.fill();
  p.fillWith(p.a);
  p.ctx.fillRect(-0.3 * p.s, 0.6 * p.s, 0.6 * p.s, 0.12 * p.s);
}

void blossom(Pen& p) {
  p.fillWith(p.a);
  for (int i = 0; i < 5; ++i) {
    // Five turns of 72 degrees bring the axes back to where they began; the centre disc is painted
    // last to cover the inner ends of the petals.
    p.ctx.rotate(TAU / 5);
    p.ctx.beginPath();
    p.oval(0, -0.5, 0.32, 0.48);
    p.ctx.fill();
  }
  p.fillWith(p.b);
  p.ctx.beginPath();
  p.circle(0, 0, 0.22);
  p.ctx.fill();
}

void sun(Pen& p) {
  p.strokeWith(p.b, 0.12);
  for (int j = 0; j < 10; ++j) {
    const double t = j * PI / 5;
    p.ctx.beginPath();
    // The rays start at 0.62 while the disc ends at 0.48. With the round cap of 0.06 that leaves a
    // gap of 0.08 of the size.
    p.line(0.62 * std::cos(t), 0.62 * std::sin(t), 0.95 * std::cos(t), 0.95 * std::sin(t));
    p.ctx.stroke();
  }
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.circle(0, 0, 0.48);
  p.ctx.fill();
}

void leaf(Pen& p) {
  const double s = p.s;
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.ctx.moveTo(0, -s);
  p.ctx.bezierCurveTo(0.9 * s, -0.5 * s, 0.7 * s, 0.5 * s, 0, 0.8 * s);
  p.ctx.bezierCurveTo(-0.7 * s, 0.5 * s, -0.9 * s, -0.5 * s, 0, -s);
  p.ctx.fill();
  p.strokeWith(p.b, 0.08);
  p.ctx.beginPath();
  p.line(0, -0.8, 0, 1);
  p.line(0, -0.1, 0.35, -0.4);
  p.line(0, 0.25, -0.35, -0.05);
  p.ctx.stroke();
}

void pumpkin(Pen& p) {
  const double s = p.s;
  p.fillWith(p.a);
  // The middle lobe comes last so that it lies over the two side lobes.
  for (double x : {-0.42, 0.42, 0.0}) {
    p.ctx.beginPath();
    p.oval(x, 0.1, 0.48, 0.68);
    p.ctx.fill();
  }
  p.strokeWith(PUMPKIN_RIBS, 0.06);
  for (double x : {-0.22, 0.22}) {
    p.ctx.beginPath();
    p.oval(x, 0.1, 0.2, 0.62);
    p.ctx.stroke();
  }
  p.fillWith(PUMPKIN_STEM);
  p.ctx.fillRect(-0.08 * s, -0.78 * s, 0.16 * s, 0.24 * s);
  p.fillWith(p.b);
  for (double x : {-0.3, 0.3}) {
    // With three points and a ratio of 0.5 the inner corners fall on the middle of the sides, so
    // the star becomes a plain triangle for each eye.
    starPath(p.ctx, x * s, 0, 0.14 * s, 3, 0.5);
    p.ctx.fill();
  }
  p.ctx.beginPath();
  p.ctx.moveTo(-0.4 * s, 0.32 * s);
  p.ctx.quadraticCurveTo(0, 0.62 * s, 0.4 * s, 0.32 * s);
  p.ctx.quadraticCurveTo(0, 0.46 * s, -0.4 * s, 0.32 * s);
  p.ctx.fill();
}

void star(Pen& p) {
  p.fillWith(p.a);
  starPath(p.ctx, 0, 0, p.s);
  p.ctx.fill();
  p.fillWith(p.b);
  starPath(p.ctx, 0, 0, 0.4 * p.s);
  p.ctx.fill();
}

void heart(Pen& p) {
  const double s = p.s;
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.ctx.moveTo(0, 0.85 * s);
  p.ctx.bezierCurveTo(-1.2 * s, 0, -0.6 * s, -0.95 * s, 0, -0.35 * s);
  p.ctx.bezierCurveTo(0.6 * s, -0.95 * s, 1.2 * s, 0, 0, 0.85 * s);
  p.ctx.fill();
}

void gift(Pen& p) {
  const double s = p.s;
  p.fillWith(p.a);
  p.ctx.fillRect(-0.75 * s, -0.35 * s, 1.5 * s, 1.1 * s);
  p.fillWith(p.b);
  // Both ribbons are one path, so their crossing is painted once and does not look denser at a low
  // alpha.
  p.ctx.beginPath();
  p.ctx.rect(-0.12 * s, -0.35 * s, 0.24 * s, 1.1 * s);
  p.ctx.rect(-0.75 * s, -0.05 * s, 1.5 * s, 0.22 * s);
  p.ctx.fill();
  p.ctx.beginPath();
  p.oval(-0.25, -0.5, 0.25, 0.15, -0.5);
  p.oval(0.25, -0.5, 0.25, 0.15, 0.5);
  p.ctx.fill();
}

void bat(Pen& p) {
  const double s = p.s;
  struct Curve {
    double cx, cy, x, y;
  };
  // Each entry is a control point and an end point in shares of the size. The last one ends at (0,
  // -0.2), where the outline starts; keep the two equal or closePath adds a straight edge.
  static constexpr Curve OUTLINE[] = {
      {-0.4, -0.6, -1, -0.3}, {-0.75, -0.1, -0.8, 0.2}, {-0.5, 0, -0.3, 0.25}, {0, 0.1, 0.3, 0.25},
      {0.5, 0, 0.8, 0.2},     {0.75, -0.1, 1, -0.3},    {0.4, -0.6, 0, -0.2},
  };
  p.fillWith(p.a);
  p.ctx.beginPath();
  p.ctx.moveTo(0, -0.2 * s);
  for (const Curve& c : OUTLINE)
    p.ctx.quadraticCurveTo(c.cx * s, c.cy * s, c.x * s, c.y * s);
  p.ctx.closePath();
  p.ctx.fill();
}

void confetti(Pen& p) {
  p.fillWith(p.a);
  p.ctx.fillRect(-0.5 * p.s, -0.25 * p.s, p.s, 0.5 * p.s);
}

using Drawing = void (*)(Pen&);

// The transparent comparison std::less<> lets a string_view be looked up without building a
// std::string first.
const std::map<std::string, Drawing, std::less<>>& drawings() {
  static const std::map<std::string, Drawing, std::less<>> table = {
      {"snowflake", snowflake}, {"firework", firework}, {"crescent", crescent},
      {"lantern", lantern},     {"blossom", blossom},   {"sun", sun},
      {"leaf", leaf},           {"pumpkin", pumpkin},   {"star", star},
      {"heart", heart},         {"gift", gift},         {"bat", bat},
      {"confetti", confetti},
  };
  return table;
}

}  // namespace

void starPath(canvas::Canvas& ctx, double cx, double cy, double outer, int points, double ratio) {
  ctx.beginPath();
  // Outer and inner corners alternate, at equal angles from straight up. With 5 points, an outer
  // radius of 10 and the ratio 0.45 this gives ten corners 36 degrees apart, at radii 10 and 4.5.
  for (int j = 0; j < 2 * points; ++j) {
    const double t = -PI / 2 + j * PI / points;
    const double r = j % 2 == 0 ? outer : outer * ratio;
    const double x = cx + r * std::cos(t), y = cy + r * std::sin(t);
    if (j == 0) {
      ctx.moveTo(x, y);
    } else {
      ctx.lineTo(x, y);
    }
  }
  ctx.closePath();
}

bool knownMotif(std::string_view shape) {
  return drawings().count(shape) > 0;
}

void paintMotif(canvas::Canvas& ctx, std::string_view shape, double x, double y, double size,
                std::string_view colour, std::string_view second) {
  const auto found = drawings().find(shape);
  // Returns before the save, so an unknown shape leaves the canvas untouched.
  if (found == drawings().end()) return;
  ctx.save();
  ctx.translate(x, y);
  ctx.setLineCap(canvas::LineCap::Round);
  ctx.setLineJoin(canvas::LineJoin::Round);
  Pen pen{.ctx = ctx, .s = size, .a = colour, .b = second.empty() ? colour : second};
  found->second(pen);
  ctx.restore();
}

namespace {

// Where the j-th scattered motif of a w × h tile sits.
std::pair<double, double> scatterPlace(int j, double w, double h) {
  // The remainder is taken in whole per cents before scaling. In a 200 × 100 tile, j = 3 gives 111
  // % 100 = 11 and 183 % 100 = 83, so the motif is centred at (22, 83).
  return {(SCATTER_STEP_X * j % 100) / 100.0 * w, (SCATTER_STEP_Y * j % 100) / 100.0 * h};
}

// The six faint motifs of a tile. They are one drawing at one size, so on a
// canvas that is only scaled and moved the drawing is painted once, at the
// device's resolution, and copied to each place.
void paintScatter(canvas::Canvas& ctx, double w, double h, const Palette& palette,
                  std::string_view motif) {
  const double size = SCATTER_SIZE * w;
  const canvas::Matrix m = ctx.getTransform();
  // No rotation or skew (b and c are zero) and no mirroring (a and d are positive). Only then is a
  // copied sprite the same picture as a direct drawing.
  const bool plain = m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0;
  const double reach = MOTIF_REACH * size + MOTIF_MARGIN;
  // The negated comparison also catches a reach that is not a number, which would otherwise end up
  // in the sprite's dimensions.
  if (!plain || !knownMotif(motif) || !(reach > 0)) {
    ctx.setGlobalAlpha(SCATTER_ALPHA);
    for (int j = 0; j < SCATTER_COUNT; ++j) {
      const auto [x, y] = scatterPlace(j, w, h);
      paintMotif(ctx, motif, x, y, size, palette.light, palette.light);
    }
    ctx.setGlobalAlpha(1);
    return;
  }
  // Half the sprite in device pixels, rounded up so the edge is not cut. At scale 1 a tile 200
  // wide has motifs of size 24 and a reach of 31.5, hence a half of 32 and a sprite 64 pixels
  // wide.
  const int halfW = int(std::ceil(reach * m.a)), halfH = int(std::ceil(reach * m.d));
  canvas::Image sprite(2 * halfW, 2 * halfH);
  if (sprite.empty()) return;
  {
    canvas::Canvas sc(sprite);
    sc.scale(m.a, m.d);
    sc.setGlobalAlpha(SCATTER_ALPHA);
    // Dividing by the scale undoes sc.scale, which puts the motif exactly at the sprite's centre
    // pixel position. The faint alpha is already part of the sprite.
    paintMotif(sc, motif, halfW / m.a, halfH / m.d, size, palette.light, palette.light);
  }
  ctx.save();
  // The sprite is already at device resolution, so the canvas scale must not apply to it again.
  // The loop maps each place through the matrix by hand: with a = 1, e = 10, w = 200 and a half of
  // 32, j = 1 gives 74 + 10 - 32 = 52.
  ctx.resetTransform();
  for (int j = 0; j < SCATTER_COUNT; ++j) {
    const auto [x, y] = scatterPlace(j, w, h);
    const double dx = m.a * x + m.e - halfW, dy = m.d * y + m.f - halfH;
    ctx.drawImage(sprite, dx, dy);
  }
  ctx.restore();
}

}  // namespace

void paintTile(canvas::Canvas& ctx, double w, double h, const Palette& palette,
               std::string_view motif, std::string_view style) {
  const double side = std::min(w, h);
  // The matching restore also puts back the alpha, colours and line width that the steps below
  // change.
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(0, 0, w, h, TILE_CORNER * side);
  ctx.setFillStyle(canvas::Gradient::linear(0, 0, w, h)
                       .addColorStop(0, palette.base)
                       .addColorStop(1, palette.deep));
  ctx.fill();

  if (style == "deluxe") {
    ctx.beginPath();
    ctx.roundRect(FRAME_INSET, FRAME_INSET, w - 2 * FRAME_INSET, h - 2 * FRAME_INSET,
                  FRAME_CORNER * side);
    ctx.setStrokeStyle(TILE_FRAME_GOLD);
    ctx.setLineWidth(std::max(FRAME_MIN_WIDTH, FRAME_WIDTH * w));
    ctx.stroke();
  }

  paintScatter(ctx, w, h, palette, motif);
  // The scattered motifs use the light colour for both parts; only this one shows the accent
  // colour in its details.
  paintMotif(ctx, motif, w / 2, h / 2, CENTRE_SIZE * side, palette.light, palette.accent);
  ctx.restore();
}

}  // namespace caromi
