#include "ai/planner.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "ai/aim.h"
#include "core/shot_run.h"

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

// The part of a shot's value that follows from how it was settled.
double settledScore(const SettleResult& r, int shooter) {
  if (r.over) return r.winner == shooter ? 10000 : -10000;
  const bool foul = !r.foul.empty();
  double total = 0;
  if (foul) total -= 900;
  if (r.keep) total += 600 + 40 * static_cast<double>(r.potted.size());
  if (!foul && !r.keep) total += 60;
  if (r.assigned != Group::none) total += 80;
  return total;
}

// Whether the value also depends on where the balls came to rest.
bool scoreNeedsPosition(const SettleResult& r, bool lookAhead) {
  if (r.over) return false;
  const bool foul = !r.foul.empty();
  return (lookAhead && r.keep) || (!foul && !r.keep);
}

// The largest the position term can be: a findShots score never reaches
// 3000 and at most four candidates count.
constexpr double LOOK_AHEAD_MOST = 3000.0 / 12 + 15 * 4;
constexpr double REPLY_MOST = 40;

double positionTerm(const Game& settled, const SettleResult& r, bool lookAhead) {
  if (lookAhead && r.keep) {
    const auto next = findShots(settled);
    if (next.empty()) return -60;
    return std::max(0.0, bestScore(next)) / 12 +
           15 * std::min(4.0, static_cast<double>(next.size()));
  }
  // A fair shot that passed the turn: the opponent's best reply counts against it.
  const auto theirs = findShots(settled);
  if (theirs.empty()) return 40;
  return -(std::max(0.0, bestScore(theirs)) / 14);
}
}  // namespace

double scoreShot(const Game& game, const ShotPlan& shot, bool lookAhead) {
  Game sim = game.clone();
  const int shooter = sim.turn;
  sim.shoot(shot.angle, shot.power, shot.spin);
  sim.runToRest(20000);
  const SettleResult r = sim.settle();
  double total = settledScore(r, shooter);
  if (scoreNeedsPosition(r, lookAhead)) total += positionTerm(sim, r, lookAhead);
  return total;
}

namespace {

// Shots judged side by side, each simulated on its own clone, for the first
// one with the highest value: its score plus a fixed noise. The result is
// exactly that of scoring each shot in turn with scoreShot. The work is not:
// the simulations advance in turns, so that their serial arithmetic overlaps,
// and in eight-ball a shot stops being simulated as soon as it cannot be the
// one chosen, or as soon as its value can no longer change.
class TrialSet {
 public:
  // A shot whose score is below `floor` is never chosen.
  TrialSet(const Game& game, bool lookAhead, double floor)
      : game_(game), lookAhead_(lookAhead), floor_(floor), prune_(game.broke && !game.solo()) {}

  void add(const ShotPlan& shot, double noise) { trials_.emplace_back(game_, shot, noise); }

  // Index of the chosen shot, or nothing when every score is below the floor.
  std::optional<std::size_t> choose() {
    std::vector<std::size_t> active(trials_.size());
    for (std::size_t k = 0; k < active.size(); ++k)
      active[k] = k;
    std::vector<ShotRun*> quiet;
    std::vector<std::size_t> quietTrials;
    while (!active.empty()) {
      // Full steps one at a time; the quiet stretches together, each as far
      // as it goes, but not too far at once: balls that stop early would be
      // carried along.
      quiet.clear();
      quietTrials.clear();
      for (std::size_t k : active) {
        Trial& t = trials_[k];
        if (t.run.quietLeft() > 0) {
          quiet.push_back(&t.run);
          quietTrials.push_back(k);
        } else {
          t.run.advance();
          review(t, k);
        }
      }
      if (!quiet.empty()) {
        // Nobody looks at a trial's rolling angles.
        ShotRun::advanceQuiet(quiet.data(), quiet.size(), 32, false);
        for (std::size_t k : quietTrials)
          review(trials_[k], k);
      }
      std::size_t still = 0;
      for (std::size_t k : active) {
        if (trials_[k].state == State::running) active[still++] = k;
      }
      active.resize(still);
    }
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < trials_.size(); ++k) {
      const Trial& t = trials_[k];
      if (t.state != State::valued) continue;
      if (!best || t.value > trials_[*best].value) best = k;
    }
    if (best && trials_[*best].score < floor_) return std::nullopt;
    return best;
  }

 private:
  enum class State { running, valued, dropped };

  struct Trial {
    Trial(const Game& game, const ShotPlan& s, double n)
        : shot(s), noise(n), sim(game.clone()), shooter(sim.turn), run(sim, 20000) {
      sim.shoot(shot.angle, shot.power, shot.spin);
    }
    Trial(const Trial&) = delete;  // `run` points into `sim`
    Trial& operator=(const Trial&) = delete;
    ShotPlan shot;
    double noise;
    Game sim;
    int shooter;
    ShotRun run;
    State state = State::running;
    double score = 0;
    double value = 0;  // score + noise
    std::size_t pottedSeen = 0;
    int firstHitSeen = -1;
    bool foul = false;  // already sure to be a foul
  };

  void setValue(Trial& t, double score) {
    t.state = State::valued;
    t.score = score;
    t.value = score + t.noise;
  }

  // True when trial k cannot be chosen if its score is at most `most`: that
  // is below the floor, or another trial already valued beats it (an earlier
  // one by tying, a later one by exceeding).
  bool outclassed(std::size_t k, double most) const {
    if (most < floor_) return true;
    const double value = most + trials_[k].noise;
    for (std::size_t j = 0; j < trials_.size(); ++j) {
      const Trial& other = trials_[j];
      if (j == k || other.state != State::valued) continue;
      if (j < k ? other.value >= value : other.value > value) return true;
    }
    return false;
  }

  // After a trial's run has moved on.
  void review(Trial& t, std::size_t k) {
    if (t.state != State::running) return;
    if (!t.run.running()) {
      finish(t, k);
    } else if (t.run.atCheckpoint()) {
      inspect(t, k);
    }
  }

  void finish(Trial& t, std::size_t k) {
    const SettleResult r = t.sim.settle();
    const double settled = settledScore(r, t.shooter);
    if (!scoreNeedsPosition(r, lookAhead_)) return setValue(t, settled);
    const double most = settled + (r.keep ? LOOK_AHEAD_MOST : REPLY_MOST);
    if (prune_ && outclassed(k, most)) {
      t.state = State::dropped;
      return;
    }
    setValue(t, settled + positionTerm(t.sim, r, lookAhead_));
  }

  // Between stretches of steps: can the shot's value still matter or change?
  void inspect(Trial& t, std::size_t k) {
    if (!prune_) return;
    Game& sim = t.sim;
    const bool changed = sim.firstHit != t.firstHitSeen || sim.potted.size() != t.pottedSeen;
    t.firstHitSeen = sim.firstHit;
    t.pottedSeen = sim.potted.size();
    sim.ev.clear();  // nobody listens to a trial's sounds

    // A foul scores -900, or -10000 when the 8-ball goes in with it.
    if (changed && !t.foul) t.foul = sim.foulDecided();
    if (t.foul) {
      if (changed && std::find(sim.potted.begin(), sim.potted.end(), 8) != sim.potted.end()) {
        return setValue(t, -10000);
      }
      if (outclassed(k, -900)) {
        t.state = State::dropped;
        return;
      }
    }
    if (!t.run.quietToEnd()) return;
    // Nothing more will happen to the record: settle a copy now.
    Game probe = sim;
    const SettleResult r = probe.settle();
    const double settled = settledScore(r, t.shooter);
    if (!scoreNeedsPosition(r, lookAhead_)) return setValue(t, settled);
    if (outclassed(k, settled + (r.keep ? LOOK_AHEAD_MOST : REPLY_MOST))) {
      t.state = State::dropped;
    }
  }

  const Game& game_;
  bool lookAhead_;
  double floor_;
  bool prune_;
  std::deque<Trial> trials_;
};

}  // namespace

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
  // Variants scoring below -500 are never chosen.
  TrialSet set(game, level == 2, -500);
  std::vector<ShotPlan> variants;
  for (int c = 0; c < std::min(count, lv.candidates); ++c) {
    const ShotPlan& cand = candidates[static_cast<std::size_t>(c)];
    for (int f = 0; f < lv.powerFactorCount; ++f) {
      for (int s = 0; s < lv.spinCount; ++s) {
        ShotPlan variant = cand;
        variant.power = std::min(1.0, cand.power * lv.powerFactors[static_cast<std::size_t>(f)]);
        variant.spin = lv.spins[static_cast<std::size_t>(s)];
        variants.push_back(variant);
        set.add(variant, 0);
      }
    }
  }
  const auto chosen = set.choose();
  if (!chosen) return std::nullopt;
  return variants[*chosen];
}

ShotPlan searchShot(const Game& game, const LevelConstants& lv, Rng& rng) {
  const auto targets = game.targets();
  const int n = static_cast<int>(targets.size());
  const Ball& cue = game.cue();
  // The trials draw nothing while they are scored, so every draw can be
  // made first, in the order of the trials.
  TrialSet set(game, false, -std::numeric_limits<double>::infinity());
  std::vector<ShotPlan> trials;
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
    trials.push_back(trial);
    set.add(trial, rng.range(0, lv.fallbackNoise));
  }
  // With no floor, some trial is always chosen.
  return trials[set.choose().value_or(0)];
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
