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

// The computer's levels by index; the index is a game's level.
inline constexpr int EASY_LEVEL = 0;
inline constexpr int HARD_LEVEL = 2;

inline constexpr std::array<LevelConstants, 3> LEVELS = {{
    {.name = "Easy",
     .description = "Misses often. Good for learning.",
     .handChoices = 7,
     .breakPower = 0.78,
     .maxAimErrorDeg = 2.4,
     .candidates = 3,
     .simulate = false,
     .powerFactors = {1, 1, 1},
     .powerFactorCount = 1,
     .spins = {0, 0, 0},
     .spinCount = 1,
     .fallbackTrials = 24,
     .fallbackNoise = 400,
     .powerError = 0.12},
    {.name = "Medium",
     .description = "Pots the easy ones.",
     .handChoices = 1,
     .breakPower = 0.9,
     .maxAimErrorDeg = 0.85,
     .candidates = 4,
     .simulate = true,
     .powerFactors = {1, 1, 1},
     .powerFactorCount = 1,
     .spins = {0, 0, 0},
     .spinCount = 1,
     .fallbackTrials = 48,
     .fallbackNoise = 40,
     .powerError = 0.05},
    {.name = "Hard",
     .description = "Plans the next shot. Rarely misses.",
     .handChoices = 1,
     .breakPower = 1,
     .maxAimErrorDeg = 0.28,
     .candidates = 7,
     .simulate = true,
     .powerFactors = {0.85, 1, 1.25},
     .powerFactorCount = 3,
     .spins = {0, 0.6, -0.6},
     .spinCount = 3,
     .fallbackTrials = 90,
     .fallbackNoise = 40,
     .powerError = 0.02},
}};
static_assert(HARD_LEVEL == static_cast<int>(LEVELS.size()) - 1);

const LevelConstants& levelConstants(int level);  // clamped into EASY_LEVEL..HARD_LEVEL

// Pots open to the player whose turn it is, best first.
std::vector<ShotPlan> findShots(const Game& game);

// Value of playing `shot`, judged by simulating it to rest on a clone.
double scoreShot(const Game& game, const ShotPlan& shot, bool lookAhead = false);

// One shot for the computer. Changes the game only by placing the cue ball
// when it has ball in hand.
ShotPlan planShot(Game& game, int level, Rng& rng);

}  // namespace caromi
