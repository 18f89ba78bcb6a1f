/*
 * Converts the saved record to and from the JSON text held in the Store under SAVE_KEY, and
 * derives theme colours and date keys. Loading starts from a default SaveData and overwrites what
 * it can read, so one bad setting or count costs only itself, while an unfinished match is taken
 * whole or not at all. Fields it does not know go into the extra objects, and saving appends them
 * after the known ones, so they survive a load and a save.
 */
#include "app/save_data.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "ai/planner.h"
#include "app/run_json.h"
#include "platform/store.h"

namespace caromi {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// Built at compile time from the planner's LEVELS in the same order, so a level's index means the
// same in both tables.
constexpr std::array<Level, LEVELS.size()> levelTable() {
  std::array<Level, LEVELS.size()> info{};
  for (std::size_t i = 0; i < LEVELS.size(); ++i)
    info[i] = {.name = LEVELS[i].name, .sub = LEVELS[i].description};
  return info;
}
constexpr std::array<Level, LEVELS.size()> LEVEL_INFO = levelTable();
}  // namespace

const Level& levelInfo(int level) {
  // The clamp comes before the cast because a negative level would turn into a huge index.
  return LEVEL_INFO[static_cast<std::size_t>(std::clamp(level, EASY_LEVEL, HARD_LEVEL))];
}

bool themeOpen(const Theme& theme, const SaveData& save) {
  // Wins are summed over the three levels and reaching the number is enough: a theme asking for 3
  // opens at the third win.
  return theme.wins <= save.totalWins();
}

namespace {

// Counts never go below zero, whatever was stored.
void readCount(const ordered_json& j, int& out) {
  // A value that is no whole number leaves the default in place; -4 becomes 0.
  if (auto n = jsonInt(j)) out = std::max(0, *n);
}

void readText(const ordered_json& j, std::string& out) {
  if (j.is_string()) out = j.get<std::string>();
}

void readFlag(const ordered_json& j, bool& out) {
  if (j.is_boolean()) out = j.get<bool>();
}

void readTriple(const ordered_json& j, std::array<int, 3>& out) {
  if (!j.is_array()) return;
  // Once the value is an array the old counts are cleared, so short or partly unreadable ones read
  // as zeros: [5] gives 5, 0, 0 and [5,"x",2] gives 5, 0, 2. Elements after the third are ignored.
  out = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < j.size(); ++i)
    readCount(j[i], out[i]);
}

void readDaily(const ordered_json& j, DailyChallengeRecord& d) {
  if (!j.is_object()) return;
  for (const auto& [key, value] : j.items()) {
    if (key == "last")
      readText(value, d.last);
    else if (key == "streak")
      readCount(value, d.streak);
    else if (key == "played")
      readCount(value, d.played);
    else if (key == "best")
      readCount(value, d.best);
    else if (key == "bestDay")
      readText(value, d.bestDay);
    else
      d.extra[key] = value;
  }
}

void readSettings(const ordered_json& j, Settings& s) {
  if (!j.is_object()) return;
  for (const auto& [key, value] : j.items()) {
    if (key == "sound")
      readFlag(value, s.sound);
    else if (key == "music")
      readFlag(value, s.music);
    else if (key == "guide")
      readFlag(value, s.guide);
    else
      s.extra[key] = value;
  }
}

// Call this after the known fields are written: a key already present wins, so an unknown field
// can never replace a current value.
void appendExtra(ordered_json& j, const ordered_json& extra) {
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) {
    if (!j.contains(key)) j[key] = value;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Takes the two hex digits of channel i, from 0 to 2, after the leading #. For "#1a2b3c" and i = 1
// it reads "2b", giving 2 * 16 + 11 = 43. A text that is too short counts as 0, as does a digit
// that is not hex.
int channel(std::string_view color, std::size_t i) {
  if (color.size() < 7) return 0;
  return hexDigit(color[1 + 2 * i]) * 16 + hexDigit(color[2 + 2 * i]);
}

}  // namespace

ordered_json saveToJson(const SaveData& save) {
  ordered_json j;
  j["v"] = save.v;
  j["wins"] = save.wins;
  j["losses"] = save.losses;
  j["games"] = save.games;
  j["pots"] = save.pots;
  j["best"] = save.best;
  j["cloth"] = save.cloth;
  j["two"] = save.two;
  ordered_json daily;
  daily["last"] = save.daily.last;
  daily["streak"] = save.daily.streak;
  daily["played"] = save.daily.played;
  daily["best"] = save.daily.best;
  daily["bestDay"] = save.daily.bestDay;
  appendExtra(daily, save.daily.extra);
  j["daily"] = std::move(daily);
  j["run"] = save.run ? runSnapshotToJson(*save.run) : ordered_json(nullptr);
  // The shots are written only beside a snapshot, because Continue falls back on the snapshot when
  // they are absent.
  if (save.run && save.runShots) j["runShots"] = runShotsToJson(*save.runShots);
  ordered_json settings;
  settings["sound"] = save.settings.sound;
  settings["music"] = save.settings.music;
  settings["guide"] = save.settings.guide;
  appendExtra(settings, save.settings.extra);
  j["settings"] = std::move(settings);
  appendExtra(j, save.extra);
  return j;
}

std::string saveToText(const SaveData& save) {
  // dump() throws on a string that is not valid UTF-8; storeSave catches that.
  return saveToJson(save).dump();
}

SaveData saveFromText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  try {
    // With exceptions switched off, a syntax error gives a discarded value, which the next line
    // turns into the defaults.
    const ordered_json stored = ordered_json::parse(*text, nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) return {};
    SaveData save;
    for (const auto& [key, value] : stored.items()) {
      if (key == "v") {
        if (auto n = jsonInt(value)) save.v = *n;
      } else if (key == "wins") {
        readTriple(value, save.wins);
      } else if (key == "losses") {
        readTriple(value, save.losses);
      } else if (key == "games") {
        readCount(value, save.games);
      } else if (key == "pots") {
        readCount(value, save.pots);
      } else if (key == "best") {
        readCount(value, save.best);
      } else if (key == "cloth") {
        readText(value, save.cloth);
      } else if (key == "two") {
        readCount(value, save.two);
      } else if (key == "daily") {
        readDaily(value, save.daily);
      } else if (key == "run") {
        // A run this version cannot read is dropped: a fresh game starts instead.
        if (!value.is_null()) save.run = runSnapshotFromJson(json(value));
      } else if (key == "runShots") {
        // Shots this version cannot read: Continue goes by the snapshot alone.
        save.runShots = runShotsFromJson(json(value));
      } else if (key == "settings") {
        readSettings(value, save.settings);
      } else {
        save.extra[key] = value;
      }
    }
    return save;
  } catch (...) {
    // A fresh record is returned, so fields read before the exception are dropped too.
    return {};
  }
}

SaveData loadSave(const Store& store) {
  return saveFromText(store.get(SAVE_KEY));
}

void storeSave(Store& store, const SaveData& save) {
  try {
    store.set(SAVE_KEY, saveToText(save));
  } catch (...) {
  }
}

std::string mixColor(std::string_view a, std::string_view b, double f) {
  char out[16];
  int v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // Each channel is blended on its own and rounded to the nearest whole number. Black to white
    // at f = 0.25 gives 63.75, then 64, so "#404040". The clamp keeps each channel to two hex
    // digits even when f lies outside 0 to 1.
    const double mixed = channel(a, i) * (1 - f) + channel(b, i) * f;
    v[i] = std::clamp(static_cast<int>(std::floor(mixed + 0.5)), 0, 255);
  }
  std::snprintf(out, sizeof out, "#%02x%02x%02x", v[0], v[1], v[2]);
  return out;
}

Theme effectiveTheme(const SaveData& save, const std::optional<Item>& tableLook,
                     const std::optional<Item>& cueLook) {
  // The chosen theme is the base, and each look replaces only its own fields: the table look the
  // cloth, rail and background, the cue look the cue. Either can be absent without affecting the
  // other.
  Theme t = themeById(save.cloth);
  if (tableLook) {
    const Palette& p = tableLook->palette;
    t.cloth = mixColor(p.base, p.deep, 0.25);
    t.clothDeep = mixColor(p.base, p.deep, 0.62);
    t.rail = mixColor(p.deep, "#5a3a20", 0.45);
    t.railDeep = mixColor(p.deep, "#000000", 0.5);
    t.bg = {mixColor(p.deep, "#101522", 0.4), mixColor(p.deep, "#000000", 0.7)};
  }
  if (cueLook) {
    const Palette& q = cueLook->palette;
    t.cue = {mixColor(q.light, "#e9cf9a", 0.4), q.base, q.accent};
  }
  return t;
}

std::string localDateKey(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // A time that cannot be converted gives an empty key. Below, tm_year counts from 1900 and tm_mon
  // from 0, so 126 and 11 stand for 2026-12.
  if (!localtime_r(&t, &tm)) return {};
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return out;
}

std::string previousDay(std::string_view dateKey) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (dateKey.size() != 10 ||
      std::sscanf(std::string(dateKey).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
    return {};
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                        std::chrono::day{d}};
  // Refuses dates of the right shape that do not exist, such as 2025-02-30.
  if (!ymd.ok()) return {};
  // Going through a count of days carries over months and years: 2024-03-01 gives 2024-02-29, and
  // 2025-01-01 gives 2024-12-31.
  const std::chrono::year_month_day prev{std::chrono::sys_days{ymd} - std::chrono::days{1}};
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(prev.year()),
                static_cast<unsigned>(prev.month()), static_cast<unsigned>(prev.day()));
  return out;
}

}  // namespace caromi
