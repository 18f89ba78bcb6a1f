// The painted table and the window backdrop behind it, built once per layout
// and theme into the view's background image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "view/colors.h"
#include "view/fast_gradient.h"
#include "view/view.h"

namespace caromi {
namespace {

using canvas::Gradient;

// Border plus room for the drop shadow around the playing area.
constexpr double MARGIN = 218;
// The cloth's rectangle, cushions included, in table units.
constexpr double CLOTH_LEFT = -26, CLOTH_TOP = -26, CLOTH_RIGHT = 2026, CLOTH_BOTTOM = 1026;

std::string rgba(int r, int g, int b, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.9g)", r, g, b, a);
  return buf;
}

// Park-Miller minimal standard generator; the grain restarts it for every
// paint so that every repaint and every theme shows the same wood.
class ParkMiller {
 public:
  // The seed must lie between 1 and 2147483646: from 0 the state would stay 0 for ever. States
  // stay below 2^31, so the product fits easily in 64 bits, and next() stays strictly between 0
  // and 1.
  explicit ParkMiller(std::int64_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 16807 % 2147483647;
    return double(state_) / 2147483647;
  }

 private:
  std::int64_t state_;
};

void paintGrain(canvas::Canvas& ctx) {
  for (const GrainStroke& g : grainStrokes()) {
    ctx.beginPath();
    if (g.horizontal) {
      // The quickest wave, at frequency 0.01, is about 628 units long, so chords of 60 units still
      // look like a smooth curve.
      for (double x = -32; x <= 2032; x += 60) {
        ctx.lineTo(x, g.at + std::sin(x * g.frequency + g.phase) * g.amplitude);
      }
    } else {
      for (double y = -32; y <= 1032; y += 60) {
        ctx.lineTo(g.at + std::sin(y * g.frequency + g.phase) * g.amplitude, y);
      }
    }
    ctx.setStrokeStyle(g.dark ? rgba(0, 0, 0, g.alpha) : rgba(255, 235, 200, g.alpha));
    ctx.setLineWidth(g.width);
    ctx.stroke();
  }
}

void paintPocket(canvas::Canvas& ctx, const Pocket& p) {
  double cx, cy, a;
  // An exact match on 1000 picks out the middle pockets. The painted centres are set here and only
  // the signs of p.x and p.y are used, so moving a pocket in POCKETS does not move its picture.
  if (p.x == 1000) {
    cx = 1000;
    cy = p.y < 0 ? -18 : 1018;
    a = 40;
  } else {
    cx = p.x < 0 ? -6 : 2006;
    cy = p.y < 0 ? -6 : 1006;
    a = 46;
  }
  const double tau = 2 * std::numbers::pi;

  // The first circle is up and left of the second, which puts the bright spot there. The gradient
  // ends 4 units beyond the disc, so its darkest stop is not quite reached.
  auto brass = Gradient::radial(cx - 0.4 * a, cy - 0.5 * a, 2, cx, cy, a + 22);
  brass.addColorStop(0, "#fff6d8")
      .addColorStop(0.35, "#d9b56a")
      .addColorStop(0.75, "#8a6526")
      .addColorStop(1, "#3d2a0c");
  ctx.beginPath();
  ctx.arc(cx, cy, a + 18, 0, tau);
  ctx.setFillStyle(brass);
  ctx.fill();
  ctx.setStrokeStyle("rgba(0,0,0,.45)");
  ctx.setLineWidth(2);
  ctx.stroke();

  // Discs are stacked from large to small: this one leaves a brass ring 12 units wide, and the
  // hole after it leaves a dark lip of 6.
  ctx.beginPath();
  ctx.arc(cx, cy, a + 6, 0, tau);
  ctx.setFillStyle("#1a120c");
  ctx.fill();

  auto hole = Gradient::radial(cx, cy + 0.2 * a, 2, cx, cy, a);
  hole.addColorStop(0, "#000").addColorStop(0.7, "#050608").addColorStop(1, "#2a2520");
  ctx.beginPath();
  ctx.arc(cx, cy, a, 0, tau);
  ctx.setFillStyle(hole);
  ctx.fill();
}

}  // namespace

std::vector<GrainStroke> grainStrokes() {
  // Each stroke takes exactly seven numbers, whichever branches it follows. Adding, dropping or
  // reordering a call to next() changes the grain from that point on.
  ParkMiller rng(11);
  std::vector<GrainStroke> strokes;
  strokes.reserve(40);
  for (int i = 0; i < 40; ++i) {
    GrainStroke g;
    g.horizontal = i % 2 == 0;
    const double r = rng.next();
    g.amplitude = 2 + 5 * rng.next();
    g.frequency = 0.004 + 0.006 * rng.next();
    g.phase = 6 * rng.next();
    g.dark = rng.next() < 0.5;
    g.alpha = g.dark ? 0.06 + 0.1 * rng.next() : 0.03 + 0.05 * rng.next();
    g.width = 0.8 + 2.2 * rng.next();
    if (g.horizontal) {
      // Maps r onto the rails at either side and skips the cloth between: below 0.5 it gives -68
      // to -10, above it 1010 to 1068, so 0.25 lands at -39 and 0.75 at 1039. With a sway of at
      // most 7 the strokes stay inside the rail's outer edge at -78.
      g.at = r < 0.5 ? -68 + 116 * r : 1010 + 116 * (r - 0.5);
    } else {
      g.at = r < 0.5 ? -68 + 116 * r : 2010 + 116 * (r - 0.5);
    }
    strokes.push_back(g);
  }
  return strokes;
}

// Only builds the path, clockwise from the top edge; the caller fills or strokes it. r should be
// no more than half the shorter side, or the corner arcs overlap.
void round(canvas::Canvas& ctx, double x, double y, double w, double h, double r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

void diamond(canvas::Canvas& ctx, double x, double y) {
  // Gradient points are absolute, so each diamond needs its own gradient to be lit from its upper
  // left.
  auto g = Gradient::linear(x - 6, y - 9, x + 6, y + 9);
  g.addColorStop(0, "#ffffff").addColorStop(0.5, "#e9dcc4").addColorStop(1, "#a89a80");
  ctx.save();
  ctx.beginPath();
  ctx.moveTo(x, y - 10);
  ctx.lineTo(x + 7, y);
  ctx.lineTo(x, y + 10);
  ctx.lineTo(x - 7, y);
  ctx.closePath();
  ctx.setFillStyle(g);
  ctx.fill();
  ctx.setStrokeStyle("rgba(0,0,0,.35)");
  ctx.setLineWidth(1.2);
  ctx.stroke();
  ctx.restore();
}

void View::drawTable() {
  const Theme& th = colors();
  // Sizes are in device pixels, with at least one each way so that a collapsed window still gives
  // a valid image.
  const int bw = std::max(1, int(std::lround(W * dpr)));
  const int bh = std::max(1, int(std::lround(H * dpr)));
  canvas::Image background(bw, bh);
  canvas::Canvas ctx(background);

  auto backdrop = Gradient::linear(0, 0, 0, bh);
  backdrop.addColorStop(0, th.bg[0]).addColorStop(1, th.bg[1]);
  ctx.setFillStyle(backdrop);
  ctx.fillRect(0, 0, bw, bh);

  // Warm light over the table; the window's edges fall into shadow.
  const Vec2 c = toScreen(1000, 500);
  const double cx = c.x * dpr, cy = c.y * dpr;
  // The light is centred on the table's middle, wherever the layout puts it, and not on the
  // window's.
  auto warm = Gradient::radial(cx, cy, 0, cx, cy, 0.65 * std::max(bw, bh));
  warm.addColorStop(0, "rgba(255,226,170,.16)")
      .addColorStop(0.5, "rgba(255,210,150,.05)")
      .addColorStop(1, "rgba(0,0,0,.35)");
  fillRadialRect(ctx, 0, 0, bw, bh, warm);

  // The table is painted at its final resolution so that placing it is
  // almost a plain copy.
  const double k = s * dpr;
  canvas::Image art(int(std::ceil((TW + 2 * MARGIN) * k)), int(std::ceil((TH + 2 * MARGIN) * k)));
  {
    canvas::Canvas actx(art);
    // Shifts the origin in by the margin, so paintTable can use plain table units and negative
    // coordinates still land on the image.
    actx.setTransform(k, 0, 0, k, MARGIN * k, MARGIN * k);
    paintTable(actx);
  }
  tf(ctx);
  // The image was rounded up to whole pixels but is drawn at its exact size, so it is squeezed by
  // less than a pixel each way.
  ctx.drawImage(art, -MARGIN, -MARGIN, TW + 2 * MARGIN, TH + 2 * MARGIN);
  table = background;
}

namespace {

// Leaves out of the clip the whole device pixels inside the cloth's
// rectangle, one pixel in from its (antialiased) edge.
void clipAroundCloth(canvas::Canvas& ctx) {
  const canvas::Matrix m = ctx.getTransform();
  // The hole is worked out for an upright, unflipped matrix only. For others the clip stays as it
  // was, which costs time but gives the same picture, as the cloth covers the extra paint.
  if (m.b != 0 || m.c != 0 || m.a <= 0 || m.d <= 0) return;
  // Rounding inward and one pixel more keeps partly covered edge pixels in the clip. With a scale
  // of 1.3 and the margin at 283.4, the left edge falls at 249.6 and the hole starts at 251.
  const double x0 = std::ceil(m.a * CLOTH_LEFT + m.e) + 1;
  const double y0 = std::ceil(m.d * CLOTH_TOP + m.f) + 1;
  const double x1 = std::floor(m.a * CLOTH_RIGHT + m.e) - 1;
  const double y1 = std::floor(m.d * CLOTH_BOTTOM + m.f) - 1;
  if (x1 <= x0 || y1 <= y0) return;
  ctx.resetTransform();
  ctx.beginPath();
  ctx.rect(0, 0, ctx.width(), ctx.height());
  ctx.rect(x0, y0, x1 - x0, y1 - y0);
  // Under the even-odd rule the inner rectangle, lying inside the outer one, counts twice and
  // drops out. There is no save and restore here, since restoring would undo the clip; the
  // caller's pair ends it.
  ctx.clip(canvas::FillRule::EvenOdd);
  ctx.setTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

}  // namespace

void View::paintTable(canvas::Canvas& ctx) const {
  const Theme& th = colors();
  const double tau = 2 * std::numbers::pi;
  ctx.save();
  // The cloth is opaque: what lies under its inside (shadow, rail, grain,
  // gloss) is painted only around it.
  ctx.save();
  clipAroundCloth(ctx);

  // Soft drop shadow, offset downward.
  ctx.setFillStyle("rgba(0,0,0,0.07)");
  // Six outlines, each 9 units smaller all round than the last, pile up into a soft edge: one
  // layer gives 7% black, all six about 35%.
  for (int t = 6; t >= 1; --t) {
    round(ctx, -78 - 9 * t, -78 - 9 * t + 22, 2156 + 18 * t, 1156 + 18 * t, 46 + 9 * t);
    ctx.fill();
  }

  auto rail = Gradient::linear(0, -78, 0, 1078);
  rail.addColorStop(0, shade(th.rail, 0.16))
      .addColorStop(0.5, th.rail)
      .addColorStop(1, shade(th.rail, -0.28));
  round(ctx, -78, -78, 2156, 1156, 46);
  ctx.setFillStyle(rail);
  ctx.fill();

  paintGrain(ctx);

  auto railGloss = Gradient::linear(0, -78, 0, 1078);
  railGloss.addColorStop(0, "rgba(255,255,255,.22)")
      .addColorStop(0.06, "rgba(255,255,255,.04)")
      .addColorStop(0.94, "rgba(255,255,255,0)")
      .addColorStop(1, "rgba(255,255,255,.08)");
  round(ctx, -78, -78, 2156, 1156, 46);
  ctx.setFillStyle(railGloss);
  ctx.fill();

  // At 4 units wide this line covers -78 to -74, just inside the rail's edge; the light line after
  // it covers -72 to -70.
  round(ctx, -76, -76, 2152, 1152, 44);
  ctx.setStrokeStyle("rgba(0,0,0,.45)");
  ctx.setLineWidth(4);
  ctx.stroke();

  round(ctx, -71, -71, 2142, 1142, 39);
  ctx.setStrokeStyle("rgba(255,240,215,.22)");
  ctx.setLineWidth(2);
  ctx.stroke();

  // 4 is left out because x = 1000 belongs to the middle pockets.
  for (int j : {1, 2, 3, 5, 6, 7}) {
    diamond(ctx, 250 * j, -35);
    diamond(ctx, 250 * j, 1035);
  }
  for (int y : {250, 500, 750}) {
    diamond(ctx, -35, y);
    diamond(ctx, 2035, y);
  }
  // Drops the clip around the cloth; anything painted inside it must come after this.
  ctx.restore();

  ctx.setFillStyle(th.clothDeep);
  ctx.fillRect(CLOTH_LEFT, CLOTH_TOP, CLOTH_RIGHT - CLOTH_LEFT, CLOTH_BOTTOM - CLOTH_TOP);
  auto cloth = Gradient::radial(1000, 500, 60, 1000, 500, 1200);
  cloth.addColorStop(0, shade(th.cloth, 0.12))
      .addColorStop(0.55, th.cloth)
      .addColorStop(1, th.clothDeep);
  fillRadialRect(ctx, -26, -26, 2052, 1052, cloth);

  struct Face {
    // The rectangle to fill, then the gradient's line from the cushion's outer edge to its nose at
    // the playing area.
    double x, y, w, h, x0, y0, x1, y1;
  };
  constexpr Face FACES[] = {
      {-26, -26, 2052, 26, 0, -26, 0, 0},
      {-26, 1000, 2052, 26, 0, 1026, 0, 1000},
      {-26, -26, 26, 1052, -26, 0, 0, 0},
      {2000, -26, 26, 1052, 2026, 0, 2000, 0},
  };
  const std::string faceOuter = shade(th.clothDeep, -0.45);
  const std::string faceMid = shade(th.clothDeep, -0.05);
  const std::string faceInner = shade(th.cloth, 0.12);
  // The strips overlap in the corners, where the later side strips win; the corner pockets painted
  // afterwards hide those squares.
  for (const Face& f : FACES) {
    auto g = Gradient::linear(f.x0, f.y0, f.x1, f.y1);
    g.addColorStop(0, faceOuter).addColorStop(0.7, faceMid).addColorStop(1, faceInner);
    ctx.setFillStyle(g);
    ctx.fillRect(f.x, f.y, f.w, f.h);
  }

  ctx.setStrokeStyle("rgba(255,255,255,.10)");
  ctx.setLineWidth(2);
  ctx.strokeRect(0, 0, 2000, 1000);

  // Clear out to 450 units from the centre, then darker toward the corners, which at 1153 units
  // get about 0.25 of black.
  auto vignette = Gradient::radial(1000, 500, 450, 1000, 500, 1240);
  vignette.addColorStop(0, "rgba(0,0,0,0)").addColorStop(1, "rgba(0,0,0,.28)");
  fillRadialRect(ctx, -26, -26, 2052, 1052, vignette);

  ctx.setLineDash({10, 12});
  ctx.setStrokeStyle("rgba(255,255,255,.10)");
  ctx.setLineWidth(2);
  ctx.beginPath();
  ctx.moveTo(500, 0);
  ctx.lineTo(500, 1000);
  ctx.stroke();
  // Left in place, the dashes would break up the outlines that paintPocket strokes.
  ctx.setLineDash({});

  ctx.setFillStyle("rgba(255,255,255,.25)");
  for (double x : {500.0, 1500.0}) {
    ctx.beginPath();
    ctx.arc(x, 500, 5, 0, tau);
    ctx.fill();
  }

  // Pockets cut into rail, cushions and cloth alike, so they come after all three.
  for (const Pocket& p : POCKETS) {
    paintPocket(ctx, p);
  }

  // The last layer, so it also warms the lines, the spots and the parts of the pockets within the
  // playing area.
  auto overhead = Gradient::radial(1000, 500, 0, 1000, 500, 840);
  overhead.addColorStop(0, "rgba(255,250,225,.10)").addColorStop(1, "rgba(255,250,225,0)");
  fillRadialRect(ctx, 0, 0, 2000, 1000, overhead);
  ctx.restore();
}

}  // namespace caromi
