/*
 * Writes an unfinished match as JSON in two forms, a snapshot of the table and the list of shots
 * struck from the start, and reads both back. Reading is all or nothing: each of the two readers
 * fills a local record and returns it only once its checks have passed, so a caller never sees
 * half a match. The snapshot reader tests keys and types before taking values, while the shots
 * reader lets the library throw on a missing key and turns that into an empty result.
 */
#include "app/run_json.h"

#include "app/save_data.h"

#include <cmath>
#include <limits>

namespace caromi {

using nlohmann::json;
using nlohmann::ordered_json;

// The limit is 2 to the 53rd: below it a double holds whole numbers exactly and the cast cannot
// overflow. So 12.0 is written as 12, while 12.5, infinities and NaN pass through as doubles.
ordered_json jsonNumber(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
    return static_cast<std::int64_t>(v);  // also folds -0 into 0
  }
  return v;
}

std::optional<int> jsonInt(const json& j) {
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return {};
    return static_cast<int>(v);
  }
  // A script may have stored a count as 3.0, which gives 3; 3.5 is refused. The range test must
  // come before the cast, which is undefined for a double that does not fit an int.
  if (j.is_number_float()) {
    double v = j.get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 2147483647.0) return {};
    return static_cast<int>(v);
  }
  return {};
}

ordered_json groupJson(Group g) {
  if (g == Group::none) return nullptr;
  return std::string(groupName(g));
}

// Two kinds of nothing meet here: null is a valid value and gives Group::none, while an empty
// optional means the value was refused. Callers must test the optional before using the group.
std::optional<Group> groupFromJson(const json& j) {
  if (j.is_null()) return Group::none;
  if (!j.is_string()) return {};
  const auto& s = j.get_ref<const std::string&>();
  if (s == "solids") return Group::solids;
  if (s == "stripes") return Group::stripes;
  return {};
}

ordered_json runSnapshotToJson(const RunSnapshot& snap) {
  ordered_json j;
  j["mode"] = std::string(modeName(snap.mode));
  j["level"] = snap.level;
  j["day"] = snap.day;
  ordered_json balls = ordered_json::array();
  for (const auto& b : snap.balls) {
    // A ball is a row of number, x, y and flag: ball 3 at (1.5, 2) still on is [3,1.5,2,1]. The
    // reader goes by these positions.
    balls.push_back({b.n, jsonNumber(b.x), jsonNumber(b.y), b.on ? 1 : 0});
  }
  j["balls"] = std::move(balls);
  j["turn"] = snap.turn;
  j["open"] = snap.open;
  j["broke"] = snap.broke;
  j["hand"] = snap.hand;
  j["kitchen"] = snap.kitchen;
  j["groups"] = {groupJson(snap.groups[0]), groupJson(snap.groups[1])};
  j["shots"] = {snap.shots[0], snap.shots[1]};
  j["pots"] = {snap.pots[0], snap.pots[1]};
  j["breaker"] = snap.breaker;
  j["fouls"] = snap.fouls;
  return j;
}

namespace {
// Elements are stored as they are read, so a failure on the second leaves the first already
// changed; the caller must drop its record on false.
bool readPair(const json& j, const char* key, std::array<int, 2>& out) {
  if (!j.contains(key)) return false;
  const json& v = j.at(key);
  if (!v.is_array() || v.size() != 2) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    auto n = jsonInt(v[i]);
    if (!n) return false;
    out[i] = *n;
  }
  return true;
}

bool readBool(const json& j, const char* key, bool& out) {
  if (!j.contains(key) || !j.at(key).is_boolean()) return false;
  out = j.at(key).get<bool>();
  return true;
}

bool readInt(const json& j, const char* key, int& out) {
  if (!j.contains(key)) return false;
  auto n = jsonInt(j.at(key));
  if (!n) return false;
  out = *n;
  return true;
}
}  // namespace

std::optional<RunSnapshot> runSnapshotFromJson(const json& j) {
  if (!j.is_object()) return {};
  RunSnapshot s;

  if (!j.contains("mode") || !j.at("mode").is_string()) return {};
  auto mode = parseMode(j.at("mode").get_ref<const std::string&>());
  if (!mode) return {};
  s.mode = *mode;
  if (!readInt(j, "level", s.level)) return {};
  if (!j.contains("day") || !j.at("day").is_string()) return {};
  s.day = j.at("day").get<std::string>();

  if (!j.contains("balls")) return {};
  const json& balls = j.at("balls");
  // Exactly 16 rows are needed, since the loop below fills s.balls by row index.
  if (!balls.is_array() || balls.size() != 16) return {};
  for (std::size_t i = 0; i < 16; ++i) {
    const json& b = balls[i];
    if (!b.is_array() || b.size() != 4) return {};
    auto n = jsonInt(b[0]);
    if (!n || !b[1].is_number() || !b[2].is_number()) return {};
    double x = b[1].get<double>(), y = b[2].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    bool on;
    // The flag may be true or false as well as the 1 or 0 written above; a 2 refuses the snapshot.
    if (b[3].is_boolean()) {
      on = b[3].get<bool>();
    } else {
      auto flag = jsonInt(b[3]);
      if (!flag || (*flag != 0 && *flag != 1)) return {};
      on = *flag == 1;
    }
    s.balls[i] = {*n, x, y, on};
  }

  if (!readInt(j, "turn", s.turn)) return {};
  if (!readBool(j, "open", s.open) || !readBool(j, "broke", s.broke) ||
      !readBool(j, "hand", s.hand) || !readBool(j, "kitchen", s.kitchen)) {
    return {};
  }
  if (!j.contains("groups")) return {};
  const json& groups = j.at("groups");
  if (!groups.is_array() || groups.size() != 2) return {};
  for (std::size_t i = 0; i < 2; ++i) {
    auto g = groupFromJson(groups[i]);
    if (!g) return {};
    s.groups[i] = *g;
  }
  if (!readPair(j, "shots", s.shots) || !readPair(j, "pots", s.pots)) return {};
  if (!readInt(j, "breaker", s.breaker)) return {};
  s.fouls = 0;
  // A missing count is accepted as 0, but one that is present and malformed still refuses the
  // snapshot.
  if (j.contains("fouls") && !readInt(j, "fouls", s.fouls)) return {};
  return s;
}

ordered_json runShotsToJson(const RunShots& story) {
  const GameStart& st = story.start;
  ordered_json shots = ordered_json::array();
  for (const Shot& s : story.shots) {
    // Raw doubles are written here, without jsonNumber, and the library prints them so that they
    // read back to the same value, as replaying the shots needs. A placed cue ball adds x and y,
    // so the row's length, 3 or 5, tells the two cases apart.
    ordered_json shot = {s.angle, s.power, s.spin};
    if (s.place) {
      shot.push_back(s.place->x);
      shot.push_back(s.place->y);
    }
    shots.push_back(std::move(shot));
  }
  return {{"mode", std::string(modeName(st.mode))},
          {"level", st.level},
          {"seed", st.seed},
          {"day", st.day},
          {"names", st.names},
          {"breaker", st.breaker},
          {"shots", std::move(shots)}};
}

std::optional<RunShots> runShotsFromJson(const json& j) {
  try {
    if (!j.is_object()) return {};
    RunShots story;
    GameStart& st = story.start;
    const auto mode = parseMode(j.at("mode").get_ref<const std::string&>());
    const auto level = jsonInt(j.at("level"));
    const auto breaker = jsonInt(j.at("breaker"));
    const json& seed = j.at("seed");
    // The parser marks non-negative whole numbers as unsigned, so a seed of -1 or 1.0 fails here.
    if (!mode || !level || !breaker || !seed.is_number_unsigned()) return {};
    const auto seedValue = seed.get<std::uint64_t>();
    // Checked before narrowing: 4294967296 would otherwise become seed 0 and start a different
    // game.
    if (seedValue > std::numeric_limits<std::uint32_t>::max()) return {};
    st.mode = *mode;
    st.level = *level;
    st.breaker = *breaker;
    st.seed = static_cast<std::uint32_t>(seedValue);
    st.day = j.at("day").get<std::string>();
    const json& names = j.at("names");
    if (!names.is_array() || names.size() != 2) return {};
    st.names = {names[0].get<std::string>(), names[1].get<std::string>()};
    // The game started here is thrown away; the call only tests that this start can be played. The
    // shots themselves are checked for form alone and are not played.
    if (!startGame(st)) return {};
    const json& shots = j.at("shots");
    if (!shots.is_array() || shots.size() > MAX_GAME_SHOTS) return {};
    for (const json& s : shots) {
      if (!s.is_array() || (s.size() != 3 && s.size() != 5)) return {};
      std::array<double, 5> v{};
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (!s[i].is_number()) return {};
        v[i] = s[i].get<double>();
        if (!std::isfinite(v[i])) return {};
      }
      Shot shot{.angle = v[0], .power = v[1], .spin = v[2], .place = {}};
      if (s.size() == 5) shot.place = Vec2{v[3], v[4]};
      story.shots.push_back(shot);
    }
    return story;
  } catch (...) {
    // Missing keys and wrong types met by at(), get() and get_ref() above end here.
    return {};
  }
}

}  // namespace caromi
