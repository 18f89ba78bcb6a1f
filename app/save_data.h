// The game's own saved record: results, records, the chosen table, the
// daily challenge, the unfinished match and the player's settings.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game.h"

namespace caromi {

struct DailyRecord {
  std::string last;  // DateKey of the last finished daily challenge
  int streak = 0;
  int played = 0;
  int best = 0;  // fewest shots on bestDay; 0 for none
  std::string bestDay;
};

struct Settings {
  bool sound = true;
  bool music = true;
  bool guide = true;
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
  DailyRecord daily;
  std::optional<RunSnapshot> run;
  Settings settings;
  // Top-level fields of a stored record that this version does not know,
  // kept so that writing the record back loses nothing.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  int totalWins() const { return wins[0] + wins[1] + wins[2]; }
  bool levelOpen(int level) const {
    return level <= 0 || wins[static_cast<std::size_t>(level - 1)] > 0;
  }
};

}  // namespace caromi
