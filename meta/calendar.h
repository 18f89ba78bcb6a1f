// The season calendar: the seasons file, the built-in copy of it, local-date
// arithmetic, the rule that picks the current season and the next event, and
// the validity test for a downloaded file.
//
// Local dates follow the process's time zone (TZ), through localtime_r and
// mktime.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "meta/clock.h"
#include "meta/host.h"

namespace caromi {

// A local calendar date as YYYY-MM-DD; such texts compare in date order.
using DateKey = std::string;

// A window of days, both ends included.
struct DateWindow {
  DateKey start;
  DateKey end;

  bool operator==(const DateWindow&) const = default;
};

// One entry of the seasons file. The typed members are read from the entry;
// `members` keeps the entry exactly as the file has it (absent members stay
// absent, unknown ones are kept) and is what gets written back. Seasons made
// in code leave `members` empty and are written from the typed members.
struct Season {
  std::string id;
  std::string name;
  std::string kind;                 // "base" or "event"; any other kind is never current
  std::optional<std::string> from;  // MM-DD, a window that repeats every year
  std::optional<std::string> to;
  std::optional<std::vector<DateWindow>> dates;  // fixed windows; win over from/to
  std::string motif;
  std::string particles;
  std::string tagline;
  Palette palette;
  nlohmann::ordered_json members;
};

struct SeasonsFile {
  int v = 1;
  DateKey updated;  // empty when the file has none
  std::vector<Season> seasons;
  // Top-level members beyond v, updated and seasons, kept as they are.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The season that runs today, with the window it runs in.
struct CurrentSeason : Season {
  std::string key;  // id-YYYY, the year of the window's start
  DateKey start;
  DateKey end;
  int days = 0;      // length of the window, both ends counted
  int daysLeft = 0;  // from today to the end, both counted; at least 1
};

struct NextEvent {
  Season season;
  int inDays = 0;
};

// The seasons file that ships with the program.
SeasonsFile makeBuiltinSeasons();
inline const SeasonsFile BUILTIN_SEASONS = makeBuiltinSeasons();

// Local calendar date of an instant.
DateKey dateKeyOf(TimePoint t);
// Local midnight at the start of the day; none for a text that is not a real
// date in the YYYY-MM-DD form.
std::optional<TimePoint> parseDateKey(std::string_view key);
// Whole days from a to b, both counted (equal dates give 1); rounding absorbs
// the 23- and 25-hour days of daylight-saving changes. 0 when either text is
// not a date.
int daysBetween(std::string_view a, std::string_view b);

// The window of `season` that contains the date d, or none.
std::optional<DateWindow> seasonWindow(const Season& season, std::string_view d);
// Events first, then base seasons, each in file order; none when no window
// contains today.
std::optional<CurrentSeason> currentSeason(const SeasonsFile& file, TimePoint now);
// The next event to begin within 120 days (tomorrow at the earliest).
std::optional<NextEvent> nextEvent(const SeasonsFile& file, TimePoint now);

bool validSeasonsFile(const nlohmann::json& value);
bool validSeasonsFile(const nlohmann::ordered_json& value);

// A valid seasons file read from JSON; none when it is not valid.
std::optional<SeasonsFile> seasonsFileFromJson(const nlohmann::ordered_json& value);
// Parses and checks a seasons file; none when it is not JSON or not valid.
std::optional<SeasonsFile> readSeasonsFile(std::string_view text);

nlohmann::ordered_json paletteJson(const Palette& palette);
nlohmann::ordered_json seasonJson(const Season& season);
nlohmann::ordered_json seasonsFileJson(const SeasonsFile& file);
std::string seasonsFileText(const SeasonsFile& file);
// The season's own members as the file has them, plus key, start, end, days
// and daysLeft.
nlohmann::ordered_json currentSeasonJson(const CurrentSeason& season);

}  // namespace caromi
