// A finished game as a document (a .caromi-replay file): how it began and
// every shot as it was struck, enough to play it again exactly, and nothing
// else. Versioned JSON; members in this order:
//
//   {"format": "caromi-replay", "v": 1,
//    "mode": "cpu" | "two" | "practice" | "daily",
//    "seed": rack seed (not for "daily", whose seed comes from its date),
//    "day": "YYYY-MM-DD" (only "daily"),
//    "level": 0-2 (only "cpu"),
//    "names": [first, second] (only "two"),
//    "breaker": 0 | 1 (only "two"),
//    "shots": [{"angle", "power", "spin", "place": [x, y] (ball in hand only)}],
//    "result": {"over", "winner", "shots": [first, second]}}
//
// The result is what the game showed; whoever plays the shots again finds it
// for themselves and trusts only that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace caromi::proto {

inline constexpr std::string_view REPLAY_FORMAT = "caromi-replay";
// The version this build writes and the newest it reads.
inline constexpr int REPLAY_VERSION = 1;
// Shots a replay may hold: far more than any game needs.
inline constexpr std::size_t MAX_REPLAY_SHOTS = 1000;
// Bytes of the largest replay document read (MAX_REPLAY_SHOTS shots of
// about 120 bytes, and room to spare).
inline constexpr std::size_t MAX_REPLAY_BYTES = 256 * 1024;
// Characters of a player's name in a two-player replay.
inline constexpr std::size_t MAX_REPLAY_NAME = 32;

struct ReplayShot {
  double angle = 0;  // radians, finite
  double power = 0;  // 0 to 1
  double spin = 0;   // -1 to 1
  // Where the cue ball was put with ball in hand (table units), if it was.
  std::optional<std::array<double, 2>> place;
};

struct ReplayResult {
  bool over = false;           // the game reached its end
  int winner = -1;             // 0 or 1 when over in "cpu" and "two", else -1
  std::array<int, 2> shots{};  // each player's shot count as the game counted them
};

struct Replay {
  std::string mode = "cpu";  // "cpu", "two", "practice" or "daily"
  std::uint32_t seed = 1;    // the rack's seed (not read for "daily")
  std::string day;           // the daily table's date, "daily" only
  int level = 0;             // the computer's level, "cpu" only
  std::array<std::string, 2> names{"Player 1", "Player 2"};  // "two" only
  int breaker = 0;                                           // who broke, "two" only
  std::vector<ReplayShot> shots;
  ReplayResult result;
};

nlohmann::ordered_json replayJson(const Replay& replay);

// Reads a replay document; none, with a one-line reason in `why`, for a text
// that is not JSON, not a replay, of a newer version, or out of form or range.
std::optional<Replay> readReplay(std::string_view text, std::string& why);

}  // namespace caromi::proto
