/*
 * Writes and reads the JSON of online matches: requests to enter and to act, seat replies, events
 * with their table, and the ratings' board. Small helpers fetch one member each and give nothing
 * when it is missing, of the wrong type or out of range; the larger readers gather these results
 * and refuse the whole document when a required one is empty. Readers of a body parse it under a
 * byte limit and answer BadInput with a reason, while readTable and readEvent take JSON already
 * parsed and just give nothing. The writers check nothing, so a record filled in wrongly is
 * refused only when it is read.
 */
#include "proto/online.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "proto/board.h"

namespace caromi::proto {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::size_t MATCH_HEX_DIGITS = 16;
constexpr std::size_t TOKEN_HEX_DIGITS = 32;
constexpr std::string_view TOKEN_PREFIX = "st_";
// Both the count of characters before the dash and the dash's own index: 3 in "K7P-2QX".
constexpr std::size_t CODE_HALF = 3;
// readTable fills TableState's balls up to this count, so that array must hold as many.
constexpr int BALLS = 16;
constexpr int MAX_COUNT = 100000;        // shots, pots and fouls of one game, far above any
constexpr long long MAX_RATING = 10000;  // a board's rating, far above any Glicko-2 gives

// readEvent looks a kind's name up in this list, so a kind left out of it could be written but not
// read back.
constexpr std::array<EventKind, 8> KINDS = {EventKind::start,   EventKind::shot, EventKind::clock,
                                            EventKind::aim,     EventKind::say,  EventKind::over,
                                            EventKind::rematch, EventKind::left};

// Capitals are refused, so an id or token has one spelling only. Empty text passes, which is why
// callers test the length first.
bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> textOf(const json& doc, const char* name,
                                  bool (*valid)(std::string_view)) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string() || !valid(it->get_ref<const std::string&>()))
    return std::nullopt;
  return it->get<std::string>();
}

// Whole numbers are taken as well, so a power may arrive as 1 or as 0.5.
std::optional<double> numberOf(const json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Takes JSON integers only: 3 passes, 3.0 does not. The range is tested as long long, so a caller
// whose bounds fit an int may cast the result without losing anything.
std::optional<long long> wholeOf(const json& doc, const char* name, long long low, long long high) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  const long long v = it->get<long long>();
  if (v < low || v > high) return std::nullopt;
  return v;
}

// Only true and false count; 0 and 1 are refused.
std::optional<bool> flagOf(const json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Reads exactly two whole numbers, each from 0 to `high`.
std::optional<std::array<int, 2>> pairOf(const json& doc, const char* name, int high) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_array() || it->size() != 2) return std::nullopt;
  std::array<int, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const json& v = (*it)[i];
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > high)
      return std::nullopt;
    out[i] = v.get<int>();
  }
  return out;
}

// Unlike pairOf it takes fractions and sets no range: any two finite numbers pass, negative ones
// too.
std::optional<std::array<double, 2>> ratingsOf(const json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_array() || it->size() != 2) return std::nullopt;
  std::array<double, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!(*it)[i].is_number() || !std::isfinite((*it)[i].get<double>())) return std::nullopt;
    out[i] = (*it)[i].get<double>();
  }
  return out;
}

// A shot's numbers must be finite; their ranges are the match's to judge
// (an impossible value is refused there, as the rules say why).
std::optional<OnlineShot> readShot(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  OnlineShot s;
  const auto angle = numberOf(doc, "angle");
  const auto power = numberOf(doc, "power");
  const auto spin = numberOf(doc, "spin");
  if (!angle || !power || !spin) return std::nullopt;
  s.angle = *angle;
  s.power = *power;
  s.spin = *spin;
  // Absent and null both leave `place` unset. Anything else must be two finite numbers, so a
  // malformed place refuses the shot instead of being dropped from it.
  if (const auto p = doc.find("place"); p != doc.end() && !p->is_null()) {
    if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() || !(*p)[1].is_number())
      return std::nullopt;
    const double x = (*p)[0].get<double>(), y = (*p)[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    s.place = std::array<double, 2>{x, y};
  }
  return s;
}

}  // namespace

// ---- Forms ----------------------------------------------------------------------------

std::string normalCode(std::string_view code) {
  // The length is tested before the dash is looked up, so the index stays inside the text.
  if (code.size() != CODE_CHARS || code[CODE_HALF] != '-') return "";
  std::string out(code);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == CODE_HALF) continue;
    char c = out[i];
    // Raised to capitals before the alphabet is searched, so "k7p-2qx" gives "K7P-2QX". A
    // character outside the alphabet refuses the code; none is swapped for a similar one.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (CODE_ALPHABET.find(c) == std::string_view::npos) return "";
    out[i] = c;
  }
  return out;
}

// Lower case passes too, so a true answer does not mean that the code is already in the form
// normalCode gives.
bool isInviteCode(std::string_view code) {
  return !normalCode(code).empty();
}

// Writes `random` in the alphabet's base, lowest digit first, so equal numbers give equal codes.
// With `random` = base + 1 the first two characters are the alphabet's second, and the rest are
// its first.
std::string inviteCode(std::uint32_t random) {
  std::string out;
  const auto base = static_cast<std::uint32_t>(CODE_ALPHABET.size());
  // One less than CODE_CHARS, because the dash is added on the side and uses up no digit.
  for (std::size_t i = 0; i < CODE_CHARS - 1; ++i) {
    if (i == CODE_HALF) out += '-';
    out += CODE_ALPHABET[random % base];
    random /= base;
  }
  return out;
}

// 17 characters in all: the "m" and 16 hex digits.
bool isMatchId(std::string_view id) {
  return id.size() == 1 + MATCH_HEX_DIGITS && id[0] == 'm' && isLowerHex(id.substr(1));
}

// 35 characters in all: the prefix's 3 and 32 hex digits. The length test comes first, so substr
// starts within the text.
bool isSeatToken(std::string_view token) {
  return token.size() == TOKEN_PREFIX.size() + TOKEN_HEX_DIGITS &&
         token.starts_with(TOKEN_PREFIX) && isLowerHex(token.substr(TOKEN_PREFIX.size()));
}

// ---- The table ---------------------------------------------------------------------------

ordered_json tableJson(const TableState& s) {
  // A ball is told by its place in the list, not by a member of its own, so the order must stay
  // that of TableState; readTable fills the array by the same index.
  ordered_json balls = ordered_json::array();
  for (const auto& b : s.balls)
    balls.push_back(ordered_json::array({b.x, b.y, b.on}));
  return {{"balls", std::move(balls)},
          {"turn", s.turn},
          {"open", s.open},
          {"broke", s.broke},
          {"hand", s.hand},
          {"kitchen", s.kitchen},
          {"over", s.over},
          {"winner", s.winner},
          {"reason", s.reason},
          {"groups", s.groups},
          {"shots", s.shots},
          {"pots", s.pots},
          {"breaker", s.breaker},
          {"fouls", s.fouls}};
}

std::optional<TableState> readTable(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  TableState s;
  const auto balls = doc.find("balls");
  // The exact count is required, so the loop below neither leaves a ball at its default nor runs
  // past the list.
  if (balls == doc.end() || !balls->is_array() || balls->size() != BALLS) return std::nullopt;
  for (std::size_t i = 0; i < BALLS; ++i) {
    const json& b = (*balls)[i];
    if (!b.is_array() || b.size() != 3 || !b[0].is_number() || !b[1].is_number() ||
        !b[2].is_boolean())
      return std::nullopt;
    s.balls[i] = {b[0].get<double>(), b[1].get<double>(), b[2].get<bool>()};
    // Only finiteness is tested; whether a ball lies on the table is not judged here.
    if (!std::isfinite(s.balls[i].x) || !std::isfinite(s.balls[i].y)) return std::nullopt;
  }
  const auto turn = wholeOf(doc, "turn", 0, 1);
  // -1 is taken besides the seats 0 and 1.
  const auto winner = wholeOf(doc, "winner", -1, 1);
  const auto breaker = wholeOf(doc, "breaker", 0, 1);
  const auto fouls = wholeOf(doc, "fouls", 0, MAX_COUNT);
  const auto open = flagOf(doc, "open"), broke = flagOf(doc, "broke"), hand = flagOf(doc, "hand"),
             kitchen = flagOf(doc, "kitchen"), over = flagOf(doc, "over");
  const auto groups = pairOf(doc, "groups", 2);
  const auto shots = pairOf(doc, "shots", MAX_COUNT);
  const auto pots = pairOf(doc, "pots", MAX_COUNT);
  const auto reason = doc.find("reason");
  // Every member is required, and one test covers them all. The reason is free text, so only its
  // length is held down: 16 + 32 = 48 bytes at most.
  if (!turn || !winner || !breaker || !fouls || !open || !broke || !hand || !kitchen || !over ||
      !groups || !shots || !pots || reason == doc.end() || !reason->is_string() ||
      reason->get_ref<const std::string&>().size() > MAX_PLAYER_NAME + 32)
    return std::nullopt;
  // The casts lose nothing, because wholeOf has already held each number to a range that fits an
  // int.
  s.turn = static_cast<int>(*turn);
  s.winner = static_cast<int>(*winner);
  s.breaker = static_cast<int>(*breaker);
  s.fouls = static_cast<int>(*fouls);
  s.open = *open;
  s.broke = *broke;
  s.hand = *hand;
  s.kitchen = *kitchen;
  s.over = *over;
  s.groups = *groups;
  s.shots = *shots;
  s.pots = *pots;
  s.reason = reason->get<std::string>();
  return s;
}

// ---- Requests and replies ------------------------------------------------------------

ordered_json enterJson(const EnterRequest& r) {
  ordered_json doc = {{"player", r.player}, {"name", r.name}};
  if (!r.code.empty()) doc["code"] = r.code;
  return doc;
}

// With `join` false a `code` in the body is not looked at, so it neither fails the request nor
// reaches the record.
std::variant<EnterRequest, BadInput> readEnter(std::string_view body, bool join) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_ONLINE_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  EnterRequest r;
  auto player = textOf(*doc, "player", isPlayerKey);
  if (!player) return BadInput{"`player` must be a player key"};
  r.player = std::move(*player);
  auto name = textOf(*doc, "name", isPlayerName);
  if (!name) return BadInput{"`name` must be 2 to 16 letters, digits and spaces"};
  r.name = std::move(*name);
  if (join) {
    const auto code = doc->find("code");
    if (code == doc->end() || !code->is_string() ||
        normalCode(code->get_ref<const std::string&>()).empty())
      return BadInput{"`code` must be an invite code such as K7P-2QX"};
    // Kept in its normal form, so a code typed in lower case reaches the caller as the same text
    // as one in capitals.
    r.code = normalCode(code->get_ref<const std::string&>());
  }
  return r;
}

ordered_json shotJson(const OnlineShot& s) {
  ordered_json doc = {{"angle", s.angle}, {"power", s.power}, {"spin", s.spin}};
  // Left out when unset; readShot takes that as no place.
  if (s.place) doc["place"] = *s.place;
  return doc;
}

// The parts are written only when set, so one record serves a shot, an aim, a message or a request
// that names the match alone.
ordered_json seatRequestJson(const SeatRequest& r) {
  ordered_json doc = {{"match", r.match}};
  if (r.shot) doc["shot"] = shotJson(*r.shot);
  if (r.angle) doc["angle"] = *r.angle;
  if (r.power) doc["power"] = *r.power;
  if (r.message) doc["message"] = *r.message;
  return doc;
}

// Checks the parts that are there but requires none besides `match`, and does not mind several at
// once. A caller that needs a shot, an aim or a message must test for it.
std::variant<SeatRequest, BadInput> readSeatRequest(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_ONLINE_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  SeatRequest r;
  auto match = textOf(*doc, "match", isMatchId);
  if (!match) return BadInput{"`match` must be a match id"};
  r.match = std::move(*match);
  // A `shot` of null counts as present and is refused, since readShot needs an object.
  if (const auto s = doc->find("shot"); s != doc->end()) {
    r.shot = readShot(*s);
    if (!r.shot)
      return BadInput{
          "`shot` must be {\"angle\", \"power\", \"spin\"} of finite numbers and an optional "
          "\"place\": [x, y]"};
  }
  // Either member asks for both: an angle without a power is refused, not filled in with a
  // default.
  if (doc->contains("angle") || doc->contains("power")) {
    r.angle = numberOf(*doc, "angle");
    r.power = numberOf(*doc, "power");
    // The power of an aim is bounded here, both ends included, while a shot's power is left to the
    // match.
    if (!r.angle || !r.power || *r.power < 0 || *r.power > 1)
      return BadInput{"an aim is a finite `angle` and a `power` from 0 to 1"};
  }
  if (doc->contains("message")) {
    // The size is cast to a signed type before 1 is taken off, to match wholeOf's bounds. With ten
    // messages, 0 to 9 would pass.
    const auto m = wholeOf(*doc, "message", 0, static_cast<long long>(QUICK_MESSAGES.size()) - 1);
    if (!m)
      return BadInput{"`message` must be 0 to " + std::to_string(QUICK_MESSAGES.size() - 1) +
                      ", an index of the quick messages"};
    r.message = static_cast<int>(*m);
  }
  return r;
}

ordered_json seatReplyJson(const SeatReply& r) {
  ordered_json doc = {{"match", r.match}, {"seat", r.seat}, {"token", r.token}};
  if (!r.code.empty()) doc["code"] = r.code;
  return doc;
}

std::variant<SeatReply, BadInput> readSeatReply(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_ONLINE_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  SeatReply r;
  auto match = textOf(*doc, "match", isMatchId);
  auto token = textOf(*doc, "token", isSeatToken);
  const auto seat = wholeOf(*doc, "seat", 0, 1);
  // The three required members share one answer, so the reason does not say which of them failed.
  if (!match || !token || !seat) return BadInput{"a seat reply needs `match`, `seat` and `token`"};
  r.match = std::move(*match);
  r.token = std::move(*token);
  r.seat = static_cast<int>(*seat);
  // The code may be absent, but one that is present must be valid; null is refused.
  if (doc->contains("code")) {
    auto code = textOf(*doc, "code", isInviteCode);
    if (!code) return BadInput{"`code` must be an invite code"};
    r.code = std::move(*code);
  }
  return r;
}

// ---- Events ---------------------------------------------------------------------------------

std::string_view eventKindName(EventKind kind) {
  // There is no default case, so a compiler can warn when a new kind is not handled. The return
  // after the switch serves only a value outside the enum.
  switch (kind) {
    case EventKind::start:
      return "start";
    case EventKind::shot:
      return "shot";
    case EventKind::clock:
      return "clock";
    case EventKind::aim:
      return "aim";
    case EventKind::say:
      return "say";
    case EventKind::over:
      return "over";
    case EventKind::rematch:
      return "rematch";
    case EventKind::left:
      return "left";
  }
  return "start";
}

// The number, kind and seat go into each event and the kind decides the rest. What is written here
// must match what readEvent requires of the same kind, so change the two together.
ordered_json eventJson(const Event& e) {
  ordered_json doc = {{"n", e.n}, {"kind", eventKindName(e.kind)}, {"seat", e.seat}};
  switch (e.kind) {
    case EventKind::start:
      doc["game"] = e.game;
      doc["seed"] = e.seed;
      doc["names"] = e.names;
      doc["ratings"] = e.ratings;
      break;
    case EventKind::shot:
      // An event of this kind needs its shot set: without it the member is missing and readEvent
      // refuses the event.
      if (e.shot) doc["shot"] = shotJson(*e.shot);
      doc["foul"] = e.foul;
      break;
    case EventKind::aim:
      doc["angle"] = e.angle;
      doc["power"] = e.power;
      break;
    case EventKind::say:
      doc["message"] = e.message;
      break;
    case EventKind::over:
      doc["winner"] = e.winner;
      doc["reason"] = e.reason;
      doc["before"] = e.before;
      doc["after"] = e.after;
      doc["points"] = e.points;
      break;
    case EventKind::clock:
    case EventKind::rematch:
    case EventKind::left:
      break;
  }
  // Any kind may carry a table. The hash goes with it and is not written without one.
  if (e.state) {
    doc["state"] = tableJson(*e.state);
    doc["hash"] = e.hash;
  }
  return doc;
}

std::optional<Event> readEvent(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  Event e;
  // Numbers start at 1, which lets readEvents use 0 for "no event yet".
  const auto n = wholeOf(doc, "n", 1, std::numeric_limits<std::int64_t>::max());
  const auto seat = wholeOf(doc, "seat", -1, 1);
  const auto kind = doc.find("kind");
  if (!n || !seat || kind == doc.end() || !kind->is_string()) return std::nullopt;
  // Compares with the names eventKindName writes, so the spelling of each kind is kept in one
  // place.
  const auto found = std::find_if(KINDS.begin(), KINDS.end(), [&](EventKind k) {
    return eventKindName(k) == kind->get_ref<const std::string&>();
  });
  if (found == KINDS.end()) return std::nullopt;
  e.n = *n;
  e.seat = static_cast<int>(*seat);
  e.kind = *found;
  // Requires the member but takes empty text; on a refusal `out` is left as it was.
  const auto text = [&](const char* name, std::string& out) {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  switch (e.kind) {
    case EventKind::start: {
      const auto game = wholeOf(doc, "game", 1, MAX_COUNT);
      // The whole range of 32 bits is allowed, 0 to 4294967295. It is held as long long until
      // tested, since an int could not take the upper half.
      const auto seed = wholeOf(doc, "seed", 0, std::numeric_limits<std::uint32_t>::max());
      const auto ratings = ratingsOf(doc, "ratings");
      const auto names = doc.find("names");
      // The names need only be two strings; isPlayerName is not applied to them here.
      if (!game || !seed || !ratings || names == doc.end() || !names->is_array() ||
          names->size() != 2 || !(*names)[0].is_string() || !(*names)[1].is_string())
        return std::nullopt;
      e.game = static_cast<int>(*game);
      e.seed = static_cast<std::uint32_t>(*seed);
      e.ratings = *ratings;
      e.names = {(*names)[0].get<std::string>(), (*names)[1].get<std::string>()};
      break;
    }
    case EventKind::shot: {
      const auto shot = doc.find("shot");
      // `foul` must be there for each shot, though it may be empty; eventJson writes it either
      // way.
      if (shot == doc.end() || !text("foul", e.foul)) return std::nullopt;
      e.shot = readShot(*shot);
      if (!e.shot) return std::nullopt;
      break;
    }
    case EventKind::aim: {
      // Both numbers need only be finite; the range from 0 to 1 is required of a seat's request,
      // not of the event.
      const auto angle = numberOf(doc, "angle"), power = numberOf(doc, "power");
      if (!angle || !power) return std::nullopt;
      e.angle = *angle;
      e.power = *power;
      break;
    }
    case EventKind::say: {
      const auto m = wholeOf(doc, "message", 0, static_cast<long long>(QUICK_MESSAGES.size()) - 1);
      if (!m) return std::nullopt;
      e.message = static_cast<int>(*m);
      break;
    }
    case EventKind::over: {
      const auto winner = wholeOf(doc, "winner", -1, 1);
      const auto before = ratingsOf(doc, "before"), after = ratingsOf(doc, "after");
      // Each seat's points may run from 0 to those of a win.
      const auto points = pairOf(doc, "points", SEASON_POINTS_WIN);
      if (!winner || !before || !after || !points || !text("reason", e.reason)) return std::nullopt;
      e.winner = static_cast<int>(*winner);
      e.before = *before;
      e.after = *after;
      e.points = *points;
      break;
    }
    case EventKind::clock:
    case EventKind::rematch:
    case EventKind::left:
      break;
  }
  // Read after the switch because it does not depend on the kind. A state that is malformed or
  // lacks its hash refuses the whole event; the hash is taken as text and not compared with the
  // table here.
  if (const auto state = doc.find("state"); state != doc.end()) {
    e.state = readTable(*state);
    if (!e.state || !text("hash", e.hash)) return std::nullopt;
  }
  return e;
}

// `last` and `turn` stand beside the list, so a reply without events still carries both.
ordered_json eventsJson(const EventsReply& r) {
  ordered_json events = ordered_json::array();
  for (const Event& e : r.events)
    events.push_back(eventJson(e));
  return {{"events", std::move(events)}, {"last", r.last}, {"turn", r.turn}};
}

std::variant<EventsReply, BadInput> readEvents(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_EVENTS_REPLY_BYTES);
  if (!doc) return BadInput{why};
  EventsReply r;
  const auto last = wholeOf(*doc, "last", 0, std::numeric_limits<std::int64_t>::max());
  const auto turn = wholeOf(*doc, "turn", -1, 1);
  const auto events = doc->find("events");
  // The length is tested before any event is read, so an overlong list costs no further work.
  if (!last || !turn || events == doc->end() || !events->is_array() ||
      events->size() > MAX_EVENTS_PER_REPLY)
    return BadInput{"an events reply needs `events` (at most " +
                    std::to_string(MAX_EVENTS_PER_REPLY) + "), `last` and `turn`"};
  r.last = *last;
  r.turn = static_cast<int>(*turn);
  std::int64_t previous = 0;
  for (const json& v : *events) {
    std::optional<Event> e = readEvent(v);
    // Numbers must rise and stay within `last`, but may skip: with `last` 9, the events 4, 7, 9
    // pass, while 4, 4 or a 10 is refused. When `last` is 0 the list must be empty.
    if (!e || e->n <= previous || e->n > r.last)
      return BadInput{"an event is out of form or order"};
    previous = e->n;
    r.events.push_back(std::move(*e));
  }
  return r;
}

// ---- The ratings' board -------------------------------------------------------------------

ordered_json ratingBoardJson(const RatingBoard& board) {
  ordered_json players = ordered_json::array();
  for (const RatedPlayer& p : board.players)
    players.push_back(
        {{"rank", p.rank}, {"name", p.name}, {"rating", p.rating}, {"games", p.games}});
  return {{"players", std::move(players)}};
}

std::variant<RatingBoard, BadInput> readRatingBoard(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_RATING_BOARD_BYTES);
  if (!doc) return BadInput{why};
  const auto found = doc->find("players");
  if (found == doc->end() || !found->is_array() || found->size() > RATING_BOARD_SIZE)
    return BadInput{"`players` must be a list of at most " + std::to_string(RATING_BOARD_SIZE)};
  RatingBoard board;
  // Rows keep the order they came in. A rank is held to its range but not to its place in the
  // list, so equal ranks and gaps pass here, unlike on the daily board.
  for (const json& row : *found) {
    if (!row.is_object()) return BadInput{"each player must be an object"};
    auto name = textOf(row, "name", isPlayerName);
    const auto rank = wholeOf(row, "rank", 1, static_cast<long long>(RATING_BOARD_SIZE));
    // Ratings travel as whole numbers: 1512 passes, 1512.5 does not. The upper bound also lets the
    // value fit a long of 32 bits.
    const auto rating = wholeOf(row, "rating", 0, MAX_RATING);
    const auto games = wholeOf(row, "games", 0, std::numeric_limits<int>::max());
    if (!name || !rank || !rating || !games)
      return BadInput{"a player needs `rank`, `name`, `rating` and `games`"};
    board.players.push_back({.rank = static_cast<int>(*rank),
                             .name = std::move(*name),
                             .rating = static_cast<long>(*rating),
                             .games = static_cast<int>(*games)});
  }
  return board;
}

}  // namespace caromi::proto
