// Matches against people through the game site, written once for the game,
// the site and the lab: the requests, the replies, the events, their forms,
// every limit, and the table state the site sends after each shot.
//
//   POST /api/online/invite  {"player", "name"}          → SeatReply (with "code")
//   POST /api/online/join    {"player", "name", "code"}  → SeatReply
//   POST /api/online/quick   {"player", "name"}          → SeatReply
//   POST /api/online/shot    {"match", "shot"}           → EventsReply (the shot's event)
//   POST /api/online/aim     {"match", "angle", "power"} → 204
//   POST /api/online/say     {"match", "message"}        → 204
//   POST /api/online/leave   {"match"}                   → 204
//   POST /api/online/rematch {"match"}                   → 204
//   GET  /api/online/events?match=ID&after=N             → EventsReply
//
// The player key travels only to enter a match (invite, join, quick); every
// other request names its seat by the seat token of the SeatReply, in the
// SEAT_HEADER header. A key entering a match it already holds a seat in gets
// that seat back (same token): a client that lost its token takes it again.
//
// Events of a match are numbered from 1 in the order the site made them; a
// client asks for those after the last it has, and the request waits up to
// LONG_POLL_SECONDS for one. Every shot's event carries the state after it
// and its hash (core's stateHash): a client that finds another hash takes
// the state as sent.
//
// Errors answer {"error": text}: 400 a body or value out of form or range
// (a shot's angle, power, spin or placement), 403 a seat token that is not
// this match's, 404 no such match or code, 409 not now (out of turn, the game
// over, the match full), 410 the match or code expired, 429 over a rate, 503
// busy. A refused request changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/sync.h"

namespace caromi::proto {

// ---- Limits and times ---------------------------------------------------------

// A shooter's time for one shot; when it runs out the turn passes with ball
// in hand, and SHOT_CLOCK_MISSES_TO_LOSE in a row by one seat lose the game.
inline constexpr int SHOT_CLOCK_SECONDS = 45;
inline constexpr int SHOT_CLOCK_MISSES_TO_LOSE = 3;
// A seat without a request for this long loses the game.
inline constexpr int SEAT_HOLD_SECONDS = 90;
// An invite's code is good for this long; a match nobody joins then goes.
inline constexpr int INVITE_SECONDS = 600;
// The longest an events request waits for an event.
inline constexpr int LONG_POLL_SECONDS = 25;
// Quick match pairs within QUICK_START_RATING_RANGE rating points at first,
// widening to any rating after QUICK_WIDEN_SECONDS of waiting.
inline constexpr int QUICK_WIDEN_SECONDS = 20;
inline constexpr double QUICK_START_RATING_RANGE = 200;
// A finished match (or one nobody plays) is forgotten after this long.
inline constexpr int MATCH_KEEP_SECONDS = 3600;
// How often a client sends its aim while it moves (at least), and the most a
// seat may send (more are dropped, not answered with an error).
inline constexpr int AIM_UPDATES_PER_SECOND = 5;
inline constexpr int MAX_AIM_UPDATES_PER_SECOND = 20;
// Events one reply carries at most (a client further behind asks again).
inline constexpr std::size_t MAX_EVENTS_PER_REPLY = 64;
// Bytes of the largest body of an online request.
inline constexpr std::size_t MAX_ONLINE_REQUEST_BYTES = 4096;
// Bytes of the largest events reply a client reads: MAX_EVENTS_PER_REPLY
// shot events of about 2 KB, with room to spare.
inline constexpr std::size_t MAX_EVENTS_REPLY_BYTES = 256 * 1024;
// Players the ratings' board shows (GET /api/online/board), and the bytes of
// its largest reply.
inline constexpr std::size_t RATING_BOARD_SIZE = 100;
inline constexpr std::size_t MAX_RATING_BOARD_BYTES = 64 * 1024;
// Season points for a finished online game.
inline constexpr int SEASON_POINTS_WIN = 8;
inline constexpr int SEASON_POINTS_LOSS = 3;
// A display name: 2 to 16 letters, digits and spaces (isPlayerName).
// The header that carries a seat's token.
inline constexpr std::string_view SEAT_HEADER = "X-Caromi-Seat";

// The only messages a seat may send, by index.
inline constexpr std::array<std::string_view, 6> QUICK_MESSAGES = {
    "Nice shot!", "Good game", "Oops!", "Thanks", "Your turn", "Well played"};

// ---- Forms ------------------------------------------------------------------------

// An invite code: three and three characters of CODE_ALPHABET around a "-",
// as "K7P-2QX". The alphabet leaves out 0, 1, I, L, O and U, which people
// misread; a code is read in capitals (lower case is taken too).
inline constexpr std::string_view CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t CODE_CHARS = 7;
bool isInviteCode(std::string_view code);
// The code in its stored form (capitals), or "" when it is not a code.
std::string normalCode(std::string_view code);
// The code for 30 bits of a secure random number (only the low 30 count).
std::string inviteCode(std::uint32_t random);

// A match id: "m" and 16 lower-case hexadecimal digits.
bool isMatchId(std::string_view id);
// A seat token: "st_" and 32 lower-case hexadecimal digits (128 random bits).
bool isSeatToken(std::string_view token);

// ---- The table as the site sends it -----------------------------------------------

// Everything of a game the next shot and the rules depend on, exactly: the
// coordinates are the simulation's own numbers (JSON keeps every bit of a
// double). Members as named; "balls" as [x, y, on] for balls 0-15.
struct TableState {
  struct Spot {
    double x = 0, y = 0;
    bool on = true;
    bool operator==(const Spot&) const = default;
  };
  std::array<Spot, 16> balls{};
  int turn = 0;  // the seat to shoot
  bool open = true;
  bool broke = false;
  bool hand = true;
  bool kitchen = true;
  bool over = false;
  int winner = -1;
  std::string reason;
  std::array<int, 2> groups{0, 0};  // 0 none, 1 solids, 2 stripes
  std::array<int, 2> shots{0, 0};
  std::array<int, 2> pots{0, 0};
  int breaker = 0;
  int fouls = 0;
  bool operator==(const TableState&) const = default;
};

nlohmann::ordered_json tableJson(const TableState& state);
std::optional<TableState> readTable(const nlohmann::json& doc);

// ---- Records ------------------------------------------------------------------------

// One shot as a seat strikes it.
struct OnlineShot {
  double angle = 0;                            // radians, finite
  double power = 0;                            // 0 to 1
  double spin = 0;                             // -1 to 1
  std::optional<std::array<double, 2>> place;  // the cue ball's spot, ball in hand only
  bool operator==(const OnlineShot&) const = default;
};

// The body of invite, join and quick.
struct EnterRequest {
  std::string player;  // isPlayerKey
  std::string name;    // isPlayerName
  std::string code;    // join only: isInviteCode
};

// The body of shot, aim, say, leave and rematch: the match and what the
// route takes.
struct SeatRequest {
  std::string match;  // isMatchId
  std::optional<OnlineShot> shot;
  std::optional<double> angle, power;  // aim
  std::optional<int> message;          // say: an index of QUICK_MESSAGES
};

struct SeatReply {
  std::string match;
  int seat = 0;       // 0 (opened the match) or 1
  std::string token;  // isSeatToken
  std::string code;   // the invite's code (invite only), else ""
  bool operator==(const SeatReply&) const = default;
};

// What happened in a match, as the events tell it.
enum class EventKind {
  start,    // both seats taken: a game starts (seed, breaker, names, ratings)
  shot,     // a seat shot: the shot, what the rules found, the state and hash
  clock,    // a seat's shot clock ran out: the state and hash after
  aim,      // a seat's aim and power while it aims
  say,      // a seat sent one of QUICK_MESSAGES
  over,     // the game ended: winner, reason, ratings before and after
  rematch,  // a seat offers (or accepts) a rematch
  left,     // a seat left (the game, if it ran, is over for it)
};
std::string_view eventKindName(EventKind kind);

struct Event {
  std::int64_t n = 0;  // from 1, in order
  EventKind kind = EventKind::start;
  int seat = -1;  // the seat it is about, -1 for none
  // start
  std::uint32_t seed = 0;
  std::array<std::string, 2> names{};
  std::array<double, 2> ratings{};
  int game = 0;  // the game's number in the match, from 1
  // shot
  std::optional<OnlineShot> shot;
  std::string foul;
  // shot, clock, start
  std::optional<TableState> state;
  std::string hash;
  // aim
  double angle = 0, power = 0;
  // say
  int message = 0;
  // over
  int winner = -1;
  std::string reason;
  std::array<double, 2> before{}, after{};  // ratings
  std::array<int, 2> points{};              // season points
};

struct EventsReply {
  std::vector<Event> events;  // after the number asked for, in order
  std::int64_t last = 0;      // the match's last event number
  int turn = -1;              // the seat to shoot now, -1 when none is
};

// ---- JSON ---------------------------------------------------------------------------

nlohmann::ordered_json enterJson(const EnterRequest& request);
// `join`: the code is required and read.
std::variant<EnterRequest, BadInput> readEnter(std::string_view body, bool join);

nlohmann::ordered_json seatRequestJson(const SeatRequest& request);
std::variant<SeatRequest, BadInput> readSeatRequest(std::string_view body);

nlohmann::ordered_json seatReplyJson(const SeatReply& reply);
std::variant<SeatReply, BadInput> readSeatReply(std::string_view body);

nlohmann::ordered_json shotJson(const OnlineShot& shot);
nlohmann::ordered_json eventJson(const Event& event);
std::optional<Event> readEvent(const nlohmann::json& doc);

nlohmann::ordered_json eventsJson(const EventsReply& reply);
std::variant<EventsReply, BadInput> readEvents(std::string_view body);

// ---- The ratings' board -----------------------------------------------------------------

// One player of the board: the rank from 1, the name (isPlayerName), the
// rating rounded to a whole number, the games played.
struct RatedPlayer {
  int rank = 0;
  std::string name;
  long rating = 0;
  int games = 0;
  bool operator==(const RatedPlayer&) const = default;
};
struct RatingBoard {
  std::vector<RatedPlayer> players;  // best first, at most RATING_BOARD_SIZE
};
nlohmann::ordered_json ratingBoardJson(const RatingBoard& board);
std::variant<RatingBoard, BadInput> readRatingBoard(std::string_view body);

}  // namespace caromi::proto
