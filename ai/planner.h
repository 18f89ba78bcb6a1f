// The computer opponent: lists the straight pots geometry allows, judges
// them by simulating on clones, and adds a level-dependent error.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "core/rng.h"

namespace caromi {

struct ShotPlan {
  double angle = 0;
  double power = 0;
  double spin = 0;
  double score = 0;
  int ball = -1;
  int pocket = -1;
  std::optional<Vec2> place;  // where the cue ball was put with ball in hand
};

struct LevelConstants {
  std::string_view name;
  std::string_view description;
  int handChoices;  // ball in hand: random among the best N spots (1 = best)
  double breakPower;
  double maxAimErrorDeg;
  int candidates;  // considered candidates
  bool simulate;   // score candidates by simulation
  std::array<double, 3> powerFactors;
  int powerFactorCount;
  std::array<double, 3> spins;
  int spinCount;
  int fallbackTrials;
  double fallbackNoise;  // 0..noise added to each trial's value
  double powerError;     // ±fraction
};

inline constexpr std::array<LevelConstants, 3> LEVELS = {{
    {"Easy",
     "Misses often. Good for learning.",
     7,
     0.78,
     2.4,
     3,
     false,
     {1, 1, 1},
     1,
     {0, 0, 0},
     1,
     24,
     400,
     0.12},
    {"Medium",
     "Pots the easy ones.",
     1,
     0.9,
     0.85,
     4,
     true,
     {1, 1, 1},
     1,
     {0, 0, 0},
     1,
     48,
     40,
     0.05},
    {"Hard",
     "Plans the next shot. Rarely misses.",
     1,
     1,
     0.28,
     7,
     true,
     {0.85, 1, 1.25},
     3,
     {0, 0.6, -0.6},
     3,
     90,
     40,
     0.02},
}};

const LevelConstants& levelConstants(int level);

// Pots open to the player whose turn it is, best first.
std::vector<ShotPlan> findShots(const Game& game);

// Value of playing `shot`, judged by simulating it to rest on a clone.
double scoreShot(const Game& game, const ShotPlan& shot, bool lookAhead = false);

// One shot for the computer. Changes the game only by placing the cue ball
// when it has ball in hand.
ShotPlan planShot(Game& game, int level, Rng& rng);

}  // namespace caromi
