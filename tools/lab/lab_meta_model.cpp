// Subcommands for the shared layer's model: the season of a date, the reward
// catalogue and the season track.
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "lab.h"
#include "meta/calendar.h"
#include "meta/catalogue.h"

namespace lab {
namespace {

using nlohmann::ordered_json;

// Three commands that turn their flags into calls on the model and print the answer as one line of
// JSON. Arguments go through flags, the seasons come from seasonsFrom, and the two commands that
// need a date build a local time with localTime. Wrong arguments or an unreadable file end in a
// UsageError, while a readable file with invalid contents is replaced by the built-in seasons.
// Only the season command shows that replacement, in "valid".
const char* SEASON_USAGE = "season --date YYYY-MM-DD [--time HH:MM:SS] [--seasons FILE]";
const char* CATALOGUE_USAGE = "catalogue [--seasons FILE]";
const char* TRACK_USAGE = "track --date YYYY-MM-DD [--seasons FILE]";

// --flag value pairs, each flag one of `known`.
std::map<std::string, std::string> flags(const Args& args, std::initializer_list<const char*> known,
                                         const char* usage) {
  std::map<std::string, std::string> values;
  // Moves two at a time, so every even position must hold a known flag. A flag at the end without
  // a value gives the usage error, and a repeated flag keeps its last value.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return args[i] == k; });
    if (!ok || i + 1 >= args.size()) throw UsageError(std::string("usage: caromi-lab ") + usage);
    values[args[i]] = args[i + 1];
  }
  return values;
}

// The seasons file to use and whether the given one was valid; an invalid
// file gives way to the built-in one.
struct Seasons {
  caromi::SeasonsFile file;
  // Also true when no file was given, since the built-in seasons were then asked for.
  bool valid = true;
};

Seasons seasonsFrom(const std::map<std::string, std::string>& values) {
  auto path = values.find("--seasons");
  // Three outcomes: no flag gives the built-in seasons, a path that cannot be opened throws, and
  // contents that do not parse give the built-in seasons marked invalid.
  if (path == values.end()) return {caromi::BUILTIN_SEASONS, true};
  std::ifstream in(path->second, std::ios::binary);
  if (!in) throw UsageError("cannot read the seasons file '" + path->second + "'");
  std::stringstream text;
  text << in.rdbuf();
  std::optional<caromi::SeasonsFile> file = caromi::readSeasonsFile(text.str());
  if (!file) return {caromi::BUILTIN_SEASONS, false};
  return {*file, true};
}

// Two-digit field of a text at `at`, within [0, max].
int field(const std::string& text, std::size_t at, int max, const std::string& what) {
  // The caller must make sure that at and at + 1 lie within the text. The cast is needed because
  // isdigit is undefined for negative char values.
  if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
      !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
    throw UsageError(what);
  }
  // For example "09" gives 0 * 10 + 9 = 9. Two digits cannot go below 0, so only the upper bound
  // is tested.
  int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  if (value > max) throw UsageError(what);
  return value;
}

// Hour used when no --time is given, which is always so for the track command; it lies well inside
// the named day.
constexpr int NOON = 12;

// Local date and time, as a person would set the clock.
caromi::TimePoint localTime(const std::map<std::string, std::string>& values, const char* usage) {
  auto date = values.find("--date");
  if (date == values.end()) throw UsageError(std::string("usage: caromi-lab ") + usage);
  if (!caromi::parseDateKey(date->second)) {
    throw UsageError("--date must be a date written YYYY-MM-DD, not '" + date->second + "'");
  }
  int h = NOON, m = 0, s = 0;
  if (auto time = values.find("--time"); time != values.end()) {
    const std::string& t = time->second;
    std::string bad = "--time must be HH:MM:SS, not '" + t + "'";
    // Fixes the length at 8 before field reads the pairs at 0, 3 and 6, so those reads stay inside
    // the text.
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') throw UsageError(bad);
    h = field(t, 0, 23, bad);
    m = field(t, 3, 59, bad);
    s = field(t, 6, 59, bad);
  }
  const std::string& d = date->second;
  std::tm local{};
  // tm counts years from 1900 and months from 0: 2026-03 becomes 126 and 2.
  local.tm_year = std::stoi(d.substr(0, 4)) - 1900;
  local.tm_mon = std::stoi(d.substr(5, 2)) - 1;
  local.tm_mday = std::stoi(d.substr(8, 2));
  local.tm_hour = h;
  local.tm_min = m;
  local.tm_sec = s;
  // Leaves it to mktime to decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

const Registrar seasonCommand(
    "season", SEASON_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      auto values = flags(args, {"--date", "--time", "--seasons"}, SEASON_USAGE);
      caromi::TimePoint now = localTime(values, SEASON_USAGE);
      Seasons seasons = seasonsFrom(values);
      auto current = caromi::currentSeason(seasons.file, now);
      auto next = caromi::nextEvent(seasons.file, now);
      // "current" and "next" are found separately, and either one is null when there is nothing to
      // report.
      ordered_json doc = {
          {"valid", seasons.valid},
          {"current", current ? caromi::currentSeasonJson(*current) : ordered_json(nullptr)},
          {"next", next ? ordered_json{{"season", next->season.id}, {"inDays", next->inDays}}
                        : ordered_json(nullptr)}};
      out << doc.dump() << "\n";
      return 0;
    });

const Registrar catalogueCommand("catalogue", CATALOGUE_USAGE,
                                 [](const Args& args, std::istream&, std::ostream& out) {
                                   auto values = flags(args, {"--seasons"}, CATALOGUE_USAGE);
                                   ordered_json items = ordered_json::array();
                                   // The items keep the order in which buildCatalogue returns
                                   // them.
                                   for (const caromi::Item& item : caromi::buildCatalogue(
                                            caromi::GAME_SLOTS, seasonsFrom(values).file)) {
                                     items.push_back(caromi::itemJson(item));
                                   }
                                   out << ordered_json{{"items", std::move(items)}}.dump() << "\n";
                                   return 0;
                                 });

const Registrar trackCommand(
    "track", TRACK_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      auto values = flags(args, {"--date", "--seasons"}, TRACK_USAGE);
      caromi::TimePoint now = localTime(values, TRACK_USAGE);
      auto current = caromi::currentSeason(seasonsFrom(values).file, now);
      ordered_json tiers = ordered_json::array();
      // With no season on that date the track stays an empty list and "key" is null; this is a
      // normal answer, not an error.
      if (current) {
        for (const caromi::TrackTier& tier : caromi::buildTrack(*current, caromi::GAME_SLOTS)) {
          tiers.push_back(caromi::trackTierJson(tier));
        }
      }
      ordered_json doc = {{"key", current ? ordered_json(current->key) : ordered_json(nullptr)},
                          {"tiers", std::move(tiers)}};
      out << doc.dump() << "\n";
      return 0;
    });

}  // namespace
}  // namespace lab
