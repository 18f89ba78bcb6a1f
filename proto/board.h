// The daily board between the game, its site and its tools, written once for
// all of them: a finished daily run sent to the site, the board it answers
// with, the forms and limits of both, and which dates the site takes runs
// for.
//
//   POST /api/daily          {"player": key, "name": name, "run": replay document}
//   POST /api/daily/board    {"date": "YYYY-MM-DD", "player": key (optional)}
//   GET  /api/daily/board?date=YYYY-MM-DD
//   GET  /api/daily/run/ID   the replay document of a run on a board
//
// Both POSTs and the GET answer a BoardReply: {"date", "shots" (a run sent
// only: the count the site found by playing it again), "runs": the first
// BOARD_SIZE runs of the date, "you": the asking key's own run or null}.
//
// The site trusts nothing a run says about itself: it plays the shots from
// the date's table and ranks the run by the count it finds. Runs rank by
// fewest shots, then by which the site took first. A key has one run per
// date, its best: a later run replaces it only with fewer shots; the name
// sent last is the one shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/replay.h"
#include "proto/sync.h"

namespace caromi::proto {

// ---- Limits -----------------------------------------------------------------

// Runs a board shows, best first.
inline constexpr std::size_t BOARD_SIZE = 50;
// A count on a board: at most every shot of a run and a penalty for each.
inline constexpr int MAX_BOARD_SHOTS = 2 * static_cast<int>(MAX_REPLAY_SHOTS);
// Characters of a player's name, the one a player chooses once and that
// opponents and boards show.
inline constexpr std::size_t MIN_PLAYER_NAME = 2;
inline constexpr std::size_t MAX_PLAYER_NAME = 16;
// Bytes of the largest run a player may send: a replay document at its
// limit and the members around it.
inline constexpr std::size_t MAX_RUN_REQUEST_BYTES = MAX_REPLAY_BYTES + 1024;
static_assert(MAX_RUN_REQUEST_BYTES <= MAX_REQUEST_BYTES,
              "the site's default body limit must take the largest run");
// Dates a run is taken for: the UTC date and the days either side of it, so
// that a player anywhere on Earth can send the run of the day it is there.
inline constexpr int RUN_DAYS_BEHIND = 1;
inline constexpr int RUN_DAYS_AHEAD = 1;

// ---- Forms ------------------------------------------------------------------

// A player's name: MIN_PLAYER_NAME to MAX_PLAYER_NAME characters of A-Z,
// a-z, 0-9 and space, neither starting nor ending with a space, and no two
// spaces in a row. The one rule for names wherever a player is shown.
bool isPlayerName(std::string_view name);
// The rule in words, for a player who typed something else.
inline constexpr const char* PLAYER_NAME_RULE = "2 to 16 letters, digits and spaces";
static_assert(MIN_PLAYER_NAME == 2 && MAX_PLAYER_NAME == 16, "PLAYER_NAME_RULE tells the bounds");

// The date `days` after `date` (isDateKey; negative goes back).
std::string addDays(std::string_view date, int days);

// Whether a run of `day` is taken when the UTC date is `today`.
bool takesRunOf(std::string_view day, std::string_view today);

// ---- Records ----------------------------------------------------------------

// The body of POST /api/daily.
struct RunRequest {
  std::string player;  // isPlayerKey
  std::string name;    // isPlayerName
  Replay run;          // a "daily" document within the replay's limits
};

// The body of POST /api/daily/board.
struct BoardRequest {
  std::string date;    // isDateKey
  std::string player;  // isPlayerKey, or "" for the board alone
};

// One run on a board.
struct BoardRun {
  int rank = 0;         // 1 for the best
  std::string name;     // isPlayerName
  int shots = 0;        // what the site counted
  std::int64_t id = 0;  // GET /api/daily/run/ID gives its shots
  bool operator==(const BoardRun&) const = default;
};

struct BoardReply {
  std::string date;
  std::optional<int> shots;     // the count found for the run sent (POST /api/daily)
  std::vector<BoardRun> runs;   // at most BOARD_SIZE, by rank
  std::optional<BoardRun> you;  // the asking key's run, if it has one that day
  bool operator==(const BoardReply&) const = default;
};

// ---- JSON -------------------------------------------------------------------

nlohmann::ordered_json runRequestJson(const RunRequest& request);
// Every member checked against its form; the run read by readReplay and of
// the "daily" mode.
std::variant<RunRequest, BadInput> readRunRequest(std::string_view body);

nlohmann::ordered_json boardRequestJson(const BoardRequest& request);
std::variant<BoardRequest, BadInput> readBoardRequest(std::string_view body);

nlohmann::ordered_json boardReplyJson(const BoardReply& reply);
// Checked as the site writes it: names of their form, ranks from 1 in order,
// at most BOARD_SIZE runs.
std::variant<BoardReply, BadInput> readBoardReply(std::string_view body);

}  // namespace caromi::proto
