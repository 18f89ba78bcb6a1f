// The match-level rules both online halls (site/online_hall.h, in memory,
// and site/online_shared.h, through PostgreSQL) play by, over plain values:
// which call a request goes to, a seat's reply, starting a game and its
// `start` event, the `shot`, `clock` and `over` events with the ratings and
// season points, what an aim, a message, a leave and a rematch do, and the
// events reply with its cap. Times are the hall's clock's (since its
// epoch), passed in. Each hall keeps only its storage, locking, polls and
// transactions: it appends the events these return, in the order returned,
// under its match's lock (or in its match's transaction).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/glicko2.h"
#include "proto/online.h"
#include "proto/online_match.h"
#include "site/http.h"

namespace caromi::site {

// Events one match keeps: its games' shots and messages (an aim replaces
// the seat's last one); beyond it the match takes no more rematches.
inline constexpr std::size_t MAX_MATCH_EVENTS = 8192;
// The least time between two messages of one seat.
inline constexpr std::chrono::milliseconds SAY_INTERVAL{1000};

}  // namespace caromi::site

namespace caromi::site::online_rules {

// A time on the hall's clock, since its epoch.
using Time = std::chrono::nanoseconds;

// ---- Requests ---------------------------------------------------------------------

// Sends `req` to the hall's call for its route (the path after the prefix):
// `events` (GET), `enter` (invite, join, quick) or `seat` (shot, aim, say,
// leave, rematch); any other request, or a body too long, is answered here.
using RouteCall = std::function<void(const std::string& route)>;
void dispatch(const Request& req, Reply& reply, const RouteCall& events, const RouteCall& enter,
              const RouteCall& seat);

// What a poll asks for: ?match=ID&after=N.
struct EventsAsk {
  std::string match;
  std::int64_t after = 0;
};
// The ask, or the 400 it is answered.
std::variant<EventsAsk, Response> readEventsAsk(const Request& req);

// The seat of `seats` (an array of two optional seats with a `keyHash` and
// a `token`) that `keyHash` holds, or whose token is `token`; -1 for none.
template <class Seats>
int seatHeldBy(const Seats& seats, const std::string& keyHash) {
  for (int i = 0; i < 2; ++i)
    if (seats[static_cast<std::size_t>(i)] &&
        seats[static_cast<std::size_t>(i)]->keyHash == keyHash)
      return i;
  return -1;
}
template <class Seats>
int seatOfToken(const Seats& seats, const std::string& token) {
  for (int i = 0; i < 2; ++i)
    if (seats[static_cast<std::size_t>(i)] && !token.empty() &&
        seats[static_cast<std::size_t>(i)]->token == token)
      return i;
  return -1;
}
// 403: the token holds no seat of the match.
Response notThisMatch();

// The reply to a key seated (or seated again) in a match.
Response seatReply(const std::string& match, int seat, const std::string& token,
                   const std::string& code);

// ---- Games ------------------------------------------------------------------------

bool playing(const std::optional<proto::OnlineGame>& game);
// The seat to shoot now; -1 before the first game, once it is over, and
// while a shot is played.
int turnOf(const std::optional<proto::OnlineGame>& game, bool inFlight);

// The match's next game (its number `gameNo` goes on by one), racked with a
// fresh seed for `names` with `breaker` to break; its `start` event carries
// each seat's rating as the game starts.
proto::Event startGame(std::optional<proto::OnlineGame>& game, int& gameNo, int breaker,
                       const std::array<std::string, 2>& names,
                       const std::array<double, 2>& ratings);

// A shot played on `game` (already in place) by `seat`.
proto::Event shotEvent(const proto::OnlineGame& game, int seat, const proto::OnlineShot& shot,
                       const SettleResult& result);
// The shot clock ran out on the seat to shoot.
proto::Event runClockOut(proto::OnlineGame& game);

// The end of a game over: its `over` event (the winner, the reason, the
// ratings before and after, the season points) and the seats' new ratings
// (Glicko-2 from `before`); none while the game goes on.
struct GameEnd {
  proto::Event over;
  std::array<proto::Rating, 2> after{};
};
std::optional<GameEnd> endOf(const std::optional<proto::OnlineGame>& game,
                             const std::array<proto::Rating, 2>& before);

// ---- A seat's requests ------------------------------------------------------------

// An aim by `seat` at `now`: 400 without angle and power; its `aim` event
// when the seat is to shoot, no shot is played, and its last aim kept is at
// least the aim interval old (`lastAim` then moves to `now`); else none (the
// aim is answered 204 and dropped). The hall keeps only a seat's latest aim.
std::variant<std::optional<proto::Event>, Response> aim(
    const proto::SeatRequest& r, const std::optional<proto::OnlineGame>& game, bool inFlight,
    int seat, Time now, Time& lastAim);

// A message by `seat` at `now` in a match keeping `kept` events: 400 without
// one, 429 within SAY_INTERVAL of the seat's last, 409 once the match keeps
// MAX_MATCH_EVENTS; else its `say` event (`lastSay` moves to `now`).
std::variant<proto::Event, Response> say(const proto::SeatRequest& r, std::size_t kept, int seat,
                                         Time now, Time& lastSay);

// `seat` leaves: 409 while a shot is played; else a game being played is
// forfeited (true: the hall appends its end first), and the `left` event
// follows.
std::variant<bool, Response> leave(std::optional<proto::OnlineGame>& game, bool inFlight, int seat);
proto::Event leftEvent(int seat);

// Why a rematch is refused: before a game is over (or with one seat), once a
// seat has left, or once the match keeps MAX_MATCH_EVENTS; none when it may
// be offered.
std::optional<Response> rematchRefused(const std::optional<proto::OnlineGame>& game, bool joined,
                                       bool left, std::size_t kept);
// `seat` offers a rematch (`mine` its flag, `theirs` the other seat's): the
// `rematch` event the first time (none when it offered already); once both
// have offered, the break passes to the other seat (`breaker`) and the hall
// starts the next game after the event.
struct Rematch {
  std::optional<proto::Event> offered;
  bool starts = false;
};
Rematch offerRematch(int seat, bool& mine, bool theirs, int& breaker);

// ---- Events -----------------------------------------------------------------------

// The events of `log` (in order) after number `after`, MAX_EVENTS_PER_REPLY
// at most, with the match's last number and the turn.
Response eventsReply(std::int64_t last, int turn, const std::vector<proto::Event>& log,
                     std::int64_t after);

}  // namespace caromi::site::online_rules
