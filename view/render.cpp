// One frame of the board: background, balls, guide, cue and effects.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/aim.h"
#include "view/colors.h"
#include "view/view.h"

namespace caromi {
namespace {

using canvas::Canvas;
using canvas::Gradient;
using canvas::Image;

constexpr double PI = std::numbers::pi;
constexpr double TAU = 2 * PI;
constexpr double R = BALL_R;
// The sprite fades out at 62 of its 64 pixel half-width, so the shadow reaches 37.2 * 62 / 64,
// about 36 units, half as far again as the ball's 24.
constexpr double SHADOW_SIDE = 3.1 * R;  // 74.4

// Effect lifetimes, seconds, and how fast a potted ball reaches its pocket.
constexpr double FLASH_S = 0.7;
// drawStrike has faded the cue to nothing by 0.12 + 0.25 = 0.37 s; a shorter life than that would
// cut the fade off.
constexpr double STRIKE_S = 0.4;
// drawPops reaches zero opacity at 1.1 + 1/3, about 1.43 s, so this must stay above that.
constexpr double POP_S = 1.5;
constexpr double DROP_PER_S = 4;  // fraction of the way to the pocket per second
// The shake's reach, logical pixels per second of shake left.
constexpr double SHAKE_PX_PER_S = 18;

// A direction in screen terms: x to the right, y down, z toward the viewer. A negative z is on the
// far side of the ball.
struct Vec3 {
  double x, y, z;
};

// The longest possible result, with three 11-character ints and a 16-character alpha, is 58
// characters, so the buffer never truncates.
std::string rgba(int r, int g, int b, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.9g)", r, g, b, a);
  return buf;
}

// Replaces the canvas's current path, as do the two helpers below; a path being built by the
// caller is lost.
void fillCircle(Canvas& ctx, double x, double y, double r) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.fill();
}

void strokeCircle(Canvas& ctx, double x, double y, double r) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.stroke();
}

void line(Canvas& ctx, double x0, double y0, double x1, double y1) {
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

// Draws `img` over the square of side `side` centred at (cx, cy). When that
// square covers as many device pixels as the image has, the image is placed
// under a unit-scale transform so that Cairo copies rather than resamples it.
void drawSprite(Canvas& ctx, const Image& img, double cx, double cy, double side) {
  // The square root of the determinant is the number of device pixels per unit, and holds on a
  // turned board too.
  const canvas::Matrix m = ctx.getTransform();
  const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  // Accepts rotation with one uniform scale and rejects mirroring, skew and unequal scales. A zero
  // scale would pass the first two tests, so the last one keeps the divisions below from dividing
  // by zero.
  const bool similarity =
      std::abs(m.a - m.d) <= 1e-9 * scale && std::abs(m.b + m.c) <= 1e-9 * scale && scale > 0;
  // Only the width is compared, so sprites must be square. The one-pixel allowance covers sizes
  // rounded to whole pixels, such as 74.4 against an image of 74.
  if (!similarity || std::abs(side * scale - img.width()) > 1) {
    ctx.drawImage(img, cx - side / 2, cy - side / 2, side, side);
    return;
  }
  const double dx = m.a * cx + m.c * cy + m.e;
  const double dy = m.b * cx + m.d * cy + m.f;
  ctx.save();
  // Dividing by the scale leaves only the rotation, and the origin moves to the sprite's centre in
  // device pixels, worked out above while the old matrix was still known.
  ctx.setTransform(m.a / scale, m.b / scale, m.c / scale, m.d / scale, dx, dy);
  ctx.drawImage(img, -img.width() / 2.0, -img.height() / 2.0);
  ctx.restore();
}

// Draws an opaque image at a whole-pixel device offset. Replacing the pixels
// gives what drawing over them would and skips blending.
void copyOpaque(Canvas& ctx, const Image& img, double x, double y) {
  // The direct copy below ignores the canvas's global alpha, so a faded draw has to go through
  // drawImage.
  if (ctx.globalAlpha() < 1) {
    ctx.drawImage(img, x, y);
    return;
  }
  cairo_t* cr = ctx.cairo();
  // cairo_save does not cover the path, so it is kept by hand. Cairo gives and takes path points
  // in user space, which is why it is copied before the matrix is reset and appended after
  // cairo_restore brings the matrix back.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, img.surface(), x, y);
  // Limits the replacement to the image. When the shake shifts it by 3 pixels, the 3-pixel strip
  // left uncovered keeps whatever it held.
  cairo_rectangle(cr, x, y, img.width(), img.height());
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

// The direction (a, b, c) of a ball's own frame as seen after rolling.
Vec3 seen(double a, double b, double c, double ax, double ay) {
  // Turns by ax in the x-z plane first, then by ay in the y-z plane; swapping them gives another
  // result. The pole (0, 0, 1) goes to (1, 0, 0), the right rim, for ax = PI / 2 and ay = 0.
  const double a1 = a * std::cos(ax) + c * std::sin(ax);
  const double c1 = -a * std::sin(ax) + c * std::cos(ax);
  const double b2 = b * std::cos(ay) + c1 * std::sin(ay);
  const double c2 = -b * std::sin(ay) + c1 * std::cos(ay);
  return {a1, b2, c2};
}

// A circular mark of size m (sine of its angular radius) centred on d.
void mark(Canvas& ctx, double x, double y, double radius, const Vec3& d, double m) {
  // A mark centred a little behind the rim is kept, because its near part can still come round the
  // edge.
  if (d.z < -0.35) return;
  // The mark's edge is a circle in a plane this far from the ball's centre, so the ellipse is
  // centred there and not on the surface: 0.888 of the radius for m = 0.46. The clamp avoids a NaN
  // if m exceeds 1.
  const double h = std::sqrt(std::max(0.0, 1 - m * m));
  ctx.beginPath();
  // The axis pointing away from the ball's centre shrinks with |z|, as a tilted disc does. The
  // 0.12 floor keeps a sliver when the mark is edge-on.
  ctx.ellipse(x + d.x * radius * h, y + d.y * radius * h,
              radius * m * std::max(0.12, std::abs(d.z)), radius * m, std::atan2(d.y, d.x), 0, TAU);
  ctx.fill();
}

// Of a pole and its opposite, the one facing the viewer.
Vec3 facingPole(double ax, double ay) {
  // Both poles carry the same mark, so drawBall needs just this one. Its z is at least 0, so mark
  // never skips it.
  const Vec3 d = seen(0, 0, 1, ax, ay);
  return d.z < 0 ? Vec3{-d.x, -d.y, -d.z} : d;
}

}  // namespace

const Image& View::shadowImg() {
  // Built on first use and shared by every view for the life of the program.
  static const Image shadowSprite = [] {
    Image img(128, 128);
    Canvas ctx(img);
    // The fade ends 2 pixels short of the image's edge, so the square's sides never show.
    auto g = Gradient::radial(64, 64, 8, 64, 64, 62);
    g.addColorStop(0, "rgba(0,0,0,.55)")
        .addColorStop(0.55, "rgba(0,0,0,.32)")
        .addColorStop(1, "rgba(0,0,0,0)");
    ctx.setFillStyle(g);
    ctx.fillRect(0, 0, 128, 128);
    return img;
  }();
  return shadowSprite;
}

const Image& View::shadowAtDeviceSize() {
  const int n = std::max(1, int(std::lround(SHADOW_SIDE * s * dpr)));
  // The scaled copy is remade only when its pixel size changes. At s * dpr = 0.5 the side is 37.2,
  // hence a 37-pixel image that drawSprite can place without resampling.
  if (n != shadowKey_) {
    shadowC_ = Image(n, n);
    Canvas ctx(shadowC_);
    ctx.drawImage(shadowImg(), 0, 0, n, n);
    shadowKey_ = n;
  }
  return shadowC_;
}

// Returns the light and shade laid over a ball of radius `size`, from a cache that holds one pixel
// size. Alternating between sizes would repaint it on each call, and a returned reference shows
// the new image after such a change.
const Image& View::gloss(double size) {
  const int n = std::max(8, int(std::lround(2 * size * s * dpr)));
  const std::string key = std::to_string(n);
  if (glossKey == key) return glossC;
  Image img(n, n);
  Canvas ctx(img);
  const double a = n / 2.0;
  ctx.beginPath();
  ctx.arc(a, a, a, 0, TAU);
  ctx.clip();
  // The inner circle sits up and left of the centre, so the dark outer stop is pushed to the lower
  // right. The outer circle is 1.05 of the radius, putting the darkest shade just beyond the clip.
  auto shadeRim = Gradient::radial(0.65 * a, 0.6 * a, 0.1 * a, a, a, 1.05 * a);
  shadeRim.addColorStop(0, "rgba(255,255,255,.55)")
      .addColorStop(0.25, "rgba(255,255,255,0)")
      .addColorStop(0.75, "rgba(0,0,0,0)")
      .addColorStop(1, "rgba(0,0,0,.45)");
  ctx.setFillStyle(shadeRim);
  ctx.fillRect(0, 0, n, n);
  auto spot = Gradient::radial(0.64 * a, 0.6 * a, 0, 0.64 * a, 0.6 * a, 0.3 * a);
  spot.addColorStop(0, "rgba(255,255,255,.95)")
      .addColorStop(0.45, "rgba(255,255,255,.35)")
      .addColorStop(1, "rgba(255,255,255,0)");
  ctx.setFillStyle(spot);
  ctx.fillRect(0, 0, n, n);
  ctx.beginPath();
  // With y pointing down, these angles run along the bottom of the ball. The band spans 0.88 to
  // 0.98 of the radius and so stays inside the clip.
  ctx.arc(a, a, 0.93 * a, 0.15 * PI, 0.85 * PI);
  ctx.setStrokeStyle("rgba(190,255,215,.16)");
  ctx.setLineWidth(0.1 * a);
  ctx.stroke();
  glossC = img;
  glossKey = key;
  return glossC;
}

// Layers the body, stripe caps, number or dot, and gloss inside a circular clip; the marks may
// overrun the rim because the clip trims them. ax and ay are the roll angles passed to seen().
void View::drawBall(Canvas& ctx, int n, double x, double y, double ax, double ay, double radius) {
  ctx.save();
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, TAU);
  ctx.clip();
  ctx.setFillStyle(ballColor(n));
  ctx.fillRect(x - radius, y - radius, 2 * radius, 2 * radius);

  // A stripe is what two pale caps leave of the coloured body. Caps of sine 0.74 start at sqrt(1 -
  // 0.74 * 0.74), about 0.67 of the radius, from the equator, which makes the band 1.35 radii
  // wide.
  if (n >= 9 && n <= 15) {
    ctx.setFillStyle("#f4f1e8");
    mark(ctx, x, y, radius, seen(0, 1, 0, ax, ay), 0.74);
    mark(ctx, x, y, radius, seen(0, -1, 0, ax, ay), 0.74);
  }
  const Vec3 pole = facingPole(ax, ay);
  if (n == 0) {
    ctx.setFillStyle("#d8282f");
    mark(ctx, x, y, radius, pole, 0.13);
  } else if (n >= 1 && n <= 15) {
    ctx.setFillStyle("#fbf8ef");
    mark(ctx, x, y, radius, pole, 0.46);
    // Nearer the rim the number's disc is too foreshortened to hold readable text, so the disc is
    // drawn bare.
    if (pole.z > 0.3) {
      // The text shrinks as the pole turns away: at radius 24 it is 14 px facing the viewer and 9
      // px near the 0.3 limit. h repeats the value in mark(), keeping the number centred on its
      // disc.
      const double u = radius * 0.46 * 1.3 * (0.5 + 0.5 * pole.z);
      const double h = std::sqrt(1 - 0.46 * 0.46);
      const std::string font =
          "700 " + std::to_string(int(std::lround(u))) + "px Fredoka, sans-serif";
      // Numbers stay upright on screen, so on the turned board they turn back.
      ctx.save();
      ctx.translate(x + pole.x * radius * h, y + pole.y * radius * h);
      if (rot) ctx.rotate(-PI / 2);
      numbers_.fillText(ctx, std::to_string(n), 0, 0.06 * u, font, "#15161b",
                        canvas::TextAlign::Center, canvas::TextBaseline::Middle);
      ctx.restore();
    }
  }
  // The gloss comes last and ignores the roll, since light stays put. Its size is fixed at 24 so
  // that a shrinking potted ball scales the cached image and does not replace it.
  drawSprite(ctx, gloss(24), x, y, 2 * radius);
  ctx.restore();
}

void View::drawRackPreview(Canvas& ctx) {
  constexpr int ORDER[] = {1, 9, 2, 10, 8, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
  int k = 0;
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i <= r; ++i) {
      // 48 is a ball's diameter and 0.87 is close to sqrt(3) / 2, so each row nests in the one
      // before. Row 1 lies at y = 476 and 524; the five rows use up the 15 entries of ORDER, with
      // the 8 in the middle of the third.
      drawBall(ctx, ORDER[k++], 1500 + r * 48 * 0.87, 500 + (i - r / 2.0) * 48);
    }
  }
  drawBall(ctx, 0, CUE_SPOT_X, CUE_SPOT_Y);
}

void View::drawGuide(Canvas& ctx, const Game& g) {
  const CastResult cast = castAim(g, aim);
  const std::vector<int> targets = g.targets();
  // A cast that meets no ball counts as legal, so the red colour and the cross need a ball outside
  // the targets.
  const bool legal =
      cast.ball < 0 || std::find(targets.begin(), targets.end(), cast.ball) != targets.end();
  const Ball& cue = g.cue();
  const double ux = std::cos(aim), uy = std::sin(aim);

  ctx.save();
  ctx.beginPath();
  ctx.rect(-20, -20, 2040, 1040);
  ctx.clip();

  ctx.setLineDash({16, 12});
  // The falling offset makes the dashes run from the cue ball toward the contact point at 40 units
  // a second.
  ctx.setLineDashOffset(-40 * t);
  ctx.setLineWidth(3);
  ctx.setStrokeStyle("rgba(255,255,255,.75)");
  line(ctx, cue.x + R * ux, cue.y + R * uy, cast.x, cast.y);
  ctx.setLineDash({});

  const char* red = "#ff6b6b";
  ctx.setStrokeStyle(legal ? "rgba(255,255,255,.9)" : red);
  strokeCircle(ctx, cast.x, cast.y, R);

  if (cast.ball >= 0) {
    if (!legal) {
      line(ctx, cast.x - 11, cast.y - 11, cast.x + 11, cast.y + 11);
      line(ctx, cast.x + 11, cast.y - 11, cast.x - 11, cast.y + 11);
    } else if (guide) {
      const Ball& hit = g.ball(cast.ball);
      // The two lines share out the motion: a cut of 1 gives the object ball 350 units and the cue
      // ball 40, a cut of 0 gives 90 and 200.
      const double objectLen = 90 + 260 * cast.cut;
      ctx.setLineWidth(4);
      ctx.setStrokeStyle("rgba(255,255,255,.85)");
      line(ctx, hit.x, hit.y, hit.x + cast.nx * objectLen, hit.y + cast.ny * objectLen);
      const double cueLen = 40 + 160 * (1 - cast.cut);
      ctx.setLineWidth(3);
      ctx.setStrokeStyle("rgba(255,255,255,.4)");
      line(ctx, cast.x, cast.y, cast.x + cast.tx * cueLen, cast.y + cast.ty * cueLen);
    }
  } else if (guide) {
    // Flips the component the cushion's normal acts on, which suffices for cushions parallel to
    // the axes. With no normal the line runs straight on.
    const double bx = cast.nx != 0 ? -ux : ux;
    const double by = cast.ny != 0 ? -uy : uy;
    ctx.setLineDash({10, 10});
    ctx.setLineWidth(3);
    ctx.setStrokeStyle("rgba(255,255,255,.35)");
    line(ctx, cast.x, cast.y, cast.x + bx * 160, cast.y + by * 160);
    ctx.setLineDash({});
  }
  ctx.restore();
}

void View::drawCueAlong(Canvas& ctx, double x, double y, double angle, double pull) const {
  const Theme& th = colors();
  // After the half turn above, x grows away from the shot. At zero pull the tip is 34 units from
  // the ball's centre, 10 clear of its surface; drawStrike's final pull of -14 brings it to 20.
  const double d = 34 + pull;
  constexpr double L = 1000;
  // Half the cue's width at fraction f of its length, from 5 at the tip to 11 at the butt. The
  // gradients below span that widest 11.
  auto w = [](double f) { return 5 + 6 * f; };

  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(angle + PI);

  ctx.setFillStyle("rgba(0,0,0,.28)");
  ctx.beginPath();
  ctx.moveTo(d + 8, 12);
  ctx.lineTo(d + L + 8, 22);
  ctx.lineTo(d + L + 8, 2);
  ctx.closePath();
  ctx.fill();

  auto shaft = Gradient::linear(0, -11, 0, 11);
  shaft.addColorStop(0, shade(th.cue[0], 0.35))
      .addColorStop(0.5, th.cue[0])
      .addColorStop(1, shade(th.cue[0], -0.3));
  auto butt = Gradient::linear(0, -11, 0, 11);
  butt.addColorStop(0, shade(th.cue[1], 0.3))
      .addColorStop(0.5, th.cue[1])
      .addColorStop(1, shade(th.cue[1], -0.4));

  auto segment = [&](double f0, double f1) {
    ctx.beginPath();
    ctx.moveTo(d + f0 * L, -w(f0));
    ctx.lineTo(d + f1 * L, -w(f1));
    ctx.lineTo(d + f1 * L, w(f1));
    ctx.lineTo(d + f0 * L, w(f0));
    ctx.closePath();
    ctx.fill();
  };
  ctx.setFillStyle("#4a7fd6");
  segment(0, 0.008);
  ctx.setFillStyle("#f4f1e8");
  segment(0.008, 0.024);
  ctx.setFillStyle(shaft);
  segment(0.024, 0.6);
  ctx.setFillStyle(th.cue[2]);
  segment(0.6, 0.615);
  ctx.setFillStyle(butt);
  segment(0.615, 0.97);
  // These two rings lie on the butt, so they must follow it.
  ctx.setFillStyle(th.cue[2]);
  segment(0.7, 0.71);
  segment(0.86, 0.87);
  ctx.setFillStyle("#16171c");
  segment(0.97, 1);

  ctx.setFillStyle(th.cue[2]);
  for (double side : {-1.0, 1.0}) {
    ctx.beginPath();
    ctx.moveTo(d + 0.615 * L, side * 0.9 * w(0.615));
    ctx.lineTo(d + 0.69 * L, 0);
    ctx.lineTo(d + 0.615 * L, 0);
    ctx.closePath();
    ctx.fill();
  }

  ctx.setLineWidth(1.6);
  ctx.setStrokeStyle("rgba(255,255,255,.35)");
  line(ctx, d + 0.03 * L, -0.45 * w(0.03), d + 0.96 * L, -0.45 * w(0.96));
  ctx.restore();
}

// x and y are logical window pixels, not table units, because render draws these texts after
// leaving the table's transform.
void View::pop(std::string text, double x, double y, std::string color) {
  pops.push_back({std::move(text), x, y, 0, std::move(color)});
}

void View::drop(int n, double x, double y, int pocket) {
  // An index outside POCKETS adds neither the falling ball nor the flash.
  if (pocket < 0 || pocket >= int(POCKETS.size())) return;
  const Pocket& p = POCKETS[std::size_t(pocket)];
  drops.push_back({n, x, y, p.x, p.y, 0});
  const std::string color = n == 0 ? "#ff6b6b" : n == 8 ? "#ffd36b" : std::string(ballColor(n));
  flashes.push_back({p.x, p.y, 0, color});
}

// Replaces a strike still running; there is one at a time.
void View::hit(double x, double y, double angle, double pw) {
  strike = Strike{x, y, angle, pw, 0};
}

void View::drawShadows(Canvas& ctx) {
  const Image& sprite = shadowAtDeviceSize();
  for (const Ball& b : game->balls) {
    if (!b.on) continue;
    // Shadows lean away from the table's centre as if lit from above it: the x offset is 3 at the
    // centre, 15 at x = 2000 and -9 at x = 0.
    const double dx = (b.x - 1000) * 0.012 + 3;
    const double dy = (b.y - 500) * 0.016 + 5;
    drawSprite(ctx, sprite, b.x + dx, b.y + dy, SHADOW_SIDE);
  }
}

void View::drawTrails(Canvas& ctx) const {
  for (const Ball& b : game->balls) {
    if (!b.on) continue;
    const double v = std::hypot(b.vx, b.vy);
    if (v < 700) continue;
    // Trails fade in from 700 units a second and reach full strength at 3200. The four copies lie
    // 0.011 s of travel apart, 22 units at a speed of 2000.
    const double k = std::min(1.0, (v - 700) / 2500);
    ctx.setFillStyle(b.n == 0 ? std::string_view("#ffffff") : ballColor(b.n));
    for (int j = 1; j <= 4; ++j) {
      ctx.setGlobalAlpha(0.16 * k * (1 - j / 5.0));
      fillCircle(ctx, b.x - b.vx * 0.011 * j, b.y - b.vy * 0.011 * j, 24 * (1 - 0.06 * j));
    }
  }
  // Without this reset, whatever is drawn next would be faded as well.
  ctx.setGlobalAlpha(1);
}

void View::drawFlashes(Canvas& ctx) const {
  for (const Flash& f : flashes) {
    const double p = std::min(1.0, f.t / FLASH_S);
    ctx.setGlobalAlpha(std::max(0.0, 1 - p));
    ctx.setStrokeStyle(f.color);
    ctx.setLineWidth(10 * (1 - p) + 2);
    strokeCircle(ctx, f.x, f.y, 40 + 60 * p);
    ctx.setFillStyle("#fff6c8");
    for (int j = 0; j < 8; ++j) {
      const double a = j * PI / 4 + f.t;
      const double dist = 50 + 110 * p;
      fillCircle(ctx, f.x + std::cos(a) * dist, f.y + std::sin(a) * dist,
                 std::max(0.01, 6 * (1 - p)));
    }
  }
  ctx.setGlobalAlpha(1);
}

void View::drawDrops(Canvas& ctx) {
  for (const Drop& d : drops) {
    // d.t is a fraction of the way, not seconds, and a step may carry it past 1; the clamp stops
    // the ball at the pocket.
    const double p = std::min(1.0, d.t);
    drawBall(ctx, d.n, d.x + (d.px - d.x) * p, d.y + (d.py - d.y) * p, 0, 0, 24 * (1 - 0.55 * p));
  }
}

void View::drawStrike(Canvas& ctx) const {
  const Strike& st = *strike;
  const double p = std::min(1.0, st.t / 0.07);
  // The cue starts from the pull-back it had when the shot was taken: the
  // view's own power is already back at 0 by then.
  const double pull = st.power * 230 * (1 - p) - 14 * p;
  ctx.setGlobalAlpha(st.t < 0.12 ? 1 : std::max(0.0, 1 - (st.t - 0.12) / 0.25));
  drawCueAlong(ctx, st.x, st.y, st.aim, pull);
  if (st.t < 0.2) {
    ctx.setGlobalAlpha((1 - st.t / 0.2) * 0.8);
    ctx.setFillStyle("#ffffff");
    fillCircle(ctx, st.x - 24 * std::cos(st.aim), st.y - 24 * std::sin(st.aim), 10 + 18 * st.power);
  }
  ctx.setGlobalAlpha(1);
}

void View::drawPops(Canvas& ctx) const {
  ctx.setFont("700 26px Fredoka, sans-serif");
  ctx.setTextAlign(canvas::TextAlign::Center);
  ctx.setTextBaseline(canvas::TextBaseline::Alphabetic);
  ctx.setLineWidth(6);
  ctx.setStrokeStyle("rgba(0,0,0,.65)");
  for (const Pop& p : pops) {
    ctx.setGlobalAlpha(p.t < 1.1 ? 1 : std::max(0.0, 1 - 3 * (p.t - 1.1)));
    const double y = p.y - 24 * p.t;
    // The outline goes first so that the fill covers its inner half and the letters keep their
    // weight.
    ctx.strokeText(p.text, p.x, y);
    ctx.setFillStyle(p.color);
    ctx.fillText(p.text, p.x, y);
  }
  ctx.setGlobalAlpha(1);
}

// An effect goes in the step that ends its life, as nothing of it shows by
// then; a potted ball is still seen at the pocket on its last frame, so it
// goes in the step after that frame.
void View::stepEffects(double dt) {
  for (Flash& f : flashes)
    f.t += dt;
  std::erase_if(flashes, [](const Flash& f) { return f.t >= FLASH_S; });
  std::erase_if(drops, [](const Drop& d) { return d.t >= 1; });
  for (Drop& d : drops)
    d.t += DROP_PER_S * dt;
  if (strike) strike->t += dt;
  if (strike && strike->t > STRIKE_S) strike.reset();
  for (Pop& p : pops)
    p.t += dt;
  std::erase_if(pops, [](const Pop& p) { return p.t >= POP_S; });
}

void View::stepShake(double dt) {
  // Cleared before the early return, so the board comes back to rest once the shake has run out.
  // The jitter lies between -0.5 and 0.5 and holds until the next step, however often render runs.
  shakeJx_ = shakeJy_ = 0;
  if (shakeT <= 0) return;
  shakeT -= dt;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  shakeJx_ = unit(shakeRng_) - 0.5;
  shakeJy_ = unit(shakeRng_) - 0.5;
}

void View::step(double dt) {
  t += dt;
  stepShake(dt);
  stepEffects(dt);
}

void View::render(Canvas& ctx) {
  // Painted only when empty, so a new size, pixel ratio or theme shows only after the table is
  // emptied or redrawn.
  if (table.empty()) drawTable();
  ctx.resetTransform();

  // Whole device pixels: a fractional offset would resample the whole
  // background, four times the cost of the copy.
  const double a = shakeT * SHAKE_PX_PER_S * dpr;
  copyOpaque(ctx, table, std::round(shakeJx_ * a), std::round(shakeJy_ * a));

  tf(ctx);
  if (!game) {
    drawRackPreview(ctx);
    return;
  }
  const Game& g = *game;
  if (g.hand && g.kitchen && !g.moving) {
    ctx.setFillStyle("rgba(255,255,255,.05)");
    ctx.fillRect(0, 0, HEAD_X, TH);
  }
  // All shadows go down before any ball, so none falls across a neighbour; trails, flashes and
  // potted balls also stay beneath the balls in play.
  drawShadows(ctx);
  drawTrails(ctx);
  drawFlashes(ctx);
  drawDrops(ctx);
  for (const Ball& b : g.balls) {
    if (b.on) drawBall(ctx, b.n, b.x, b.y, b.ax, b.ay);
  }

  const Ball& cue = g.cue();
  if (!g.moving && !g.over && cue.on) {
    if (g.hand) {
      const double q = 0.5 + 0.5 * std::sin(5 * t);
      ctx.setLineWidth(3);
      ctx.setStrokeStyle(rgba(255, 255, 255, 0.35 + 0.4 * q));
      strokeCircle(ctx, cue.x, cue.y, 32 + 4 * q);
    }
    if (showAim && !handDrag) {
      drawGuide(ctx, g);
      drawCue(ctx, cue.x, cue.y);
    }
  }
  // Outside the test above because the balls are already moving while the cue follows through.
  if (strike) drawStrike(ctx);

  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  drawPops(ctx);
}

}  // namespace caromi
