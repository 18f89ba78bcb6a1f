#include "ai/planner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/aim.h"

namespace caromi {

const LevelConstants& levelConstants(int level) {
  return LEVELS[static_cast<std::size_t>(std::clamp(level, 0, 2))];
}

std::vector<ShotPlan> findShots(const Game& game) {
  std::vector<ShotPlan> found;
  const Ball& cue = game.cue();
  const double cx = cue.x, cy = cue.y;
  for (int target : game.targets()) {
    const Ball& o = game.ball(target);
    for (std::size_t p = 0; p < POCKETS.size(); ++p) {
      const Pocket& pk = POCKETS[p];
      const double lx = pk.mx - o.x, ly = pk.my - o.y;
      const double l = std::sqrt(lx * lx + ly * ly);
      if (l < 1) continue;
      const double ux = lx / l, uy = ly / l;
      const double gx = o.x - 48 * ux, gy = o.y - 48 * uy;
      if (gx < 24 || gx > 1976 || gy < 24 || gy > 976) continue;
      const double mx = gx - cx, my = gy - cy;
      const double m = std::sqrt(mx * mx + my * my);
      if (m < 1) continue;
      const double ax = mx / m, ay = my / m;
      const double cut = ax * ux + ay * uy;
      if (cut < 0.22) continue;
      if (p == 1 || p == 4) {
        if (std::fabs(uy) < 0.45) continue;
      } else if (std::fabs(ux) < 0.25 || std::fabs(uy) < 0.25) {
        continue;
      }
      if (!pathClear(game, cx, cy, gx, gy, {0, target})) continue;
      if (!pathClear(game, o.x, o.y, pk.mx, pk.my, {0, target})) continue;
      ShotPlan shot;
      shot.score = 3000 - 0.5 * m - 0.9 * l - 2600 * (1 - cut);
      shot.power = std::min(0.95, 0.16 + (0.6 * m + l / std::max(0.35, cut)) / 4200);
      shot.angle = std::atan2(ay, ax);
      shot.spin = 0;
      shot.ball = target;
      shot.pocket = static_cast<int>(p);
      found.push_back(shot);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ShotPlan& a, const ShotPlan& b) { return a.score > b.score; });
  return found;
}

namespace {
double bestScore(const std::vector<ShotPlan>& shots) {
  return shots.front().score;
}
}  // namespace

double scoreShot(const Game& game, const ShotPlan& shot, bool lookAhead) {
  Game sim = game.clone();
  const int shooter = sim.turn;
  sim.shoot(shot.angle, shot.power, shot.spin);
  sim.runToRest(20000);
  const SettleResult r = sim.settle();
  if (r.over) return r.winner == shooter ? 10000 : -10000;

  const bool foul = !r.foul.empty();
  double total = 0;
  if (foul) total -= 900;
  if (r.keep) total += 600 + 40 * static_cast<double>(r.potted.size());
  if (!foul && !r.keep) total += 60;
  if (r.assigned != Group::none) total += 80;

  if (lookAhead && r.keep) {
    const auto next = findShots(sim);
    if (next.empty()) {
      total -= 60;
    } else {
      total += std::max(0.0, bestScore(next)) / 12 +
               15 * std::min(4.0, static_cast<double>(next.size()));
    }
  }
  if (!foul && !r.keep) {
    const auto theirs = findShots(sim);
    if (theirs.empty()) {
      total += 40;
    } else {
      total -= std::max(0.0, bestScore(theirs)) / 14;
    }
  }
  return total;
}

namespace {

struct Spot {
  double x, y, value;
};

// Ball in hand: the best grid spots by the best pot each would open.
std::optional<Vec2> chooseSpot(Game& game, const LevelConstants& lv, int level, Rng& rng) {
  std::vector<Spot> spots;
  Game probe = game.clone();
  const double xStep = game.kitchen ? 60 : 110;
  const double xMax = game.kitchen ? 476 : 1976;
  for (double x = 64; x <= xMax; x += xStep) {
    for (double y = 64; y <= 936; y += 90) {
      if (!game.canPlace(x, y)) continue;
      probe.cue().x = x;
      probe.cue().y = y;
      probe.cue().on = true;
      const auto shots = findShots(probe);
      spots.push_back({x, y, shots.empty() ? -9999 : bestScore(shots)});
    }
  }
  std::stable_sort(spots.begin(), spots.end(),
                   [](const Spot& a, const Spot& b) { return a.value > b.value; });
  const int count = static_cast<int>(spots.size());
  int index = 0;
  if (level == 0) index = std::min(count - 1, rng.integer(0, lv.handChoices - 1));
  if (count == 0) return std::nullopt;
  const Spot& s = spots[static_cast<std::size_t>(index)];
  if (!game.place(s.x, s.y)) return std::nullopt;
  return Vec2{s.x, s.y};
}

std::optional<ShotPlan> chooseCandidate(const Game& game, const std::vector<ShotPlan>& candidates,
                                        const LevelConstants& lv, int level, Rng& rng) {
  const int count = static_cast<int>(candidates.size());
  if (!lv.simulate) {
    return candidates[static_cast<std::size_t>(
        std::min(count - 1, rng.integer(0, lv.candidates - 1)))];
  }
  const bool lookAhead = level == 2;
  std::optional<ShotPlan> best;
  double bestValue = 0;
  for (int c = 0; c < std::min(count, lv.candidates); ++c) {
    const ShotPlan& cand = candidates[static_cast<std::size_t>(c)];
    for (int f = 0; f < lv.powerFactorCount; ++f) {
      for (int s = 0; s < lv.spinCount; ++s) {
        ShotPlan variant = cand;
        variant.power = std::min(1.0, cand.power * lv.powerFactors[static_cast<std::size_t>(f)]);
        variant.spin = lv.spins[static_cast<std::size_t>(s)];
        const double value = scoreShot(game, variant, lookAhead);
        if (!best || value > bestValue) {
          best = variant;
          bestValue = value;
        }
      }
    }
  }
  if (best && bestValue < -500) return std::nullopt;
  return best;
}

ShotPlan searchShot(const Game& game, const LevelConstants& lv, Rng& rng) {
  const auto targets = game.targets();
  const int n = static_cast<int>(targets.size());
  const Ball& cue = game.cue();
  ShotPlan best;
  double bestValue = 0;
  bool have = false;
  for (int k = 0; k < lv.fallbackTrials; ++k) {
    ShotPlan trial;
    if (n > 0 && k < 2 * n) {
      const Ball& b = game.ball(targets[static_cast<std::size_t>(k % n)]);
      trial.angle = std::atan2(b.y - cue.y, b.x - cue.x);
      if (k >= n) trial.angle += rng.range(-0.05, 0.05);
    } else {
      trial.angle = rng.range(-std::numbers::pi, std::numbers::pi);
    }
    trial.power = rng.range(0.3, 0.75);
    trial.spin = 0;
    trial.score = 0;
    trial.ball = -1;
    trial.pocket = -1;
    const double value = scoreShot(game, trial) + rng.range(0, lv.fallbackNoise);
    if (!have || value > bestValue) {
      best = trial;
      bestValue = value;
      have = true;
    }
  }
  return best;
}

}  // namespace

ShotPlan planShot(Game& game, int level, Rng& rng) {
  level = std::clamp(level, 0, 2);
  const LevelConstants& lv = levelConstants(level);

  std::optional<Vec2> place;
  if (game.hand) place = chooseSpot(game, lv, level, rng);

  if (!game.broke) {
    ShotPlan plan;
    plan.angle = std::atan2(500 - game.cue().y + rng.range(-6, 6), 1500 - game.cue().x);
    plan.power = lv.breakPower;
    plan.spin = 0;
    plan.score = 0;
    plan.ball = 1;
    plan.pocket = -1;
    plan.place = place;
    return plan;
  }

  const double e = lv.maxAimErrorDeg * std::numbers::pi / 180;
  const auto candidates = findShots(game);
  std::optional<ShotPlan> chosen;
  if (!candidates.empty()) chosen = chooseCandidate(game, candidates, lv, level, rng);
  ShotPlan plan = chosen ? *chosen : searchShot(game, lv, rng);

  plan.angle += rng.range(-e, e);
  plan.power = std::clamp(plan.power * (1 + rng.range(-1, 1) * lv.powerError), 0.1, 1.0);
  plan.place = place;
  return plan;
}

}  // namespace caromi
