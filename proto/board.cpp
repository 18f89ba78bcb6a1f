/*
 * Builds and reads the JSON bodies of daily runs and boards, and does the date arithmetic that
 * decides which days take a run. A reader parses the body under a byte limit with readObject, then
 * checks it member by member and answers BadInput at the first fault, so a returned record has
 * passed each check. The writers check nothing and rely on the caller for valid values. Dates stay
 * YYYY-MM-DD text and become day numbers only to be added to or compared.
 */
#include "proto/board.h"

#include <algorithm>
#include <limits>

namespace caromi::proto {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The Gregorian calendar repeats after 400 years: 400 * 365 + 97 leap days = 146097.
constexpr int DAYS_PER_ERA = 146097;
constexpr int YEARS_PER_ERA = 400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (after
// Howard Hinnant's civil calendar algorithms).
long long daysFromCivil(int y, int m, int d) {
  // January and February count to the year before, which puts the leap day last in the counted
  // year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1, not 0.
  const int era = (y >= 0 ? y : y - (YEARS_PER_ERA - 1)) / YEARS_PER_ERA;
  const int yoe = y - era * YEARS_PER_ERA;
  // Months count from March as 0: 1 March gives day 0, and 1 January, month 10, gives 1532 / 5 =
  // 306.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Moves day 0 from 0000-03-01 to 1970-01-01, for which 4 * 146097 + 135080 - 719468 = 0.
  return static_cast<long long>(era) * DAYS_PER_ERA + doe - 719468;
}

std::string civilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - (DAYS_PER_ERA - 1)) / DAYS_PER_ERA;
  const long long doe = z - era * DAYS_PER_ERA;
  // Leap days are taken out before dividing, or an era's last days would round up to a year 400:
  // day 146096 gives 145999 / 365 = 399.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp + (mp < 10 ? 3 : -9);
  // Undoes the shift in daysFromCivil: January and February go back to the following calendar
  // year.
  const long long y = yoe + era * YEARS_PER_ERA + (m <= 2);
  const auto padded = [](long long v, std::size_t width) {
    std::string t = std::to_string(v);
    return std::string(width > t.size() ? width - t.size() : 0, '0') + t;
  };
  return padded(y, 4) + "-" + padded(m, 2) + "-" + padded(d, 2);
}

// Reads digits at fixed places without checking them, so `date` must already have its form;
// takesRunOf tests that first, addDays leaves it to its caller.
long long dayNumber(std::string_view date) {
  const auto n = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (char c : date.substr(at, len))
      v = v * 10 + (c - '0');
    return v;
  };
  return daysFromCivil(n(0, 4), n(5, 2), n(8, 2));
}

// ASCII ranges are spelled out, so the locale has no say and the bytes of accented letters are
// refused.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// A text member of the form `valid`, or none (`why` says what is wrong).
std::optional<std::string> textOf(const json& doc, const char* name,
                                  bool (*valid)(std::string_view), const std::string& form,
                                  std::string& why) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string() || !valid(it->get_ref<const std::string&>())) {
    why = std::string("`") + name + "` must be " + form;
    return std::nullopt;
  }
  return it->get<std::string>();
}

const std::string NAME_FORM = std::string("a name of ") + PLAYER_NAME_RULE;

// One faulty member refuses the whole run. The bounds are tested as long long, before anything is
// narrowed to int.
std::optional<BoardRun> runOf(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto whole = [&](const char* name, long long low,
                         long long high) -> std::optional<long long> {
    const auto it = v.find(name);
    if (it == v.end() || !it->is_number_integer()) return std::nullopt;
    const long long n = it->get<long long>();
    if (n < low || n > high) return std::nullopt;
    return n;
  };
  const auto name = v.find("name");
  // Not held to BOARD_SIZE, since a player's own run may rank below those listed.
  const auto rank = whole("rank", 1, std::numeric_limits<int>::max());
  const auto shots = whole("shots", 0, MAX_BOARD_SHOTS);
  const auto id = whole("id", 1, MAX_SEQ);
  if (name == v.end() || !name->is_string() || !isPlayerName(name->get_ref<const std::string&>()) ||
      !rank || !shots || !id)
    return std::nullopt;
  return BoardRun{.rank = static_cast<int>(*rank),
                  .name = name->get<std::string>(),
                  .shots = static_cast<int>(*shots),
                  .id = *id};
}

ordered_json runJson(const BoardRun& run) {
  return {{"rank", run.rank}, {"name", run.name}, {"shots", run.shots}, {"id", run.id}};
}

}  // namespace

bool isPlayerName(std::string_view name) {
  // The length goes first, so that front() and back() are not called on an empty name.
  if (name.size() < MIN_PLAYER_NAME || name.size() > MAX_PLAYER_NAME) return false;
  if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), isNameChar);
}

std::string addDays(std::string_view date, int days) {
  // Going through day numbers handles month ends and leap years: 2024-02-28 plus 2 is 2024-03-01.
  return civilFromDays(dayNumber(date) + days);
}

bool takesRunOf(std::string_view day, std::string_view today) {
  if (!isDateKey(day) || !isDateKey(today)) return false;
  const long long after = dayNumber(day) - dayNumber(today);
  // Both ends count: when today is 2025-03-01, runs of 2025-02-28 to 2025-03-02 are taken.
  return after >= -RUN_DAYS_BEHIND && after <= RUN_DAYS_AHEAD;
}

ordered_json runRequestJson(const RunRequest& r) {
  return {{"player", r.player}, {"name", r.name}, {"run", replayJson(r.run)}};
}

std::variant<RunRequest, BadInput> readRunRequest(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_RUN_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  RunRequest r;
  auto player = textOf(*doc, "player", isPlayerKey, "a player key", why);
  if (!player) return BadInput{why};
  r.player = std::move(*player);
  auto name = textOf(*doc, "name", isPlayerName, NAME_FORM, why);
  if (!name) return BadInput{why};
  r.name = std::move(*name);
  const auto run = doc->find("run");
  if (run == doc->end() || !run->is_object()) return BadInput{"`run` must be a replay document"};
  // readReplay takes text, so the parsed member is written out again; its reason ends up in the
  // answer.
  std::optional<Replay> replay = readReplay(run->dump(), why);
  if (!replay) return BadInput{"`run` is not a valid replay: " + why};
  if (replay->mode != "daily") return BadInput{"`run` must be a daily challenge's replay"};
  r.run = std::move(*replay);
  return r;
}

ordered_json boardRequestJson(const BoardRequest& r) {
  ordered_json doc = {{"date", r.date}};
  // Left out when there is no key, which the reader takes as a request for the board alone.
  if (!r.player.empty()) doc["player"] = r.player;
  return doc;
}

std::variant<BoardRequest, BadInput> readBoardRequest(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  BoardRequest r;
  auto date = textOf(*doc, "date", isDateKey, "a date YYYY-MM-DD", why);
  if (!date) return BadInput{why};
  r.date = std::move(*date);
  if (const auto p = doc->find("player"); p != doc->end() && !p->is_null()) {
    auto player = textOf(*doc, "player", isPlayerKey, "a player key", why);
    if (!player) return BadInput{why};
    r.player = std::move(*player);
  }
  return r;
}

ordered_json boardReplyJson(const BoardReply& r) {
  ordered_json doc = {{"date", r.date}};
  if (r.shots) doc["shots"] = *r.shots;
  ordered_json runs = ordered_json::array();
  for (const BoardRun& run : r.runs)
    runs.push_back(runJson(run));
  doc["runs"] = std::move(runs);
  doc["you"] = r.you ? runJson(*r.you) : ordered_json(nullptr);
  return doc;
}

std::variant<BoardReply, BadInput> readBoardReply(std::string_view body) {
  std::string why;
  const std::optional<json> doc = readObject(body, why, MAX_REQUEST_BYTES);
  if (!doc) return BadInput{why};
  BoardReply r;
  auto date = textOf(*doc, "date", isDateKey, "a date YYYY-MM-DD", why);
  if (!date) return BadInput{why};
  r.date = std::move(*date);
  if (const auto s = doc->find("shots"); s != doc->end() && !s->is_null()) {
    // Compared as long long before it is read as int, so a count too large for int is refused, not
    // cut short.
    if (!s->is_number_integer() || s->get<long long>() < 0 || s->get<long long>() > MAX_BOARD_SHOTS)
      return BadInput{"`shots` must be a count of shots"};
    r.shots = s->get<int>();
  }
  const auto runs = doc->find("runs");
  if (runs == doc->end() || !runs->is_array() || runs->size() > BOARD_SIZE)
    return BadInput{"`runs` must be a list of at most " + std::to_string(BOARD_SIZE) + " runs"};
  for (const json& v : *runs) {
    std::optional<BoardRun> run = runOf(v);
    // A run's rank must be its place in the list: after two runs the next must have rank 3, so
    // gaps, repeats and a wrong order are refused.
    if (!run || run->rank != static_cast<int>(r.runs.size()) + 1)
      return BadInput{"a run on the board is out of form or out of order"};
    r.runs.push_back(std::move(*run));
  }
  if (const auto you = doc->find("you"); you != doc->end() && !you->is_null()) {
    // Not compared with the list: it may repeat a run there or rank below the last one.
    r.you = runOf(*you);
    if (!r.you) return BadInput{"`you` is out of form"};
  }
  return r;
}

}  // namespace caromi::proto
