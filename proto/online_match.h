// One online game as both the site and the game play it: the contract's
// table state joined to core's Game. Who shoots, whether a shot may be
// played (out of turn or over: 409; an impossible value or placement: 400),
// the shot played with core's simulation and rules, the state and its hash,
// and the ways a game ends other than by the 8-ball. Pure and
// deterministic: the clock is the caller's (the site's), as is the store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/replay.h"
#include "proto/online.h"

namespace caromi::proto {

// HTTP statuses a refused shot answers; a refused shot changes nothing.
inline constexpr int SHOT_NOT_NOW = 409;
inline constexpr int SHOT_IMPOSSIBLE = 400;

// End-of-game reasons besides the rules' own, after the loser's name.
namespace online_text {
inline constexpr std::string_view LEFT = " left the game";
inline constexpr std::string_view OUT_OF_TIME = " ran out of time three times";
inline constexpr std::string_view GONE = " lost the connection";
}  // namespace online_text

TableState tableOf(const Game& game);
// Puts `state` on `game` (an eight-ball game of two): every ball, the turn,
// groups, counts and flags. False, and nothing changed, for a state no game
// could be in (a number out of range).
bool applyTable(Game& game, const TableState& state);

struct ShotCheck {
  int status = 0;   // 0: the shot may be played; else SHOT_NOT_NOW or SHOT_IMPOSSIBLE
  std::string why;  // for a refusal
};

class OnlineGame {
 public:
  // A new game: the rack of `seed`, seat 0 and 1 named `names`, `breaker`
  // to break (0 or 1).
  OnlineGame(std::uint32_t seed, const std::array<std::string, 2>& names, int breaker);

  const Game& game() const { return game_; }
  // The seat to shoot, -1 once the game is over.
  int toShoot() const { return game_.over ? -1 : game_.turn; }
  bool over() const { return game_.over; }

  ShotCheck check(int seat, const OnlineShot& shot) const;
  // Plays a shot that passed `check` to rest and settles it; the shooter's
  // run of clocks run out ends.
  SettleResult shoot(int seat, const OnlineShot& shot);
  // The shooter's clock ran out: the turn passes with ball in hand anywhere
  // (from the kitchen before the break). The SHOT_CLOCK_MISSES_TO_LOSE'th in
  // a row loses the game. Nothing when the game is over.
  void clockRanOut();
  // `seat` loses at once (left, or gone for SEAT_HOLD_SECONDS), with the
  // reason its name and `why`.
  void forfeit(int seat, std::string_view why);
  int missesInARow(int seat) const { return misses_[static_cast<std::size_t>(seat)]; }
  // Puts back a game kept elsewhere: its state (as take) and both seats'
  // runs of clocks run out. False, and nothing changed, for a state out of
  // range.
  bool restore(const TableState& state, std::array<int, 2> misses) {
    if (!take(state)) return false;
    misses_ = misses;
    return true;
  }

  TableState state() const { return tableOf(game_); }
  std::string hash() const { return stateHash(game_); }
  // Takes the site's state in place of this one (a client that found
  // another hash). False for a state out of range.
  bool take(const TableState& state) { return applyTable(game_, state); }

 private:
  Game game_;
  std::array<int, 2> misses_{0, 0};
};

// The shot as core takes it.
Shot coreShot(const OnlineShot& shot);

}  // namespace caromi::proto
