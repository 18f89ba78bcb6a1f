// Table positions shared by the view's tests.
#pragma once

#include <cmath>
#include <functional>
#include <optional>

#include "ai/aim.h"
#include "core/game.h"
#include "view/view.h"

namespace caromi::testing {

// A seeded rack broken hard and come to rest: balls spread, rolled and
// showing their marks at many angles.
inline Game brokenRack(std::uint32_t seed = 7) {
  Game g(Mode::cpu, 0, seed);
  g.shoot(0.02, 1, 0);
  while (g.step()) {
  }
  g.settle();
  return g;
}

inline double angleTo(const Game& g, int n) {
  return std::atan2(g.ball(n).y - g.cue().y, g.ball(n).x - g.cue().x);
}

// The first ball that `want` accepts and that the cue ball meets first when
// aimed straight at it.
inline std::optional<int> directlyHittable(const Game& g, const std::function<bool(int)>& want) {
  for (const Ball& b : g.balls) {
    if (b.n == 0 || !b.on || !want(b.n)) continue;
    if (castAim(g, angleTo(g, b.n)).ball == b.n) return b.n;
  }
  return std::nullopt;
}

// An aim that cuts the farthest directly hittable ball (not the 8), so that
// the guide's long paths both show.
inline double cutShot(const Game& g) {
  int best = -1;
  double far = -1;
  for (const Ball& b : g.balls) {
    if (b.n == 0 || b.n == 8 || !b.on || castAim(g, angleTo(g, b.n)).ball != b.n) continue;
    const double d = std::hypot(b.x - g.cue().x, b.y - g.cue().y);
    if (d > far) far = d, best = b.n;
  }
  if (best < 0) return 0;
  for (double cut : {0.02, -0.02, 0.01, -0.01}) {
    if (castAim(g, angleTo(g, best) + cut).ball == best) return angleTo(g, best) + cut;
  }
  return angleTo(g, best);
}

// The player to move holds solids.
inline void giveSolids(Game& g) {
  g.open = false;
  g.players[std::size_t(g.turn)].group = Group::solids;
  g.players[std::size_t(1 - g.turn)].group = Group::stripes;
}

inline View boardView(double w, double h, double dpr = 1) {
  View v;
  v.layout(w, h, dpr, 64, h > 1.08 * w ? 118 : 104);
  v.theme = THEMES[0];
  return v;
}

inline canvas::Image renderFrame(View& v, double dt = 0) {
  canvas::Image board(int(std::lround(v.W * v.dpr)), int(std::lround(v.H * v.dpr)));
  canvas::Canvas ctx(board);
  v.step(dt);
  v.render(ctx);
  return board;
}

inline bool samePixels(const canvas::Image& a, const canvas::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    }
  }
  return true;
}

}  // namespace caromi::testing
