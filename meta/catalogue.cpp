/*
 * Expands seasons and slots into the full list of items, and turns a current season into a track
 * of tiers with points and rewards. The two halves meet only through item ids: the catalogue
 * builds them from season, slot and variant, and the track spells the same ids out again for its
 * rewards, so both must change together. Prices and points are whole numbers throughout. The
 * remaining functions convert rewards, tiers and items to JSON and reduce a season or an item to
 * what its tile shows.
 */
#include "meta/catalogue.h"

#include <algorithm>

namespace caromi {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view NIGHT_DEEP = "#05060c";

struct ShopLook {
  const char* id;
  const char* name;
  const char* motif;
  Palette palette;
  int gems;
};

// An id here is joined to the slot id just as a season's id is, so it must differ from the season
// ids, or two items would share an id such as "ember-table".
const ShopLook SHOP_LOOKS[] = {
    {"aurora", "Aurora", "star", {"#3ad1b0", "#0e2a3a", "#e6fff8", "#8a7dff", "#b8fff0"}, 300},
    {"candy", "Candy", "heart", {"#ff8fc8", "#4a1f3e", "#fff0f8", "#7fd7ff", "#ffe0f2"}, 300},
    {"midnight",
     "Midnight",
     "crescent",
     {"#4a5bd6", "#0a0e26", "#e6e9ff", "#c9a8ff", "#9fb0ff"},
     400},
    {"ember", "Ember", "sun", {"#ff5a3c", "#2a0c06", "#ffe6dc", "#ffc23c", "#ff9a6b"}, 400},
};

// Points of tiers 1 to 10 on a track of full length.
constexpr std::array<int, TRACK_TIERS> BASE_POINTS = {10, 25, 45, 70, 100, 135, 175, 220, 270, 330};
// A track is scaled by days / FULL_TRACK_DAYS, within MIN_SCALE .. 1.
constexpr int FULL_TRACK_DAYS = 45;
// Held as a fraction so that scaling needs no floating point.
constexpr int MIN_SCALE_NUMERATOR = 1;
constexpr int MIN_SCALE_DENOMINATOR = 4;
// This game has no coin currency: a coin amount is given as gems.
constexpr long long COINS_PER_GEM = 10;

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 letters in a season
// name stay intact.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Fills in what all items of a season share, its motif and id. An absent gems value means the item
// has no gem price and is written as null.
Item seasonItem(const Season& s, std::string id, std::string slot, std::string name,
                std::string style, Palette palette, std::optional<int> gems, std::string note) {
  return {.id = std::move(id),
          .slot = std::move(slot),
          .name = std::move(name),
          .palette = std::move(palette),
          .motif = s.motif,
          .style = std::move(style),
          .season = s.id,
          .gems = gems,
          .note = std::move(note)};
}

// Adds three looks per slot and two effects, so eight items for a season with two slots.
void addSeasonItems(std::vector<Item>& items, const Season& s, const std::vector<Slot>& slots) {
  const std::string reward = s.name + " reward";
  Palette deluxe = s.palette;
  // Deluxe looks keep the season's base colour and borrow just the gold accent; the golden effect
  // further down takes the gold base as well.
  deluxe.accent = GOLD_ACCENT;
  for (const Slot& t : slots) {
    // trackRewards rebuilds this id and the suffixes -night, -deluxe and -gold by hand. A change
    // on one side alone would make the track give items that the catalogue does not hold.
    const std::string id = s.id + "-" + t.id;
    items.push_back(seasonItem(s, id, t.id, s.name + " " + t.one, "season", s.palette,
                               SEASON_LOOK_GEMS, reward));
    items.push_back(seasonItem(s, id + "-night", t.id, s.name + " night " + t.one, "night",
                               nightPalette(s.palette), SEASON_LOOK_GEMS, reward));
    items.push_back(seasonItem(s, id + "-deluxe", t.id, s.name + " deluxe " + t.one, "deluxe",
                               deluxe, std::nullopt, reward));
  }
  const std::string fx = std::string(FX_SLOT);
  items.push_back(seasonItem(s, "fx-" + s.id, fx, s.name + " effect", "season", s.palette,
                             SEASON_EFFECT_GEMS, "Keep this season's effect all year"));
  Palette golden = s.palette;
  golden.base = GOLD_BASE;
  golden.accent = GOLD_ACCENT;
  items.push_back(seasonItem(s, "fx-" + s.id + "-gold", fx,
                             "Golden " + lowerAscii(s.name) + " effect", "deluxe", golden,
                             std::nullopt, reward));
}

void addShopLooks(std::vector<Item>& items, const std::vector<Slot>& slots) {
  for (const ShopLook& k : SHOP_LOOKS) {
    for (const Slot& t : slots) {
      items.push_back({.id = std::string(k.id) + "-" + t.id,
                       .slot = t.id,
                       .name = std::string(k.name) + " " + t.one,
                       .palette = k.palette,
                       .motif = k.motif,
                       .style = "shop",
                       .season = std::nullopt,
                       .gems = k.gems,
                       .note = std::nullopt});
    }
  }
}

// max(1, round(base × r)) with halves rounded up, r = numerator / denominator,
// in whole numbers so that 2.5 is exactly 2.5.
int scaledPoints(int base, long long numerator, long long denominator) {
  // Doubling both sides turns "add a half and round down" into whole-number division. For base 10
  // at 1/4, (20 + 4) / 8 gives 3; for base 25 at 20/45, (1000 + 45) / 90 gives 11. Inputs must not
  // be negative, since the division truncates.
  long long twice = 2 * base * numerator;
  long long rounded = (twice + denominator) / (2 * denominator);
  return static_cast<int>(std::max(1LL, rounded));
}

// Takes a coin amount but returns a gems reward: 200 coins become 20 gems and 700 become 70.
Reward coins(long long amount) {
  // Rounded to the nearest gem, halves up.
  return Reward::ofGems((2 * amount + COINS_PER_GEM) / (2 * COINS_PER_GEM));
}

std::vector<std::pair<Reward, std::optional<Reward>>> trackRewards(const std::string& season,
                                                                   const std::vector<Slot>& slots) {
  // Needs at least one slot, as front() on an empty list is undefined; buildTrack returns before
  // calling this if there is none.
  const std::string first = season + "-" + slots.front().id;
  const bool twoSlots = slots.size() > 1;
  const std::string second = twoSlots ? season + "-" + slots[1].id : first;
  const std::string fx = "fx-" + season;
  // Rows are tiers 1 to 10, each with the free reward first and the premium one second. buildTrack
  // indexes them up to TRACK_TIERS, so there must be at least that many rows. With a single slot
  // the last free reward is the night look, because tier 3 has already given the plain one.
  return {
      {Reward::ofGems(20), std::nullopt},
      {coins(200), Reward::ofItem(first + "-deluxe")},
      {Reward::ofItem(first), std::nullopt},
      {Reward::ofGems(30), Reward::ofGems(80)},
      {coins(400), std::nullopt},
      {Reward::ofItem(fx), Reward::ofGems(100)},
      {Reward::ofGems(40), std::nullopt},
      {coins(700), Reward::ofItem(second + "-deluxe")},
      {Reward::ofGems(60), std::nullopt},
      {Reward::ofItem(twoSlots ? second : first + "-night"), Reward::ofItem(fx + "-gold")},
  };
}

}  // namespace

ordered_json rewardJson(const Reward& reward) {
  switch (reward.kind) {
    case Reward::Kind::gems:
      return {{"gems", reward.amount}};
    case Reward::Kind::coins:
      return {{"coins", reward.amount}};
    case Reward::Kind::item:
      break;
  }
  return {{"item", reward.item}};
}

std::optional<Reward> rewardFromJson(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto wholeNumber = [&](const char* member) -> std::optional<long long> {
    auto it = value.find(member);
    // A member of the wrong type is passed over, not treated as an error, so the next kind is
    // still tried. 5.0 is stored as a floating-point number and does not count as whole here.
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
  };
  if (auto gems = wholeNumber("gems")) return Reward::ofGems(*gems);
  if (auto n = wholeNumber("coins")) return Reward::ofCoins(*n);
  auto item = value.find("item");
  if (item != value.end() && item->is_string()) return Reward::ofItem(item->get<std::string>());
  return std::nullopt;
}

ordered_json trackTierJson(const TrackTier& tier) {
  // "premium" is written even when the tier has none, as null, so the three keys are the same for
  // each tier.
  return {{"pts", tier.pts},
          {"free", rewardJson(tier.free)},
          {"premium", tier.premium ? rewardJson(*tier.premium) : ordered_json(nullptr)}};
}

Palette nightPalette(const Palette& p) {
  return {.base = p.deep,
          .deep = std::string(NIGHT_DEEP),
          .light = p.base,
          .accent = p.accent,
          .glow = p.glow};
}

// With the nine built-in seasons and two slots this gives 9 × 8 season items and 4 × 2 shop looks,
// 80 in all.
std::vector<Item> buildCatalogue(const std::vector<Slot>& slots, const SeasonsFile& file) {
  std::vector<Item> items;
  for (const Season& s : file.seasons)
    addSeasonItems(items, s, slots);
  addShopLooks(items, slots);
  return items;
}

std::vector<TrackTier> buildTrack(const CurrentSeason& season, const std::vector<Slot>& slots) {
  if (slots.empty()) return {};
  long long numerator = std::max(season.days, 0);
  long long denominator = FULL_TRACK_DAYS;
  // Picks the scale as a fraction: 45 days or more give 1, 11 or fewer give 1/4 (11 × 4 = 44 is
  // within 45, 12 × 4 = 48 is not), and lengths between give days / 45. The 8 days of newyear thus
  // need 3 points for tier 1 and 83 for tier 10; the 14 days of halloween need 3 and 103.
  if (numerator >= denominator) {
    numerator = denominator = 1;
  } else if (numerator * MIN_SCALE_DENOMINATOR <= denominator * MIN_SCALE_NUMERATOR) {
    numerator = MIN_SCALE_NUMERATOR;
    denominator = MIN_SCALE_DENOMINATOR;
  }
  auto rewards = trackRewards(season.id, slots);
  std::vector<TrackTier> tiers;
  for (int i = 0; i < TRACK_TIERS; ++i) {
    tiers.push_back({.pts = scaledPoints(BASE_POINTS[i], numerator, denominator),
                     .free = rewards[i].first,
                     .premium = rewards[i].second});
  }
  return tiers;
}

ordered_json itemJson(const Item& item) {
  // Generic because the optionals hold texts and a number. Both arms are wrapped in ordered_json
  // so that the conditional has one type.
  auto orNull = [](const auto& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
  };
  return {{"id", item.id},
          {"slot", item.slot},
          {"name", item.name},
          {"palette", paletteJson(item.palette)},
          {"motif", item.motif},
          {"style", item.style},
          {"season", orNull(item.season)},
          {"gems", orNull(item.gems)},
          {"note", orNull(item.note)}};
}

// A CurrentSeason can be passed here too, as it derives from Season.
TileLook tileLook(const Season& season) {
  return {.palette = season.palette, .motif = season.motif, .style = "season"};
}

TileLook tileLook(const Item& item) {
  return {.palette = item.palette, .motif = item.motif, .style = item.style};
}

}  // namespace caromi
