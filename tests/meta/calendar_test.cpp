// The season calendar: local-date arithmetic in several time zones, the
// current season and next event of the built-in file, validity, and reading
// and writing seasons files.
#include <gtest/gtest.h>

#include "local_time.h"
#include "meta/calendar.h"

namespace caromi {
namespace {

using nlohmann::ordered_json;
using testing::localAt;
using testing::LocalZone;

// Zones with the kinds of days that trip date arithmetic: none, 23- and
// 25-hour days at 2:00 and 3:00, and a zone whose clocks skip midnight itself.
const char* const ZONES[] = {
    "UTC0",
    "EST5EDT,M3.2.0,M11.1.0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "<-03>3<-02>,M11.1.0/0,M2.3.0/0",
};

// Both ends count, so a day to itself gives 1 and an end one day before the start gives 0. The
// change weekends show why elapsed hours cannot simply be cut down to days of 24: in New York
// 2026-03-07 to 2026-03-09 is 47 hours from midnight to midnight, which would be cut to 1 day and
// counted as 2 instead of 3.
TEST(Calendar, DaysBetweenCountsWholeDaysInEveryZone) {
  struct Case {
    const char* a;
    const char* b;
    int days;
  };
  const Case cases[] = {
      {"2026-12-30", "2027-01-06", 8},                                     // over the new year
      {"2027-03-01", "2027-03-01", 1},   {"2028-02-28", "2028-03-01", 3},  // leap day between
      {"2027-02-28", "2027-03-01", 2},   {"2026-03-07", "2026-03-09", 3},  // US spring change
      {"2026-10-31", "2026-11-02", 3},  // US autumn change, midnight skipped
      {"2026-03-28", "2026-03-30", 3},  // European spring change
      {"2026-10-24", "2026-10-26", 3},  // European autumn change
      {"2027-02-20", "2027-02-22", 3},  // clocks going back at midnight
      {"2026-01-01", "2026-12-31", 365}, {"2026-12-31", "2026-12-30", 0},
  };
  // Each pass sets one zone and the destructor puts the old one back at its end, so no zone leaks
  // into the next pass or the next test.
  for (const char* zone : ZONES) {
    LocalZone local(zone);
    for (const Case& c : cases) {
      EXPECT_EQ(daysBetween(c.a, c.b), c.days) << zone << " " << c.a << " " << c.b;
      // Parsing and printing must land on the same local day, also in zones west of UTC, where a
      // midnight taken as UTC would print as the day before.
      EXPECT_EQ(dateKeyOf(*parseDateKey(c.a)), c.a) << zone;
      // The parsed point lies at the start of the local day, so 23 hours later is still the same
      // date. None of the dates in the first column is itself a 23-hour day in these zones; on
      // such a day this sum would reach the next midnight, so keep them out of that column.
      EXPECT_EQ(dateKeyOf(*parseDateKey(c.a) + std::chrono::hours(23)), c.a) << zone;
    }
  }
}

// A day that the month lacks is refused rather than rolled over into the next month, and the form
// is strict: four, two and two digits with hyphens. The texts without a zero, with slashes or with
// a five-digit year each break one part of it.
TEST(Calendar, OnlyRealDatesParse) {
  for (const char* text : {"2027-02-29", "2026-13-01", "2026-00-10", "2026-1-01", "2026-01-32", "",
                           "2026/01/01", "20260-01-01"}) {
    EXPECT_FALSE(parseDateKey(text)) << text;
    // A date that does not parse makes the count 0, the same answer as for an end before the
    // start, so callers can treat 0 as "no such window" without a separate error path.
    EXPECT_EQ(daysBetween(text, "2026-01-01"), 0) << text;
  }
  LocalZone local("UTC0");
  // 2028 is a leap year, so the day refused for 2027 above is a real one here.
  EXPECT_TRUE(parseDateKey("2028-02-29"));
}

// A stored or received date centuries away once overflowed the clock's
// nanoseconds (found by the sync reply fuzz target).
TEST(Calendar, DatesBeyondTheClocksReachAreNoDates) {
  LocalZone local("UTC0");
  // These are well-formed dates that exist in the calendar, so they are refused for their distance
  // alone. Their count must be 0 as well, not a number made from an overflowed time.
  for (const char* text : {"1013-12-17", "0001-01-01", "9999-12-31", "2500-06-01"}) {
    EXPECT_FALSE(parseDateKey(text)) << text;
    EXPECT_EQ(daysBetween(text, "2026-01-01"), 0) << text;
  }
  // The range that does work spans at least these two centuries: 200 years of 365 days make 73000,
  // the leap days from 1904 to 2096 add 49, and counting both ends adds 1.
  EXPECT_EQ(daysBetween("1900-01-01", "2100-01-01"), 73050);
}

// Pins the built-in seasons word for word. Rows are compared by position, so a season that is
// added, moved or reworded needs the same change here; the catalogue tests also rely on Winter
// being first.
TEST(Calendar, BuiltinFileAsShipped) {
  struct Row {
    const char* id;
    const char* name;
    const char* kind;
    const char* motif;
    const char* particles;
    const char* tagline;
    Palette palette;
  };
  const Row rows[] = {
      {"winter",
       "Winter",
       "base",
       "snowflake",
       "snow",
       "Snow is falling on ludeva",
       {"#5b8fd6", "#1c2f5c", "#e8f4ff", "#9fd8ff", "#ffffff"}},
      {"spring",
       "Spring",
       "base",
       "blossom",
       "petals",
       "Blossoms everywhere",
       {"#f28cb3", "#5a2a48", "#fff0f6", "#8fd694", "#ffe3ef"}},
      {"summer",
       "Summer",
       "base",
       "sun",
       "sunbeams",
       "Sunny days are here",
       {"#ffbf3c", "#7a3a12", "#fff6dc", "#2ec4c4", "#fff1a8"}},
      {"autumn",
       "Autumn",
       "base",
       "leaf",
       "leaves",
       "Golden leaves are falling",
       {"#e07a2e", "#4a2210", "#fff0e0", "#c4402a", "#ffd08a"}},
      {"newyear",
       "New Year",
       "event",
       "firework",
       "confetti",
       "Happy New Year!",
       {"#6a5cff", "#120f3a", "#f1efff", "#ffd166", "#ff7ad9"}},
      {"halloween",
       "Halloween",
       "event",
       "pumpkin",
       "bats",
       "Spooky season is here",
       {"#ff7a1a", "#1c0f2e", "#ffe9d6", "#8a3cff", "#ffb347"}},
      {"ramadan",
       "Ramadan",
       "event",
       "crescent",
       "stars",
       "Ramadan Mubarak",
       {"#2f6f8f", "#0b1a33", "#eaf6ff", "#f3c86b", "#ffe8a3"}},
      {"eid",
       "Eid al-Fitr",
       "event",
       "lantern",
       "lanterns",
       "Eid Mubarak!",
       {"#1f9e6e", "#0b2a20", "#eafff5", "#f3c86b", "#fff1b8"}},
      {"eidadha",
       "Eid al-Adha",
       "event",
       "star",
       "lanterns",
       "Eid Mubarak!",
       {"#2a8f7a", "#0a2622", "#e9fffa", "#e8b84a", "#fff0c2"}},
  };
  // Must stop the test on a mismatch, because the loop below indexes the built-in list by the
  // number of rows and would read past the end of a shorter one.
  ASSERT_EQ(BUILTIN_SEASONS.seasons.size(), std::size(rows));
  EXPECT_EQ(BUILTIN_SEASONS.updated, "2026-11-28");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Season& s = BUILTIN_SEASONS.seasons[i];
    const Row& r = rows[i];
    EXPECT_EQ(s.id, r.id);
    EXPECT_EQ(s.name, r.name);
    EXPECT_EQ(s.kind, r.kind);
    EXPECT_EQ(s.motif, r.motif);
    EXPECT_EQ(s.particles, r.particles);
    EXPECT_EQ(s.tagline, r.tagline);
    EXPECT_EQ(s.palette, r.palette) << r.id;
  }
  // The file as the game site serves it.
  ordered_json text = ordered_json::parse(seasonsFileText(BUILTIN_SEASONS));
  EXPECT_EQ(text["v"], 1);
  // A window whose end is earlier in the year than its start runs over the new year: 12-01 to
  // 02-28 is one winter, not an empty range.
  EXPECT_EQ(text["seasons"][0]["from"], "12-01");
  EXPECT_EQ(text["seasons"][0]["to"], "02-28");
  EXPECT_EQ(text["seasons"][4]["from"], "12-30");
  EXPECT_EQ(text["seasons"][5]["to"], "11-02");
  // Events that move from year to year carry a list of first and last dates in place of the yearly
  // from and to, so they occur only in the years listed.
  EXPECT_FALSE(text["seasons"][6].contains("from"));
  EXPECT_EQ(text["seasons"][6]["dates"],
            ordered_json::parse(R"([["2027-02-08","2027-03-08"],["2028-01-28","2028-02-25"]])"));
  EXPECT_EQ(text["seasons"][7]["dates"],
            ordered_json::parse(R"([["2027-03-09","2027-03-14"],["2028-02-26","2028-03-02"]])"));
  EXPECT_EQ(text["seasons"][8]["dates"],
            ordered_json::parse(R"([["2027-05-15","2027-05-19"],["2028-05-04","2028-05-08"]])"));
  // What the writer produces has to pass the same check that is applied to files that are read.
  EXPECT_TRUE(validSeasonsFile(text));
}

// An event wins over the base season it overlaps, and the key joins the id with the year in which
// the window started, not the year of the date asked about. So 2027-01-03 still belongs to
// newyear-2026, and points kept under that key survive the turn of the year.
TEST(Calendar, CurrentSeasonOfTheBuiltinFile) {
  struct Case {
    const char* date;
    const char* key;  // nullptr: no season
    const char* start;
    const char* end;
    int days;
    // Counts the date itself, so the last day of a season has 1 left and the first day has as many
    // as the whole season. For 2026-10-19 that is 13 days of October and 30 of November, 43.
    int daysLeft;
  };
  const Case cases[] = {
      {"2026-02-28", "winter-2025", "2025-12-01", "2026-02-28", 90, 1},
      {"2027-02-28", "ramadan-2027", "2027-02-08", "2027-03-08", 29, 9},  // event over Winter
      {"2028-02-29", "eid-2028", "2028-02-26", "2028-03-02", 6, 3},
      {"2032-02-29", nullptr, "", "", 0, 0},  // leap day with no event
      {"2026-12-29", "winter-2026", "2026-12-01", "2027-02-28", 90, 62},
      {"2026-12-30", "newyear-2026", "2026-12-30", "2027-01-06", 8, 8},
      {"2026-12-31", "newyear-2026", "2026-12-30", "2027-01-06", 8, 7},
      {"2027-01-03", "newyear-2026", "2026-12-30", "2027-01-06", 8, 4},
      {"2027-01-07", "winter-2026", "2026-12-01", "2027-02-28", 90, 53},
      {"2027-01-15", "winter-2026", "2026-12-01", "2027-02-28", 90, 45},
      {"2026-10-19", "autumn-2026", "2026-09-01", "2026-11-30", 91, 43},
      {"2026-10-20", "halloween-2026", "2026-10-20", "2026-11-02", 14, 14},
      {"2026-11-02", "halloween-2026", "2026-10-20", "2026-11-02", 14, 1},
      {"2027-02-08", "ramadan-2027", "2027-02-08", "2027-03-08", 29, 29},
      {"2027-03-15", "spring-2027", "2027-03-01", "2027-05-31", 92, 78},
      {"2027-05-17", "eidadha-2027", "2027-05-15", "2027-05-19", 5, 3},
      {"2027-07-01", "summer-2027", "2027-06-01", "2027-08-31", 92, 62},
  };
  // Keys, dates and counts must not depend on the zone, so the same table runs in each of them.
  for (const char* zone : ZONES) {
    LocalZone local(zone);
    for (const Case& c : cases) {
      std::optional<CurrentSeason> s = currentSeason(BUILTIN_SEASONS, localAt(c.date));
      // Rows without a key expect no season. In 2032 Winter ends on 28 February and Spring starts
      // on 1 March, which leaves the 29th to nobody. The row ends here, before the null key and
      // the empty result could be used.
      if (!c.key) {
        EXPECT_FALSE(s) << c.date;
        continue;
      }
      ASSERT_TRUE(s) << c.date;
      EXPECT_EQ(s->key, c.key) << c.date;
      EXPECT_EQ(s->start, c.start) << c.date;
      EXPECT_EQ(s->end, c.end) << c.date;
      EXPECT_EQ(s->days, c.days) << c.date;
      EXPECT_EQ(s->daysLeft, c.daysLeft) << zone << " " << c.date;
    }
  }
}

TEST(Calendar, TheDayFollowsLocalTime) {
  // 23:30 on 29 December in New York is already the 30th in UTC.
  LocalZone local("EST5EDT,M3.2.0,M11.1.0");
  // In UTC this is 04:30 on the 30th, so code that took the date from UTC would already report New
  // Year.
  TimePoint late = localAt("2026-12-29", 23) + std::chrono::minutes(30);
  EXPECT_EQ(currentSeason(BUILTIN_SEASONS, late)->key, "winter-2026");
  // 31 minutes later it is 00:01 local time on the 30th, and the season changes with the local
  // date.
  EXPECT_EQ(currentSeason(BUILTIN_SEASONS, late + std::chrono::minutes(31))->key, "newyear-2026");
}

// Only an event that starts after the date counts as next, so one already running is passed over:
// on 2027-03-01 Ramadan is on and the answer is Eid, 8 days ahead. By 2029 the listed dates of the
// moving events have run out, which leaves the yearly ones.
TEST(Calendar, NextEvent) {
  struct Case {
    const char* date;
    const char* season;  // nullptr: none within 120 days
    // Days until the event begins, without counting the date itself: tomorrow is 1. This is one
    // less than daysBetween gives for the same two dates.
    int inDays;
  };
  const Case cases[] = {
      {"2026-12-29", "newyear", 1}, {"2026-12-30", "ramadan", 40},  // New Year already runs
      {"2027-03-01", "eid", 8},     {"2026-10-01", "halloween", 19},
      {"2029-06-01", nullptr, 0},  // Halloween is 141 days away
  };
  for (const char* zone : ZONES) {
    LocalZone local(zone);
    for (const Case& c : cases) {
      std::optional<NextEvent> next = nextEvent(BUILTIN_SEASONS, localAt(c.date));
      if (!c.season) {
        EXPECT_FALSE(next) << c.date;
        continue;
      }
      ASSERT_TRUE(next) << c.date;
      EXPECT_EQ(next->season.id, c.season) << c.date;
      EXPECT_EQ(next->inDays, c.inDays) << zone << " " << c.date;
    }
  }
}

// A small valid file without kind or window. It is parsed anew on each call, so a caller may
// change its copy freely.
ordered_json oneSeasonFile() {
  return ordered_json::parse(R"({"v": 1, "updated": "2026-12-01", "seasons": [
      {"id": "frost", "name": "Frost", "palette": {"base": "#102030"}}]})");
}

// The version must be the number 1, seasons must be a list, and each entry must be an object with
// an id of 2 to 24 characters, a text name and a palette whose base is a # with six hex digits.
// Most of the failing cases break a single one of these, so a wrong verdict points at the rule
// concerned.
TEST(Calendar, Validity) {
  struct Case {
    const char* what;
    // Edits the document in place, and may replace it as a whole, as the null and list cases do.
    std::function<void(ordered_json&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"as is", [](ordered_json&) {}, true},
      {"no seasons at all", [](ordered_json& f) { f["seasons"] = ordered_json::array(); }, true},
      {"upper-case base", [](ordered_json& f) { f["seasons"][0]["palette"]["base"] = "#ABCDEF"; },
       true},
      {"24-character id", [](ordered_json& f) { f["seasons"][0]["id"] = std::string(24, 'a'); },
       true},
      {"odd kind and window",
       [](ordered_json& f) {
         // Kind, window and update date are outside the check. A season with a window that cannot
         // be read stays in the file and simply names no day.
         f["seasons"][0]["kind"] = 7;
         f["seasons"][0]["from"] = "soon";
         f.erase("updated");
       },
       true},
      {"upper-case id", [](ordered_json& f) { f["seasons"][0]["id"] = "A1"; }, false},
      {"one-letter id", [](ordered_json& f) { f["seasons"][0]["id"] = "a"; }, false},
      {"25-character id", [](ordered_json& f) { f["seasons"][0]["id"] = std::string(25, 'a'); },
       false},
      {"short base", [](ordered_json& f) { f["seasons"][0]["palette"]["base"] = "#abc"; }, false},
      {"no palette", [](ordered_json& f) { f["seasons"][0].erase("palette"); }, false},
      {"name not text", [](ordered_json& f) { f["seasons"][0]["name"] = 3; }, false},
      {"entry not an object", [](ordered_json& f) { f["seasons"].push_back(nullptr); }, false},
      {"version 2", [](ordered_json& f) { f["v"] = 2; }, false},
      {"version as text", [](ordered_json& f) { f["v"] = "1"; }, false},
      {"seasons not a list", [](ordered_json& f) { f["seasons"] = ordered_json::object(); }, false},
      {"null", [](ordered_json& f) { f = nullptr; }, false},
      {"a list", [](ordered_json& f) { f = ordered_json::array({f}); }, false},
  };
  for (const Case& c : cases) {
    ordered_json file = oneSeasonFile();
    c.change(file);
    EXPECT_EQ(validSeasonsFile(file), c.valid) << c.what;
    // The verdict must be the same for a plain json value, which sorts its members, so it cannot
    // depend on member order.
    EXPECT_EQ(validSeasonsFile(nlohmann::json::parse(file.dump())), c.valid) << c.what;
    EXPECT_EQ(readSeasonsFile(file.dump()).has_value(), c.valid) << c.what;
  }
  // Text that is cut off or empty gives no file instead of letting a parse exception out.
  EXPECT_FALSE(readSeasonsFile("{\"v\": 1, \"seasons\": ["));
  EXPECT_FALSE(readSeasonsFile(""));
}

TEST(Calendar, DeeplyNestedTextsAreRefusedBeforeParsing) {
  const int depth = 200'000;
  ordered_json file = oneSeasonFile();
  // A marker text holds the place, so the deep nesting can be spliced into the finished text
  // without building a value of that depth.
  file["seasons"][0]["x"] = "PLACE";
  std::string text = file.dump();
  // Seven characters are the marker with its two quotes. The result is still well-formed JSON and
  // the extra member would otherwise be ignored, so the depth is the only ground for refusing it.
  text.replace(text.find("\"PLACE\""), 7, std::string(depth, '[') + std::string(depth, ']'));
  EXPECT_FALSE(readSeasonsFile(text));
  // Brackets inside texts do not count.
  file["seasons"][0]["x"] = std::string(depth, '[');
  EXPECT_TRUE(readSeasonsFile(file.dump()));
}

TEST(Calendar, EmptyFileHasNoSeasonAndNoEvent) {
  LocalZone local("UTC0");
  // An empty list is a valid file, so the result can be dereferenced; both lookups must then cope
  // with having nothing to search.
  SeasonsFile empty = *readSeasonsFile(R"({"v": 1, "updated": "2027-01-01", "seasons": []})");
  EXPECT_FALSE(currentSeason(empty, localAt("2027-01-01")));
  EXPECT_FALSE(nextEvent(empty, localAt("2027-01-01")));
}

TEST(Calendar, FileMembersAreKeptAsWritten) {
  LocalZone local("UTC0");
  const char* text = R"({"v": 1, "updated": "2027-01-01", "note": "hi", "seasons": [
      {"id": "frost", "name": "Frost", "kind": "base", "from": "01-01", "to": "12-31",
       "palette": {"base": "#102030"}, "sparkle": [1, 2]}]})";
  SeasonsFile file = *readSeasonsFile(text);
  // From 1 June to 31 December, both included, is 214 days, the daysLeft expected below.
  CurrentSeason s = *currentSeason(file, localAt("2027-06-01"));
  ordered_json printed = currentSeasonJson(s);
  // Comparing ordered_json values also compares the order of members: the season's own come first
  // as written, unknown ones such as sparkle included, and the computed ones follow.
  EXPECT_EQ(printed, ordered_json::parse(R"({"id": "frost", "name": "Frost", "kind": "base",
      "from": "01-01", "to": "12-31", "palette": {"base": "#102030"}, "sparkle": [1, 2],
      "key": "frost-2027", "start": "2027-01-01", "end": "2027-12-31", "days": 365,
      "daysLeft": 214})"));
  // Here both sides are plain json, so only the content has to match, including the unknown note
  // at the top level.
  EXPECT_EQ(nlohmann::json::parse(seasonsFileText(file)), nlohmann::json::parse(text));
  // Written and read again, the built-in file is the same file.
  EXPECT_EQ(seasonsFileText(*readSeasonsFile(seasonsFileText(BUILTIN_SEASONS))),
            seasonsFileText(BUILTIN_SEASONS));
}

TEST(Calendar, OddWindowsNameNoDayOrTheRealOne) {
  LocalZone local("UTC0");
  const char* text = R"({"v": 1, "seasons": [
      {"id": "late", "name": "Late", "kind": "event", "from": "02-20", "to": "02-29",
       "palette": {"base": "#102030"}},
      {"id": "junk", "name": "Junk", "kind": "event", "from": "2-1", "to": "13-40",
       "palette": {"base": "#102030"}},
      {"id": "bad-dates", "name": "Bad", "kind": "event", "dates": "often",
       "palette": {"base": "#102030"}},
      {"id": "bad-pairs", "name": "Bad", "kind": "event",
       "dates": [["2027-06-31", "2027-07-05"], ["x"], 5, ["2027-07-01", "2027-07-03"]],
       "palette": {"base": "#102030"}}]})";
  // Bad windows do not make a file invalid, so it loads with four seasons, two of which can never
  // match a day.
  SeasonsFile file = *readSeasonsFile(text);
  // 29 February of a common year stands for its last day of February.
  std::optional<CurrentSeason> late = currentSeason(file, localAt("2027-02-28"));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->end, "2027-02-28");
  EXPECT_EQ(late->days, 9);
  EXPECT_EQ(late->daysLeft, 1);
  // In a leap year the same window keeps its real last day.
  EXPECT_EQ(currentSeason(file, localAt("2028-02-29"))->end, "2028-02-29");
  EXPECT_FALSE(currentSeason(file, localAt("2027-05-01")));
  // 31 June does not exist. The pair that starts with it is dropped, and so are the entries of the
  // wrong shape beside it, without losing the good pair in the same list.
  EXPECT_FALSE(currentSeason(file, localAt("2027-06-30")));
  std::optional<CurrentSeason> pair = currentSeason(file, localAt("2027-07-02"));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->key, "bad-pairs-2027");
  // The 3 days show that the good pair matched. Had 31 June rolled over to 1 July, the first pair
  // would have covered this date with 5 days.
  EXPECT_EQ(pair->days, 3);
}

TEST(Calendar, AWindowEndingBeyondTheClocksReachMatchesNothing) {
  LocalZone local("UTC0");
  SeasonsFile file = *readSeasonsFile(R"({"v": 1, "seasons": [
      {"id": "endless", "name": "Endless", "kind": "event",
       "dates": [["2027-02-08", "2227-03-08"]], "palette": {"base": "#102030"}},
      {"id": "winter", "name": "Winter", "kind": "base", "from": "12-01", "to": "02-28",
       "palette": {"base": "#102030"}}]})");
  // The event would win over Winter if its window counted. With its end out of reach it is
  // skipped, and the search goes on to the base season.
  std::optional<CurrentSeason> cur = currentSeason(file, localAt("2027-02-10"));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->key, "winter-2026");
  // A season reported as current has at least its present day left; a failed count of 0 must not
  // show up here.
  EXPECT_GE(cur->daysLeft, 1);
}

}  // namespace
}  // namespace caromi
