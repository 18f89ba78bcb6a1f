#include "ai/planner.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "ai/aim.h"
#include "core/shot_run.h"

namespace caromi {

namespace {
// Which straight pots findShots lists. Directions are unit vectors.
constexpr double MIN_LEG = 1;             // shorter legs give no direction, table units
constexpr double MIN_CUT = 0.22;          // cosine of the widest cut, about 77.3°
constexpr double SIDE_MIN_ACROSS = 0.45;  // |uy| into a side pocket: 26.7° or more off the rail
constexpr double CORNER_MIN_COMPONENT =
    0.25;  // |ux|, |uy| into a corner: 14.5° to 75.5° off a rail

// How findShots ranks them: a base less costs per table unit of each leg and
// for the cut. No score reaches the base.
constexpr double SHOT_BASE_SCORE = 3000;
constexpr double CUE_LEG_COST = 0.5;
constexpr double OBJECT_LEG_COST = 0.9;
constexpr double CUT_COST = 2600;  // times 1 - cut

// The power findShots gives, as a fraction of full power: a base plus the
// reach the shot needs, over the cue-ball speed at full power.
constexpr double BASE_POWER = 0.16;
constexpr double MAX_CANDIDATE_POWER = 0.95;
constexpr double CUE_LEG_REACH = 0.6;   // share of the cue ball's leg in the reach
constexpr double MIN_POWER_CUT = 0.35;  // thinner cuts count as this one for power

// What a settled shot is worth.
constexpr double WIN_SCORE = 10000;  // a lost game scores -WIN_SCORE
constexpr double FOUL_PENALTY = 900;
constexpr double KEEP_SCORE = 600;  // the shooter keeps the turn
constexpr double POT_SCORE = 40;    // per object ball potted while keeping the turn
constexpr double FAIR_PASS_SCORE = 60;
constexpr double ASSIGN_SCORE = 80;  // the groups were assigned

// Where the balls came to rest: with look-ahead, the shooter's best next
// candidate over a divisor plus a sum per candidate (counting a few); for a
// turn passed, the opponent's best reply over a divisor against it.
constexpr double LOOK_AHEAD_DIVISOR = 12;
constexpr double LOOK_AHEAD_PER_SHOT = 15;
constexpr double LOOK_AHEAD_SHOTS = 4;  // candidates that count at most
constexpr double NO_NEXT_SHOT_PENALTY = 60;
constexpr double REPLY_DIVISOR = 14;
constexpr double NO_REPLY_SCORE = 40;

// A simulated shot stops after this many steps in any case; the simulation's
// own time limit ends it far earlier.
constexpr int MAX_TRIAL_STEPS = 20000;
// Quiet steps taken for all trials at once before they are looked at again.
constexpr int QUIET_BATCH_STEPS = 32;
// Candidates' variants scoring below this are never chosen.
constexpr double CHOICE_FLOOR = -500;

// Ball in hand: the grid of cue-ball spots tried, table units.
constexpr double HAND_GRID_START = 64;  // first column and first row
constexpr double KITCHEN_STEP_X = 60;
constexpr double KITCHEN_MAX_X = HEAD_X - BALL_R;  // 476
constexpr double TABLE_STEP_X = 110;
constexpr double HAND_GRID_STEP_Y = 90;
constexpr double HAND_GRID_MAX_Y = TH - HAND_GRID_START;  // 936
constexpr double NO_SHOT_SPOT_VALUE = -9999;              // a spot that opens no pot

// The fallback search's random trials.
constexpr double FALLBACK_AIM_JITTER = 0.05;  // radians, on the second aim at each target
constexpr double FALLBACK_MIN_POWER = 0.3;
constexpr double FALLBACK_MAX_POWER = 0.75;

// The break aims at the foot spot, off by up to this across the table.
constexpr double BREAK_AIM_SPREAD = 6;
// The final power error never takes a plan below this.
constexpr double MIN_PLAN_POWER = 0.1;
}  // namespace

const LevelConstants& levelConstants(int level) {
  return LEVELS[static_cast<std::size_t>(std::clamp(level, EASY_LEVEL, HARD_LEVEL))];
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
      if (l < MIN_LEG) continue;
      const double ux = lx / l, uy = ly / l;
      const double gx = o.x - CONTACT_DIST * ux, gy = o.y - CONTACT_DIST * uy;
      if (gx < INNER_MIN || gx > INNER_MAX_X || gy < INNER_MIN || gy > INNER_MAX_Y) continue;
      const double mx = gx - cx, my = gy - cy;
      const double m = std::sqrt(mx * mx + my * my);
      if (m < MIN_LEG) continue;
      const double ax = mx / m, ay = my / m;
      const double cut = ax * ux + ay * uy;
      if (cut < MIN_CUT) continue;
      if (isSidePocket(static_cast<int>(p))) {
        if (std::fabs(uy) < SIDE_MIN_ACROSS) continue;
      } else if (std::fabs(ux) < CORNER_MIN_COMPONENT || std::fabs(uy) < CORNER_MIN_COMPONENT) {
        continue;
      }
      if (!pathClear(game, cx, cy, gx, gy, {0, target})) continue;
      if (!pathClear(game, o.x, o.y, pk.mx, pk.my, {0, target})) continue;
      ShotPlan shot;
      shot.score = SHOT_BASE_SCORE - CUE_LEG_COST * m - OBJECT_LEG_COST * l - CUT_COST * (1 - cut);
      shot.power = std::min(
          MAX_CANDIDATE_POWER,
          BASE_POWER + (CUE_LEG_REACH * m + l / std::max(MIN_POWER_CUT, cut)) / SHOT_SPEED);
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
  if (r.over) return r.winner == shooter ? WIN_SCORE : -WIN_SCORE;
  const bool foul = !r.foul.empty();
  double total = 0;
  if (foul) total -= FOUL_PENALTY;
  if (r.keep) total += KEEP_SCORE + POT_SCORE * static_cast<double>(r.potted.size());
  if (!foul && !r.keep) total += FAIR_PASS_SCORE;
  if (r.assigned != Group::none) total += ASSIGN_SCORE;
  return total;
}

// Whether the value also depends on where the balls came to rest.
bool scoreNeedsPosition(const SettleResult& r, bool lookAhead) {
  if (r.over) return false;
  const bool foul = !r.foul.empty();
  return (lookAhead && r.keep) || (!foul && !r.keep);
}

// The largest the position term can be: a findShots score never reaches
// SHOT_BASE_SCORE and at most LOOK_AHEAD_SHOTS candidates count.
constexpr double LOOK_AHEAD_MOST =
    SHOT_BASE_SCORE / LOOK_AHEAD_DIVISOR + LOOK_AHEAD_PER_SHOT * LOOK_AHEAD_SHOTS;
constexpr double REPLY_MOST = NO_REPLY_SCORE;

double positionTerm(const Game& settled, const SettleResult& r, bool lookAhead) {
  if (lookAhead && r.keep) {
    const auto next = findShots(settled);
    if (next.empty()) return -NO_NEXT_SHOT_PENALTY;
    return std::max(0.0, bestScore(next)) / LOOK_AHEAD_DIVISOR +
           LOOK_AHEAD_PER_SHOT * std::min(LOOK_AHEAD_SHOTS, static_cast<double>(next.size()));
  }
  // A fair shot that passed the turn: the opponent's best reply counts against it.
  const auto theirs = findShots(settled);
  if (theirs.empty()) return NO_REPLY_SCORE;
  return -(std::max(0.0, bestScore(theirs)) / REPLY_DIVISOR);
}
}  // namespace

double scoreShot(const Game& game, const ShotPlan& shot, bool lookAhead) {
  Game sim = game.clone();
  const int shooter = sim.turn;
  sim.shoot(shot.angle, shot.power, shot.spin);
  sim.runToRest(MAX_TRIAL_STEPS);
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
        ShotRun::advanceQuiet(quiet.data(), quiet.size(), QUIET_BATCH_STEPS, false);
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
        : shot(s), noise(n), sim(game.clone()), shooter(sim.turn), run(sim, MAX_TRIAL_STEPS) {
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

    // A foul scores -FOUL_PENALTY, or -WIN_SCORE when the 8-ball goes in with it.
    if (changed && !t.foul) t.foul = sim.foulDecided();
    if (t.foul) {
      if (changed && std::find(sim.potted.begin(), sim.potted.end(), 8) != sim.potted.end()) {
        return setValue(t, -WIN_SCORE);
      }
      if (outclassed(k, -FOUL_PENALTY)) {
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
  const double xStep = game.kitchen ? KITCHEN_STEP_X : TABLE_STEP_X;
  const double xMax = game.kitchen ? KITCHEN_MAX_X : INNER_MAX_X;
  for (double x = HAND_GRID_START; x <= xMax; x += xStep) {
    for (double y = HAND_GRID_START; y <= HAND_GRID_MAX_Y; y += HAND_GRID_STEP_Y) {
      if (!game.canPlace(x, y)) continue;
      probe.cue().x = x;
      probe.cue().y = y;
      probe.cue().on = true;
      const auto shots = findShots(probe);
      spots.push_back({x, y, shots.empty() ? NO_SHOT_SPOT_VALUE : bestScore(shots)});
    }
  }
  std::stable_sort(spots.begin(), spots.end(),
                   [](const Spot& a, const Spot& b) { return a.value > b.value; });
  const int count = static_cast<int>(spots.size());
  int index = 0;
  if (level == EASY_LEVEL) index = std::min(count - 1, rng.integer(0, lv.handChoices - 1));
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
  TrialSet set(game, level == HARD_LEVEL, CHOICE_FLOOR);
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
      if (k >= n) trial.angle += rng.range(-FALLBACK_AIM_JITTER, FALLBACK_AIM_JITTER);
    } else {
      trial.angle = rng.range(-std::numbers::pi, std::numbers::pi);
    }
    trial.power = rng.range(FALLBACK_MIN_POWER, FALLBACK_MAX_POWER);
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
  level = std::clamp(level, EASY_LEVEL, HARD_LEVEL);
  const LevelConstants& lv = levelConstants(level);

  std::optional<Vec2> place;
  if (game.hand) place = chooseSpot(game, lv, level, rng);

  if (!game.broke) {
    ShotPlan plan;
    plan.angle =
        std::atan2(FOOT_SPOT_Y - game.cue().y + rng.range(-BREAK_AIM_SPREAD, BREAK_AIM_SPREAD),
                   FOOT_SPOT_X - game.cue().x);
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
  plan.power = std::clamp(plan.power * (1 + rng.range(-1, 1) * lv.powerError), MIN_PLAN_POWER, 1.0);
  plan.place = place;
  return plan;
}

}  // namespace caromi
