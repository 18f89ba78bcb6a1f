/*
 * Casts the cue ball along an angle to find what its centre reaches first, and tests whether a
 * segment is clear of balls. castAim shrinks the moving ball to a point by giving each standing
 * ball a circle of contact radius; the nearest entry wins if it comes before the inner cushion
 * lines. pathClear projects each ball onto the segment instead. Both only read the game.
 */
#include "ai/aim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace caromi {

namespace {
double sign(double v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}
}  // namespace

CastResult castAim(const Game& game, double angle) {
  const Ball& cue = game.cue();
  const double cx = cue.x, cy = cue.y;
  const double dx = std::cos(angle), dy = std::sin(angle);

  double best = std::numeric_limits<double>::infinity();
  int hit = -1;
  for (int n = 1; n < BALL_COUNT; ++n) {
    const Ball& b = game.ball(n);
    if (!b.on) continue;
    const double rx = b.x - cx, ry = b.y - cy;
    const double along = rx * dx + ry * dy;
    if (along <= 0) continue;
    const double perp2 = (rx * rx + ry * ry) - along * along;
    if (perp2 >= CONTACT_SQ) continue;
    // The ray enters the contact circle half a chord before its closest point; on a dead-centre
    // line perp2 is 0 and contact comes one full contact distance short.
    const double t = along - std::sqrt(CONTACT_SQ - perp2);
    if (t < best) {
      best = t;
      hit = n;
    }
  }

  const double inf = std::numeric_limits<double>::infinity();
  const double sx = dx > 0 ? (INNER_MAX_X - cx) / dx : dx < 0 ? (INNER_MIN - cx) / dx : inf;
  const double sy = dy > 0 ? (INNER_MAX_Y - cy) / dy : dy < 0 ? (INNER_MIN - cy) / dy : inf;
  const double L = std::max(0.0, std::min(sx, sy));

  CastResult r;
  if (hit >= 0 && best <= L) {
    const Ball& b = game.ball(hit);
    r.ball = hit;
    r.x = cx + dx * best;
    r.y = cy + dy * best;
    r.nx = (b.x - r.x) / CONTACT_DIST;
    r.ny = (b.y - r.y) / CONTACT_DIST;
    r.cut = dx * r.nx + dy * r.ny;
    const double side = dx * -r.ny + dy * r.nx;
    // The tangent points to the side the cue ball is already travelling towards; a straight hit,
    // side 0, takes the positive one.
    const double s = side < 0 ? -1 : 1;
    r.tx = s * -r.ny;
    r.ty = s * r.nx;
    return r;
  }
  r.x = cx + dx * L;
  r.y = cy + dy * L;
  if (sx < sy) {
    r.nx = -sign(dx);
  } else {
    r.ny = -sign(dy);
  }
  return r;
}

bool pathClear(const Game& game, double x1, double y1, double x2, double y2,
               std::initializer_list<int> ignore, double clearance) {
  const double Dx = x2 - x1, Dy = y2 - y1;
  double Q = Dx * Dx + Dy * Dy;
  // With both ends equal, t becomes 0 and the test is the plain distance to that point.
  if (Q == 0) Q = 1;
  const double limit = (clearance - 1) * (clearance - 1);
  for (const Ball& b : game.balls) {
    if (!b.on || std::find(ignore.begin(), ignore.end(), b.n) != ignore.end()) continue;
    const double t = ((b.x - x1) * Dx + (b.y - y1) * Dy) / Q;
    if (t < 0 || t > 1) continue;
    const double px = x1 + Dx * t, py = y1 + Dy * t;
    const double ox = b.x - px, oy = b.y - py;
    if (ox * ox + oy * oy < limit) return false;
  }
  return true;
}

}  // namespace caromi
