// The game's own saved record: results, records, the chosen table, the
// daily challenge, the unfinished match and the player's settings.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/meta_host.h"
#include "core/game.h"
#include "core/replay.h"
#include "view/theme.h"

namespace caromi {

// The daily challenge's record (the shared layer's daily gift keeps its own).
struct DailyChallengeRecord {
  std::string last;  // DateKey of the last finished daily challenge
  int streak = 0;
  int played = 0;
  int best = 0;  // fewest shots on bestDay; 0 for none
  std::string bestDay;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // unknown fields, kept
};

struct Settings {
  bool sound = true;
  bool music = true;
  bool guide = true;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // unknown fields, kept
};

// The unfinished match as its start and its shots so far, stored beside its
// snapshot: Continue plays them again to rebuild the very game (the snapshot
// rounds the balls' places), which is then kept as a replay at its end.
struct RunShots {
  GameStart start;
  std::vector<Shot> shots;
};

struct SaveData {
  int v = 1;
  std::array<int, 3> wins{0, 0, 0};
  std::array<int, 3> losses{0, 0, 0};
  int games = 0;
  int pots = 0;
  int best = 0;  // practice: fewest shots to clear; 0 for none
  std::string cloth = "green";
  int two = 0;  // finished two-player games
  DailyChallengeRecord daily;
  std::optional<RunSnapshot> run;
  // Stored with `run` only; none for a match stored by an earlier version or
  // one itself continued from a snapshot alone.
  std::optional<RunShots> runShots;
  Settings settings;
  // Top-level fields of a stored record that this version does not know,
  // kept so that writing the record back loses nothing.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  int totalWins() const { return wins[0] + wins[1] + wins[2]; }
  bool levelOpen(int level) const {
    return level <= 0 || wins[static_cast<std::size_t>(level - 1)] > 0;
  }
};

inline constexpr const char* SAVE_KEY = "caromi.save.v1";

// Computer levels as the screens name them; the index is a game's level.
// Their texts are the planner's own (LEVELS).
struct Level {
  std::string_view name;
  std::string_view sub;
};
const Level& levelInfo(int level);  // clamped into the planner's levels

bool themeOpen(const Theme& theme, const SaveData& save);

class Store;

// The record as stored: known fields in their fixed order, then the unknown ones.
nlohmann::ordered_json saveToJson(const SaveData& save);
std::string saveToText(const SaveData& save);
// Merges a stored text over the defaults; anything unreadable gives the defaults.
SaveData saveFromText(const std::optional<std::string>& text);
SaveData loadSave(const Store& store);
// Failures are ignored: the record in memory stays as it is.
void storeSave(Store& store, const SaveData& save);

// Blend of two "#rrggbb" colours; f = 0 gives a, f = 1 gives b; lower-case hex.
std::string mixColor(std::string_view a, std::string_view b, double f);

// The theme chosen in the record, with the equipped looks blended in.
Theme effectiveTheme(const SaveData& save, const std::optional<Item>& tableLook,
                     const std::optional<Item>& cueLook);

// Local calendar dates as "YYYY-MM-DD".
std::string localDateKey(std::int64_t unixSeconds);
// The calendar day before a date key; empty for a text that is no date.
std::string previousDay(std::string_view dateKey);

}  // namespace caromi
