/*
 * Turns a Replay into its JSON document and reads such a document back, checking type and range on
 * the way. Reading goes through small helpers that throw at the first fault; the throw is caught
 * in the one public reader, so its callers see only an empty result and a reason. Which members
 * are written and which are demanded both hang on the mode, so the two directions must change
 * together. The result is carried as the document states it and is not compared with the shots.
 */
#include "proto/replay.h"

#include "proto/sync.h"

#include <cmath>
#include <limits>

namespace caromi::proto {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The words accepted for "mode"; a new one also needs its own members handled in both read and
// replayJson.
constexpr std::string_view MODES[] = {"cpu", "two", "practice", "daily"};

bool knownMode(std::string_view mode) {
  for (std::string_view m : MODES)
    if (m == mode) return true;
  return false;
}

// Thrown by the helpers below and by read, and caught in readReplay, which hands the message out
// as the reason.
struct Bad {
  std::string message;
};

// A member that is present but null counts as found here; the type test of the caller refuses it.
const json& member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw Bad{std::string("no \"") + name + "\""};
  return *it;
}

double number(const json& object, const char* name, double low, double high) {
  const json& v = member(object, name);
  if (!v.is_number()) throw Bad{std::string("\"") + name + "\" is not a number"};
  const double d = v.get<double>();
  // The two range tests alone would let NaN through, since every comparison with it is false.
  if (!std::isfinite(d) || d < low || d > high)
    throw Bad{std::string("\"") + name + "\" is out of range"};
  return d;
}

long long whole(const json& object, const char* name, long long low, long long high) {
  const json& v = member(object, name);
  if (!v.is_number_integer()) throw Bad{std::string("\"") + name + "\" is not a whole number"};
  const long long n = v.get<long long>();
  if (n < low || n > high) throw Bad{std::string("\"") + name + "\" is out of range"};
  return n;
}

Replay read(const json& doc) {
  // A missing "format" reads as null, which differs from the expected text. The object test comes
  // first because value throws on anything else.
  if (!doc.is_object() || doc.value("format", json()) != REPLAY_FORMAT)
    throw Bad{"not a caromi replay"};
  // The version is judged before the other members, so a document with "v": 2 gets the advice to
  // update and not a complaint about a form this reader does not know.
  const long long v = whole(doc, "v", 1, std::numeric_limits<int>::max());
  if (v > REPLAY_VERSION)
    throw Bad{"a replay of a newer version (" + std::to_string(v) + "): update caromi to watch it"};
  Replay r;
  const json& mode = member(doc, "mode");
  if (!mode.is_string() || !knownMode(mode.get<std::string>())) throw Bad{"unknown \"mode\""};
  r.mode = mode.get<std::string>();
  if (r.mode == "daily") {
    const json& day = member(doc, "day");
    if (!day.is_string() || !isDateKey(day.get<std::string>()))
      throw Bad{"\"day\" is not a date YYYY-MM-DD"};
    r.day = day.get<std::string>();
  } else {
    // The range is exactly that of 32 unsigned bits, so the cast loses nothing.
    r.seed = static_cast<std::uint32_t>(whole(doc, "seed", 0, 0xFFFFFFFFll));
  }
  if (r.mode == "cpu") r.level = static_cast<int>(whole(doc, "level", 0, 2));
  if (r.mode == "two") {
    const json& names = member(doc, "names");
    if (!names.is_array() || names.size() != 2) throw Bad{"\"names\" must hold two names"};
    for (std::size_t i = 0; i < 2; ++i) {
      // The limit counts bytes, not letters: "é" takes two of the 32 in UTF-8.
      if (!names[i].is_string() || names[i].get<std::string>().size() > MAX_REPLAY_NAME)
        throw Bad{"a name must be text of at most 32 bytes"};
      r.names[i] = names[i].get<std::string>();
    }
    r.breaker = static_cast<int>(whole(doc, "breaker", 0, 1));
  }
  const json& shots = member(doc, "shots");
  if (!shots.is_array()) throw Bad{"\"shots\" is not a list"};
  if (shots.size() > MAX_REPLAY_SHOTS) throw Bad{"more than 1000 shots"};
  for (const json& s : shots) {
    if (!s.is_object()) throw Bad{"a shot is not an object"};
    ReplayShot shot;
    shot.angle = number(s, "angle", -1e6, 1e6);
    shot.power = number(s, "power", 0, 1);
    shot.spin = number(s, "spin", -1, 1);
    // A shot without "place" leaves the optional empty. Here the spot need only be finite; no
    // bounds of the table are tested.
    if (auto p = s.find("place"); p != s.end()) {
      if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() || !(*p)[1].is_number())
        throw Bad{"\"place\" must be [x, y]"};
      const double x = (*p)[0].get<double>(), y = (*p)[1].get<double>();
      if (!std::isfinite(x) || !std::isfinite(y)) throw Bad{"\"place\" is out of range"};
      shot.place = std::array<double, 2>{x, y};
    }
    r.shots.push_back(shot);
  }
  const json& result = member(doc, "result");
  if (!result.is_object()) throw Bad{"\"result\" is not an object"};
  const json& over = member(result, "over");
  if (!over.is_boolean()) throw Bad{"\"over\" is not true or false"};
  r.result.over = over.get<bool>();
  r.result.winner = static_cast<int>(whole(result, "winner", -1, 1));
  const json& counts = member(result, "shots");
  if (!counts.is_array() || counts.size() != 2 || !counts[0].is_number_integer() ||
      !counts[1].is_number_integer())
    throw Bad{"the result's \"shots\" must be two whole numbers"};
  for (std::size_t i = 0; i < 2; ++i) {
    const long long n = counts[i].get<long long>();
    // A count may reach 2000, twice the 1000 shots, because a penalty can be counted on top of
    // each shot.
    if (n < 0 || n > 2 * static_cast<long long>(MAX_REPLAY_SHOTS))
      throw Bad{"the result's \"shots\" are out of range"};
    r.result.shots[i] = static_cast<int>(n);
  }
  return r;
}

}  // namespace

ordered_json replayJson(const Replay& r) {
  ordered_json doc;
  doc["format"] = REPLAY_FORMAT;
  doc["v"] = REPLAY_VERSION;
  doc["mode"] = r.mode;
  if (r.mode == "daily") {
    doc["day"] = r.day;
  } else {
    doc["seed"] = r.seed;
  }
  if (r.mode == "cpu") doc["level"] = r.level;
  if (r.mode == "two") {
    doc["names"] = {r.names[0], r.names[1]};
    doc["breaker"] = r.breaker;
  }
  ordered_json shots = ordered_json::array();
  for (const ReplayShot& s : r.shots) {
    ordered_json shot;
    shot["angle"] = s.angle;
    shot["power"] = s.power;
    shot["spin"] = s.spin;
    if (s.place) shot["place"] = {(*s.place)[0], (*s.place)[1]};
    shots.push_back(std::move(shot));
  }
  doc["shots"] = std::move(shots);
  // Braces holding only pairs that begin with a text become an object, while two bare numbers
  // become a list, so this gives {"over": ..., "shots": [3, 4]} for counts of 3 and 4.
  doc["result"] = {{"over", r.result.over},
                   {"winner", r.result.winner},
                   {"shots", {r.result.shots[0], r.result.shots[1]}}};
  return doc;
}

std::optional<Replay> readReplay(std::string_view text, std::string& why) {
  if (text.size() > MAX_REPLAY_BYTES) {
    why = "larger than a replay can be";
    return std::nullopt;
  }
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    why = "not a caromi replay (damaged or not JSON)";
    return std::nullopt;
  }
  try {
    return read(doc);
  } catch (const Bad& bad) {
    why = bad.message;
  } catch (const json::exception&) {
    why = "not a caromi replay";
  }
  return std::nullopt;
}

}  // namespace caromi::proto
