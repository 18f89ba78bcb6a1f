/*
 * Turns a seat's request, or a change in its match, into an event, a refusal or nothing, working
 * only on the values passed in. A caller's game, counters, flags and time marks change only once
 * the checks have passed, so a refused request leaves them as they were. Check and change are
 * separate steps, so one match's calls must not overlap. The events returned carry no number `n`;
 * the caller must set it, rising through the log, because eventsReply searches by it. After a
 * shot, a clock-out or a forfeit, endOf tells whether the game ended and what that does to the
 * ratings.
 */
#include "site/online_rules.h"

#include <sodium.h>

#include <algorithm>

#include "site/online_forms.h"

namespace caromi::site::online_rules {

using proto::Event;
using proto::EventKind;
using namespace online_forms;

// ---- Requests ---------------------------------------------------------------------

void dispatch(const Request& req, Reply& reply, const RouteCall& events, const RouteCall& enter,
              const RouteCall& seat) {
  // The prefix is cut off by length alone, so the path must have been matched before: substr
  // throws std::out_of_range on a path shorter than PREFIX.
  const std::string route = req.path.substr(PREFIX.size());
  if (req.method == "GET" && route == "events") return events(route);
  if (req.method != "POST") return reply(refused(404, "not found"));
  if (req.body.size() > proto::MAX_ONLINE_REQUEST_BYTES)
    return reply(refused(413, "an online request is at most " +
                                  std::to_string(proto::MAX_ONLINE_REQUEST_BYTES) + " bytes"));
  if (route == "invite" || route == "join" || route == "quick") return enter(route);
  if (route == "shot" || route == "aim" || route == "say" || route == "leave" || route == "rematch")
    return seat(route);
  reply(refused(404, "not found"));
}

std::variant<EventsAsk, Response> readEventsAsk(const Request& req) {
  const std::optional<std::string> id = req.param("match");
  const std::optional<std::int64_t> after = countOf(req.param("after"));
  // Only the form of the ask is checked; a well-formed id of no match passes and is left to the
  // caller.
  if (!id || !proto::isMatchId(*id) || !after)
    return refused(400, "ask for events as ?match=ID&after=N");
  return EventsAsk{.match = *id, .after = *after};
}

Response notThisMatch() {
  return refused(403, "this seat token is not this match's");
}

Response seatReply(const std::string& match, int seat, const std::string& token,
                   const std::string& code) {
  const proto::SeatReply out{.match = match, .seat = seat, .token = token, .code = code};
  return jsonReply(proto::seatReplyJson(out));
}

// ---- Games ------------------------------------------------------------------------

bool playing(const std::optional<proto::OnlineGame>& game) {
  // False for a missing game as well as a finished one; where the two differ, as in
  // rematchRefused, `game` is tested too.
  return game && !game->over();
}

int turnOf(const std::optional<proto::OnlineGame>& game, bool inFlight) {
  if (!game || inFlight) return -1;
  return game->toShoot();
}

Event startGame(std::optional<proto::OnlineGame>& game, int& gameNo, int breaker,
                const std::array<std::string, 2>& names, const std::array<double, 2>& ratings) {
  ++gameNo;
  std::uint32_t seed = 0;
  randombytes_buf(&seed, sizeof seed);
  // emplace destroys the game before it, so its end must have been taken with endOf by now.
  game.emplace(seed, names, breaker);
  Event e;
  e.kind = EventKind::start;
  e.seed = seed;
  e.names = names;
  e.game = gameNo;
  e.ratings = ratings;
  e.state = game->state();
  e.hash = game->hash();
  return e;
}

Event shotEvent(const proto::OnlineGame& game, int seat, const proto::OnlineShot& shot,
                const SettleResult& result) {
  Event e;
  e.kind = EventKind::shot;
  e.seat = seat;
  e.shot = shot;
  e.foul = result.foul;
  e.state = game.state();
  e.hash = game.hash();
  return e;
}

Event runClockOut(proto::OnlineGame& game) {
  Event e;
  e.kind = EventKind::clock;
  // The seat is read before clockRanOut, which can change who is to shoot; the state and hash are
  // read after it.
  e.seat = game.toShoot();
  game.clockRanOut();
  e.state = game.state();
  e.hash = game.hash();
  return e;
}

std::optional<GameEnd> endOf(const std::optional<proto::OnlineGame>& game,
                             const std::array<proto::Rating, 2>& before) {
  if (!game || !game->over()) return std::nullopt;
  const Game& g = game->game();
  GameEnd end;
  end.over.kind = EventKind::over;
  end.over.winner = g.winner;
  end.over.reason = g.reason;
  // Both seats are rated from `before`, so seat 1 meets seat 0's old rating, not its new one. With
  // winner 1, seat 0 scores 0 and seat 1 scores 1. Nothing is stored here: a second call gives the
  // same end again, so the caller must apply it once.
  for (std::size_t i = 0; i < 2; ++i) {
    const bool won = static_cast<int>(i) == g.winner;
    end.after[i] = proto::afterGame(before[i], before[1 - i], won ? 1 : 0);
    end.over.before[i] = before[i].rating;
    end.over.after[i] = end.after[i].rating;
    end.over.points[i] = won ? proto::SEASON_POINTS_WIN : proto::SEASON_POINTS_LOSS;
  }
  return end;
}

// ---- A seat's requests ------------------------------------------------------------

std::variant<std::optional<Event>, Response> aim(const proto::SeatRequest& r,
                                                 const std::optional<proto::OnlineGame>& game,
                                                 bool inFlight, int seat, Time now, Time& lastAim) {
  if (!r.angle || !r.power) return refused(400, "an aim needs `angle` and `power`");
  // Whole milliseconds, rounded down: 30 updates a second would give 33 ms.
  const auto interval = std::chrono::milliseconds(1000 / proto::MAX_AIM_UPDATES_PER_SECOND);
  // playing comes first because it guards the dereference of `game`. A dropped aim leaves
  // `lastAim` alone: with a 100 ms interval and one kept at 1000, an aim at 1060 is dropped and
  // one at 1120 is kept.
  if (!playing(game) || inFlight || game->toShoot() != seat || now - lastAim < interval)
    return std::optional<Event>();
  lastAim = now;
  Event e;
  e.kind = EventKind::aim;
  e.seat = seat;
  e.angle = *r.angle;
  e.power = *r.power;
  return std::optional<Event>(std::move(e));
}

std::variant<Event, Response> say(const proto::SeatRequest& r, std::size_t kept, int seat, Time now,
                                  Time& lastSay) {
  if (!r.message) return refused(400, "a message request needs `message`");
  if (now - lastSay < SAY_INTERVAL) return refused(STATUS_TOO_MANY, "one message a second at most");
  if (kept >= MAX_MATCH_EVENTS) return refused(409, "this match takes no more messages");
  lastSay = now;
  Event e;
  e.kind = EventKind::say;
  e.seat = seat;
  e.message = *r.message;
  return e;
}

std::variant<bool, Response> leave(std::optional<proto::OnlineGame>& game, bool inFlight,
                                   int seat) {
  // The shot runs on a copy that later replaces the game, so a forfeit made meanwhile would be
  // lost.
  if (inFlight) return refused(409, "a shot is being played");
  if (!playing(game)) return false;
  game->forfeit(seat, proto::online_text::LEFT);
  return true;
}

Event leftEvent(int seat) {
  Event e;
  e.kind = EventKind::left;
  e.seat = seat;
  return e;
}

std::optional<Response> rematchRefused(const std::optional<proto::OnlineGame>& game, bool joined,
                                       bool left, std::size_t kept) {
  if (!game || playing(game) || !joined)
    return refused(409, "a rematch is offered once a game is over");
  if (left) return refused(409, "a player has left this match");
  if (kept >= MAX_MATCH_EVENTS) return refused(409, "this match takes no more games");
  return std::nullopt;
}

Rematch offerRematch(int seat, bool& mine, bool theirs, int& breaker) {
  Rematch out;
  // A repeated offer stops here, so it cannot flip `breaker` again. From breaker 0, the first
  // seat's offer leaves it at 0; the other's finds `theirs` set and makes it 1. Neither flag is
  // cleared here, and both must be before the next rematch can be offered.
  if (mine) return out;
  mine = true;
  out.offered.emplace();
  out.offered->kind = EventKind::rematch;
  out.offered->seat = seat;
  out.starts = theirs;
  if (out.starts) breaker = 1 - breaker;
  return out;
}

// ---- Events -----------------------------------------------------------------------

Response eventsReply(std::int64_t last, int turn, const std::vector<Event>& log,
                     std::int64_t after) {
  proto::EventsReply out;
  out.last = last;
  out.turn = turn;
  // Finds the first event numbered above `after`, gaps allowed: in a log of 3, 4, 7, after 4 gives
  // 7. An `after` at or past the end gives no events. When the cap cuts the list, its final event
  // falls short of `last`.
  auto from = std::upper_bound(log.begin(), log.end(), after,
                               [](std::int64_t n, const Event& e) { return n < e.n; });
  for (; from != log.end() && out.events.size() < proto::MAX_EVENTS_PER_REPLY; ++from)
    out.events.push_back(*from);
  return jsonReply(proto::eventsJson(out));
}

}  // namespace caromi::site::online_rules
