// An online match at the game's table: what the online part (the shared
// layer's, meta/online_part.h) asks of the match controller. The part keeps
// the seat, the site and the match's events; the controller keeps the table
// and plays every shot on it, the opponent's as they arrive and its own as
// the player strikes them (which it sends through SharedLayer::onlineShot).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/game.h"
#include "core/replay.h"

namespace caromi {

// The quick messages a seat may send, by index (the site's own list).
inline constexpr std::array<std::string_view, 6> ONLINE_MESSAGES = {
    "Nice shot!", "Good game", "Oops!", "Thanks", "Your turn", "Well played"};

// A game of an online match starting: the rack's seed, both seats' names
// and ratings, the seat to break and the seat at this table.
struct OnlineStart {
  std::uint32_t seed = 0;
  std::array<std::string, 2> names{};
  std::array<double, 2> ratings{};
  int breaker = 0;
  int seat = 0;
};

// How a game of an online match ended, as the site counted it.
struct OnlineOutcome {
  int winner = -1;
  std::string reason;
  double ratingBefore = 0, ratingAfter = 0;  // this seat's
  int points = 0;                            // season points for this seat
  bool rematch = true;                       // a rematch may be offered (no one left the match)
};

class OnlineTable {
 public:
  virtual ~OnlineTable() = default;
  // A new game at the table (this closes any screen).
  virtual void startOnline(const OnlineStart& start) = 0;
  // The table's game while an online game is at it, else none.
  virtual Game* onlineGame() = 0;
  // The table is at rest: the next event may be played.
  virtual bool onlineAtRest() const = 0;
  // The opponent's shot, played out on the table.
  virtual void playRemote(const Shot& shot) = 0;
  // The table was set to the site's state (a mismatch, a clock, a resume).
  virtual void tableTaken() = 0;
  // The opponent's aim and power while it aims.
  virtual void opponentAim(double angle, double power) = 0;
  // The game ended on the site; the results follow.
  virtual void onlineOver(const OnlineOutcome& outcome) = 0;
  // The match is gone (left, lost): back to the menu with `why`.
  virtual void onlineGone(const std::string& why) = 0;
  // A message for the player at the table.
  virtual void onlineToast(const std::string& text) = 0;
  // The player muted the opponent's messages.
  virtual bool onlineMuted() const = 0;
};

}  // namespace caromi
