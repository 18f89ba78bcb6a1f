// A game told as its start and its shots: enough to play it again exactly,
// since the simulation gives the same bits on every build. Replays, the daily
// board and online matches all play shots through playShot and compare games
// by stateHash.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"

namespace caromi {

// Shots one game may hold: far more than any game needs (a computer game
// rarely passes 60), little enough to play again in well under a second.
inline constexpr std::size_t MAX_GAME_SHOTS = 1000;

// The seed of a date's daily table: the hash of "caromi-daily-" and the date.
std::uint32_t dailySeed(std::string_view day);

// How a game began: what `Game`'s constructor takes, and the player who breaks.
struct GameStart {
  Mode mode = Mode::cpu;
  int level = 0;           // the computer's level, 0 to 2 (cpu mode)
  std::uint32_t seed = 1;  // the rack's seed; a daily game's is dailySeed(day)
  std::string day;         // the daily table's date (daily mode), else ""
  std::array<std::string, 2> names{"You", "Computer"};
  int breaker = 0;  // 0 or 1; the solo modes always 0
};

// One shot as the player struck it.
struct Shot {
  double angle = 0;           // radians from +x towards +y; finite
  double power = 0;           // 0 to 1 (the simulation plays at least its minimum)
  double spin = 0;            // -1 (draw) to 1 (follow)
  std::optional<Vec2> place;  // where the cue ball was put with ball in hand
};

// The game at its start, or none for a start out of range.
std::optional<Game> startGame(const GameStart& start);

// Why a shot cannot be played on a game, or none when it can: the game is
// over or still moving, a number is out of range, or a placement is given
// without ball in hand or is not a legal spot.
std::optional<std::string> shotProblem(const Game& game, const Shot& shot);

// Plays one shot to rest and settles it: puts the cue ball where the shot
// says (ball in hand), strikes, steps the balls until they stop and applies
// the rules. The shot must have no shotProblem.
SettleResult playShot(Game& game, const Shot& shot);

// A hash of everything the rules and the next shot depend on: every ball's
// number, place (exact bits) and whether it is on the table, the turn, the
// groups, the counts and the flags. 16 lower-case hexadecimal digits.
std::string stateHash(const Game& game);

}  // namespace caromi
