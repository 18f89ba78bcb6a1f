// The reward catalogue and the season track: every look and effect a player
// can own, built from the seasons file and the game's slots; the ten-tier
// track of the current season; rewards and the daily gift table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "meta/calendar.h"
#include "meta/host.h"

namespace caromi {

// Exactly one of: gems added to the balance, coins for a game with its own
// coin currency, or an item given.
struct Reward {
  enum class Kind { gems, coins, item };
  Kind kind = Kind::gems;
  long long amount = 0;  // gems or coins
  std::string item;      // item id

  static Reward ofGems(long long n) { return {.kind = Kind::gems, .amount = n, .item = {}}; }
  static Reward ofCoins(long long n) { return {.kind = Kind::coins, .amount = n, .item = {}}; }
  static Reward ofItem(std::string id) {
    return {.kind = Kind::item, .amount = 0, .item = std::move(id)};
  }

  bool operator==(const Reward&) const = default;
};

// {"gems": n}, {"coins": n} or {"item": id}.
nlohmann::ordered_json rewardJson(const Reward& reward);
// Tests gems, coins, then item; none for anything else.
std::optional<Reward> rewardFromJson(const nlohmann::ordered_json& value);

struct TrackTier {
  int pts = 1;                    // season points needed
  Reward free;                    // first column
  std::optional<Reward> premium;  // second column, the deluxe rewards
};

nlohmann::ordered_json trackTierJson(const TrackTier& tier);

// The daily gift of each day of the seven-day cycle.
inline const std::array<Reward, 7> DAILY_GIFTS = {
    Reward::ofGems(10), Reward::ofGems(15), Reward::ofGems(20), Reward::ofGems(25),
    Reward::ofGems(30), Reward::ofGems(40), Reward::ofGems(60)};

// The gold palette's colours that deluxe items borrow.
inline constexpr std::string_view GOLD_BASE = "#e0a225";
inline constexpr std::string_view GOLD_ACCENT = "#ffe48a";

// The look slots of this game, in the order it declares them.
inline const std::vector<Slot> GAME_SLOTS = {
    {.id = "table", .name = "Tables", .one = "table"},
    {.id = "cue", .name = "Cues", .one = "cue"},
};

// The slot id of particle effects, which is not one of a game's slots.
inline constexpr std::string_view FX_SLOT = "fx";

inline constexpr int SEASON_LOOK_GEMS = 350;    // season and night looks
inline constexpr int SEASON_EFFECT_GEMS = 250;  // season effects
inline constexpr int TRACK_TIERS = 10;

// deep as base, near-black as deep, base as light; accent and glow kept.
Palette nightPalette(const Palette& p);

// For each season in file order its looks (season, night, deluxe) per slot
// and its two effects; then the four shop looks per slot.
std::vector<Item> buildCatalogue(const std::vector<Slot>& slots, const SeasonsFile& file);
// The ten tiers of the season's track, points scaled by its length. Needs at
// least one slot; with none the track is empty.
std::vector<TrackTier> buildTrack(const CurrentSeason& season, const std::vector<Slot>& slots);

// All nine members, none written as null.
nlohmann::ordered_json itemJson(const Item& item);

// What a tile of the shop or the track shows: a season's motif in the
// season's colours (style "season"), or an item in its own palette, motif and
// style (an effect too: the overlay, not its tile, takes the season's colours).
struct TileLook {
  Palette palette;
  std::string motif;
  std::string style;
};
TileLook tileLook(const Season& season);
TileLook tileLook(const Item& item);

}  // namespace caromi
