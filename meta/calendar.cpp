/*
 * Turns a JSON seasons file into typed seasons, picks the season that runs on a local day or the
 * event that begins soon, and writes seasons back as JSON. Reading parses the text, tests the
 * structure of the whole document, then copies each entry member by member. Day logic compares
 * zero-padded YYYY-MM-DD texts and goes to clock instants just to count days. The choice of a
 * season asks for its window on one day; malformed windows yield none, so such a season drops out
 * without an error. No state is kept between calls, but results depend on the process time zone.
 */
#include "meta/calendar.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "meta/json_text.h"

namespace caromi {
namespace {

using nlohmann::ordered_json;

constexpr long long MS_PER_DAY = 86'400'000;
constexpr int NEXT_EVENT_HORIZON_DAYS = 120;
// The order is the precedence: currentSeason finishes one kind before it tries the next. A kind
// that is not listed here is not looked at.
constexpr std::array<std::string_view, 2> KINDS_BY_PRECEDENCE = {"event", "base"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Expects digits only, so callers test the form first. Empty text gives 0, and the four digits of
// a year are the longest input, far from overflow.
int digits(std::string_view text) {
  int value = 0;
  for (char c : text)
    value = value * 10 + (c - '0');
  return value;
}

bool leapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, since m - 1 indexes the table directly.
int daysInMonth(int y, int m) {
  static constexpr std::array<int, 12> LENGTHS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : LENGTHS[m - 1];
}

// "MM-DD" with a month 01-12 and a day 01-31.
bool monthDayForm(std::string_view md) {
  // The length test comes first so that the fixed positions read below exist.
  if (md.size() != 5 || md[2] != '-') return false;
  if (!isDigit(md[0]) || !isDigit(md[1]) || !isDigit(md[3]) || !isDigit(md[4])) return false;
  int m = digits(md.substr(0, 2));
  int d = digits(md.substr(3, 2));
  // The day is not held against the month here, so "02-31" passes. splitDateKey refuses such a day
  // afterwards, while dateInYear pulls it back to the month's end.
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Year, month and day of a real date written YYYY-MM-DD.
struct Ymd {
  int y, m, d;
};

std::optional<Ymd> splitDateKey(std::string_view key) {
  if (key.size() != 10 || key[4] != '-') return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i)
    if (!isDigit(key[i])) return std::nullopt;
  // The tail "MM-DD" carries the second hyphen, so this call also covers key[7], which the test
  // above leaves out.
  if (!monthDayForm(key.substr(5))) return std::nullopt;
  Ymd ymd{digits(key.substr(0, 4)), digits(key.substr(5, 2)), digits(key.substr(8, 2))};
  // 2028-02-29 passes because 2028 is a leap year; 2027-02-29 is refused.
  if (ymd.d > daysInMonth(ymd.y, ymd.m)) return std::nullopt;
  return ymd;
}

// Zero padding is what makes text order equal date order, which the window tests rely on. That
// holds for years of up to four digits.
DateKey formatDateKey(int y, int m, int d) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// The date of month and day `md` in year y; a day past the month's end (29
// February in a common year) stands for the month's last day.
std::optional<DateKey> dateInYear(int y, std::string_view md) {
  // yearlyWindow may ask for the year before or after a valid date, so year 0 or 10000 can arrive
  // here. Refusing them keeps each key at ten characters.
  if (y < 1 || y > 9999 || !monthDayForm(md)) return std::nullopt;
  int m = digits(md.substr(0, 2));
  return formatDateKey(y, m, std::min(digits(md.substr(3, 2)), daysInMonth(y, m)));
}

// Joins two ends that may each have failed; one missing end makes the whole window missing.
std::optional<DateWindow> windowOf(std::optional<DateKey> start, std::optional<DateKey> end) {
  if (!start || !end) return std::nullopt;
  return DateWindow{*start, *end};
}

// The first window in list order that contains d wins. A pair with an unreal date is skipped
// before the text comparison, which means something only between well-formed keys, and a pair
// whose start lies after its end contains no day.
std::optional<DateWindow> fixedWindow(const std::vector<DateWindow>& dates, std::string_view d) {
  for (const DateWindow& w : dates) {
    if (!splitDateKey(w.start) || !splitDateKey(w.end)) continue;
    if (w.start <= d && d <= w.end) return w;
  }
  return std::nullopt;
}

// Places a repeating MM-DD window in the years around d. The caller must have checked d, as it is
// cut by position; from and to may be malformed, and dateInYear then turns the result into none.
std::optional<DateWindow> yearlyWindow(std::string_view from, std::string_view to,
                                       std::string_view d) {
  int y = digits(d.substr(0, 4));
  std::string_view md = d.substr(5);
  if (from <= to) {
    if (from <= md && md <= to) return windowOf(dateInYear(y, from), dateInYear(y, to));
    return std::nullopt;
  }
  // Here from is later than to, so the window crosses New Year and d may lie in either part. With
  // 12-30 to 01-06, the day 2026-12-31 takes this branch and 2027-01-03 the next one; both give
  // 2026-12-30 to 2027-01-06.
  if (md >= from) return windowOf(dateInYear(y, from), dateInYear(y + 1, to));
  if (md <= to) return windowOf(dateInYear(y - 1, from), dateInYear(y, to));
  return std::nullopt;
}

CurrentSeason makeCurrent(const Season& season, const DateWindow& w, const DateKey& today) {
  CurrentSeason current;
  // Assigns through the base class so that all Season members, the raw entry included, are copied
  // at once.
  static_cast<Season&>(current) = season;
  // The year comes from the window's start, not from today, so a window across New Year keeps one
  // key: "newyear-2026" on 31 December 2026 and on 3 January 2027.
  current.key = season.id + "-" + w.start.substr(0, 4);
  current.start = w.start;
  current.end = w.end;
  current.days = daysBetween(w.start, w.end);
  // On 2027-01-03 with an end of 2027-01-06 this is 4. The lower bound covers the 0 that
  // daysBetween gives for a date it cannot measure.
  current.daysLeft = std::max(1, daysBetween(today, w.end));
  return current;
}

// An absent member and one of another type both read as empty text, so a wrong type in a
// descriptive member does not fail the file.
template <class Json>
std::string textOf(const Json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// Unlike textOf, keeps a missing or non-text member apart from an empty text; seasonWindow needs
// to know whether from and to are there.
template <class Json>
std::optional<std::string> optionalText(const Json& object, const char* member) {
  auto it = object.find(member);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}

bool validId(const std::string& id) {
  if (id.size() < 2 || id.size() > 24) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-'; });
}

bool validBaseColour(const std::string& colour) {
  if (colour.size() != 7 || colour[0] != '#') return false;
  return std::all_of(colour.begin() + 1, colour.end(), [](char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Tests the least a season needs: an id, a name and a base colour. Kind, windows and the other
// colours are not tested; an unknown kind or a malformed window passes and the season simply does
// not match any day.
template <class Json>
bool validSeason(const Json& entry) {
  if (!entry.is_object()) return false;
  auto id = entry.find("id");
  auto name = entry.find("name");
  auto palette = entry.find("palette");
  if (id == entry.end() || !id->is_string() || !validId(id->template get<std::string>())) {
    return false;
  }
  if (name == entry.end() || !name->is_string()) return false;
  if (palette == entry.end() || !palette->is_object()) return false;
  auto base = palette->find("base");
  return base != palette->end() && base->is_string() &&
         validBaseColour(base->template get<std::string>());
}

template <class Json>
bool validFile(const Json& value) {
  if (!value.is_object()) return false;
  auto v = value.find("v");
  // Compared as a double, so 1 and 1.0 are both accepted, while the text "1" is not.
  if (v == value.end() || !v->is_number() || v->template get<double>() != 1.0) return false;
  auto seasons = value.find("seasons");
  if (seasons == value.end() || !seasons->is_array()) return false;
  // One bad entry rejects the whole file. An empty list passes.
  return std::all_of(seasons->begin(), seasons->end(),
                     [](const Json& entry) { return validSeason(entry); });
}

// Pairs of two texts; anything else in the list names no window.
std::vector<DateWindow> readDates(const ordered_json& dates) {
  std::vector<DateWindow> windows;
  if (!dates.is_array()) return windows;
  for (const ordered_json& pair : dates) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
      windows.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  return windows;
}

Palette readPalette(const ordered_json& palette) {
  if (!palette.is_object()) return {};
  return {.base = textOf(palette, "base"),
          .deep = textOf(palette, "deep"),
          .light = textOf(palette, "light"),
          .accent = textOf(palette, "accent"),
          .glow = textOf(palette, "glow")};
}

Season readSeason(const ordered_json& entry) {
  Season season{.id = textOf(entry, "id"),
                .name = textOf(entry, "name"),
                .kind = textOf(entry, "kind"),
                .from = optionalText(entry, "from"),
                .to = optionalText(entry, "to"),
                .dates = std::nullopt,
                .motif = textOf(entry, "motif"),
                .particles = textOf(entry, "particles"),
                .tagline = textOf(entry, "tagline"),
                .palette = {},
                .members = entry};
  auto dates = entry.find("dates");
  // A null counts as absent and leaves from and to in force. Any other value that is not a list
  // gives an empty list, which still takes precedence over from and to, so the season then has no
  // window.
  if (dates != entry.end() && !dates->is_null()) season.dates = readDates(*dates);
  auto palette = entry.find("palette");
  if (palette != entry.end()) season.palette = readPalette(*palette);
  return season;
}

// One row of the built-in table. A row has either a from/to pair and no dates, or dates and null
// pointers for from and to.
struct BuiltinSeason {
  const char* id;
  const char* name;
  const char* kind;
  const char* from;
  const char* to;
  std::vector<DateWindow> dates;
  const char* motif;
  const char* particles;
  const char* tagline;
  Palette palette;
};

Season fromBuiltin(const BuiltinSeason& b) {
  Season season;
  season.id = b.id;
  season.name = b.name;
  season.kind = b.kind;
  season.motif = b.motif;
  season.particles = b.particles;
  season.tagline = b.tagline;
  season.palette = b.palette;
  // from and to may be read only in this branch: in rows with dates they are null, and a
  // std::string must not be built from a null pointer.
  if (b.dates.empty()) {
    season.from = b.from;
    season.to = b.to;
  } else {
    season.dates = b.dates;
  }
  return season;
}

}  // namespace

// Runs during the static initialisation of BUILTIN_SEASONS, so it must not depend on other globals
// that are initialised at run time.
SeasonsFile makeBuiltinSeasons() {
  // Row order matters between overlapping seasons of one kind, where the earlier row wins. Overlap
  // between kinds is expected: newyear lies inside winter and halloween inside autumn, and the
  // event takes those days.
  const std::vector<BuiltinSeason> table = {
      {"winter",
       "Winter",
       "base",
       "12-01",
       "02-28",
       {},
       "snowflake",
       "snow",
       "Snow is falling on ludeva",
       {"#5b8fd6", "#1c2f5c", "#e8f4ff", "#9fd8ff", "#ffffff"}},
      {"spring",
       "Spring",
       "base",
       "03-01",
       "05-31",
       {},
       "blossom",
       "petals",
       "Blossoms everywhere",
       {"#f28cb3", "#5a2a48", "#fff0f6", "#8fd694", "#ffe3ef"}},
      {"summer",
       "Summer",
       "base",
       "06-01",
       "08-31",
       {},
       "sun",
       "sunbeams",
       "Sunny days are here",
       {"#ffbf3c", "#7a3a12", "#fff6dc", "#2ec4c4", "#fff1a8"}},
      {"autumn",
       "Autumn",
       "base",
       "09-01",
       "11-30",
       {},
       "leaf",
       "leaves",
       "Golden leaves are falling",
       {"#e07a2e", "#4a2210", "#fff0e0", "#c4402a", "#ffd08a"}},
      {"newyear",
       "New Year",
       "event",
       "12-30",
       "01-06",
       {},
       "firework",
       "confetti",
       "Happy New Year!",
       {"#6a5cff", "#120f3a", "#f1efff", "#ffd166", "#ff7ad9"}},
      {"halloween",
       "Halloween",
       "event",
       "10-20",
       "11-02",
       {},
       "pumpkin",
       "bats",
       "Spooky season is here",
       {"#ff7a1a", "#1c0f2e", "#ffe9d6", "#8a3cff", "#ffb347"}},
      {"ramadan",
       "Ramadan",
       "event",
       nullptr,
       nullptr,
       {{"2027-02-08", "2027-03-08"}, {"2028-01-28", "2028-02-25"}},
       "crescent",
       "stars",
       "Ramadan Mubarak",
       {"#2f6f8f", "#0b1a33", "#eaf6ff", "#f3c86b", "#ffe8a3"}},
      {"eid",
       "Eid al-Fitr",
       "event",
       nullptr,
       nullptr,
       {{"2027-03-09", "2027-03-14"}, {"2028-02-26", "2028-03-02"}},
       "lantern",
       "lanterns",
       "Eid Mubarak!",
       {"#1f9e6e", "#0b2a20", "#eafff5", "#f3c86b", "#fff1b8"}},
      {"eidadha",
       "Eid al-Adha",
       "event",
       nullptr,
       nullptr,
       {{"2027-05-15", "2027-05-19"}, {"2028-05-04", "2028-05-08"}},
       "star",
       "lanterns",
       "Eid Mubarak!",
       {"#2a8f7a", "#0a2622", "#e9fffa", "#e8b84a", "#fff0c2"}},
  };
  SeasonsFile file;
  file.updated = "2026-11-28";
  for (const BuiltinSeason& b : table)
    file.seasons.push_back(fromBuiltin(b));
  return file;
}

DateKey dateKeyOf(TimePoint t) {
  // Floor, unlike a cast, rounds down before 1970 too: half a second before the epoch becomes
  // second -1, not 0, and so stays on the earlier side of midnight.
  std::time_t seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm local{};
  localtime_r(&seconds, &local);
  return formatDateKey(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::optional<TimePoint> parseDateKey(std::string_view key) {
  std::optional<Ymd> ymd = splitDateKey(key);
  if (!ymd) return std::nullopt;
  std::tm local{};
  local.tm_year = ymd->y - 1900;
  local.tm_mon = ymd->m - 1;
  local.tm_mday = ymd->d;
  // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
  // or 1 could shift midnight by an hour.
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  // Years the clock cannot hold (nor the days between two of them) are no
  // dates: converting them would overflow.
  constexpr auto CLOCK_HALF_RANGE_SECONDS =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() / 2;
  // mktime reports failure as -1. Half the range is used because daysBetween subtracts two
  // instants, and their difference must fit as well. With a 64-bit nanosecond clock that leaves
  // about 146 years on either side of 1970.
  if (seconds == static_cast<std::time_t>(-1) || seconds > CLOCK_HALF_RANGE_SECONDS ||
      seconds < -CLOCK_HALF_RANGE_SECONDS)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

int daysBetween(std::string_view a, std::string_view b) {
  std::optional<TimePoint> from = parseDateKey(a);
  std::optional<TimePoint> to = parseDateKey(b);
  if (!from || !to) return 0;
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(*to - *from).count();
  // Round half up, as whole days.
  long long shifted = ms + MS_PER_DAY / 2;
  // Division truncates towards zero, so a negative remainder takes one more day off to get a
  // floor. If b is two days before a, shifted is -1.5 days, the quotient -1 becomes -2, and the
  // result is -1. A 23-hour day shifts to just under 1.5 days, gives 1, and the result is 2.
  long long days = shifted / MS_PER_DAY - (shifted % MS_PER_DAY < 0 ? 1 : 0);
  return static_cast<int>(days + 1);
}

std::optional<DateWindow> seasonWindow(const Season& season, std::string_view d) {
  // Checked first because yearlyWindow slices d by position and fixedWindow compares it as text.
  if (!splitDateKey(d)) return std::nullopt;
  if (season.dates) return fixedWindow(*season.dates, d);
  if (!season.from || !season.to) return std::nullopt;
  return yearlyWindow(*season.from, *season.to, d);
}

std::optional<CurrentSeason> currentSeason(const SeasonsFile& file, TimePoint now) {
  DateKey today = dateKeyOf(now);
  // Kind is the outer loop, so a matching event beats a base season listed before it: on
  // 2026-12-31 the built-in file gives newyear although winter comes first.
  for (std::string_view kind : KINDS_BY_PRECEDENCE) {
    for (const Season& season : file.seasons) {
      if (season.kind != kind) continue;
      if (std::optional<DateWindow> w = seasonWindow(season, today)) {
        CurrentSeason current = makeCurrent(season, *w, today);
        // A window with an end the clock cannot measure matches nothing.
        if (current.days >= 1) return current;
      }
    }
  }
  return std::nullopt;
}

// Walks forward one day at a time, so the nearest start wins and file order settles events that
// begin on the same day. From noon on 2026-12-28 the built-in newyear is found at n = 2.
std::optional<NextEvent> nextEvent(const SeasonsFile& file, TimePoint now) {
  for (int n = 1; n <= NEXT_EVENT_HORIZON_DAYS; ++n) {
    DateKey d = dateKeyOf(now + std::chrono::milliseconds(n * MS_PER_DAY));
    for (const Season& season : file.seasons) {
      if (season.kind != "event") continue;
      std::optional<DateWindow> w = seasonWindow(season, d);
      // The window must begin on d, not merely contain it; otherwise an event already running
      // would be reported as the next one.
      if (w && w->start == d) return NextEvent{.season = season, .inDays = n};
    }
  }
  return std::nullopt;
}

// Both overloads share one template, so the two JSON types are held to the same rules.
bool validSeasonsFile(const nlohmann::json& value) {
  return validFile(value);
}
bool validSeasonsFile(const nlohmann::ordered_json& value) {
  return validFile(value);
}

std::optional<SeasonsFile> seasonsFileFromJson(const ordered_json& value) {
  // This test comes before any reading: it guarantees that "seasons" exists and is a list of
  // objects, which the loop below takes for granted.
  if (!validFile(value)) return std::nullopt;
  SeasonsFile file;
  file.updated = textOf(value, "updated");
  for (const ordered_json& entry : value.at("seasons"))
    file.seasons.push_back(readSeason(entry));
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The three named members are left out because seasonsFileJson writes them itself from the
    // typed fields.
    if (it.key() != "v" && it.key() != "updated" && it.key() != "seasons") {
      file.extra[it.key()] = it.value();
    }
  }
  return file;
}

std::optional<SeasonsFile> readSeasonsFile(std::string_view text) {
  std::optional<ordered_json> value = parseJsonText(text);
  if (!value) return std::nullopt;
  return seasonsFileFromJson(*value);
}

ordered_json paletteJson(const Palette& p) {
  return {{"base", p.base},
          {"deep", p.deep},
          {"light", p.light},
          {"accent", p.accent},
          {"glow", p.glow}};
}

ordered_json seasonJson(const Season& season) {
  // A season read from a file goes back verbatim, so later changes to its typed members do not
  // show in the output unless `members` is changed or cleared too.
  if (season.members.is_object() && !season.members.empty()) return season.members;
  ordered_json j = {{"id", season.id}, {"name", season.name}, {"kind", season.kind}};
  if (season.dates) {
    ordered_json pairs = ordered_json::array();
    for (const DateWindow& w : *season.dates)
      pairs.push_back({w.start, w.end});
    j["dates"] = pairs;
  } else {
    if (season.from) j["from"] = *season.from;
    if (season.to) j["to"] = *season.to;
  }
  j["motif"] = season.motif;
  j["particles"] = season.particles;
  j["tagline"] = season.tagline;
  j["palette"] = paletteJson(season.palette);
  return j;
}

ordered_json seasonsFileJson(const SeasonsFile& file) {
  ordered_json seasons = ordered_json::array();
  for (const Season& season : file.seasons)
    seasons.push_back(seasonJson(season));
  ordered_json j = {{"v", file.v}};
  if (!file.updated.empty()) j["updated"] = file.updated;
  j["seasons"] = std::move(seasons);
  // Extras come last and are assigned by key, so one named like a member above would replace that
  // member's value.
  if (file.extra.is_object()) {
    for (auto it = file.extra.begin(); it != file.extra.end(); ++it)
      j[it.key()] = it.value();
  }
  return j;
}

std::string seasonsFileText(const SeasonsFile& file) {
  // Gives compact JSON on one line. dump throws if a text is not valid UTF-8.
  return seasonsFileJson(file).dump();
}

ordered_json currentSeasonJson(const CurrentSeason& season) {
  // seasonJson returns a copy, so the members added here do not leak into the season. An entry
  // that already has a member such as "key" gets it overwritten.
  ordered_json j = seasonJson(season);
  j["key"] = season.key;
  j["start"] = season.start;
  j["end"] = season.end;
  j["days"] = season.days;
  j["daysLeft"] = season.daysLeft;
  return j;
}

}  // namespace caromi
