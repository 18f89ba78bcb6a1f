// The catalogue built from the built-in seasons and the game's two slots, the
// season track's points and rewards, and the reward texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "local_time.h"
#include "meta/catalogue.h"

namespace caromi {
namespace {

using nlohmann::ordered_json;

// Gives the first match or null. The pointer leads into the vector passed in, so that vector must
// outlive it and stay unchanged. That the first match wins matters where an id occurs twice.
const Item* find(const std::vector<Item>& items, const std::string& id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

// Each season yields eight items: three styles for each of two slots, and two effects. Nine
// seasons make 72, and four shop looks for two slots add 8, which gives 80. Order counts: seasons
// in file order, then the shop.
TEST(Catalogue, BuiltFromTheBuiltinSeasons) {
  std::vector<Item> items = buildCatalogue(GAME_SLOTS, BUILTIN_SEASONS);
  ASSERT_EQ(items.size(), 80u);
  const char* const firstSeason[] = {"winter-table", "winter-table-night", "winter-table-deluxe",
                                     "winter-cue",   "winter-cue-night",   "winter-cue-deluxe",
                                     "fx-winter",    "fx-winter-gold"};
  const char* const shop[] = {"aurora-table",   "aurora-cue",   "candy-table", "candy-cue",
                              "midnight-table", "midnight-cue", "ember-table", "ember-cue"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(items[i].id, firstSeason[i]);
    // The shop looks start at 72, right behind the last season.
    EXPECT_EQ(items[72 + i].id, shop[i]);
  }
  EXPECT_EQ(items[8].id, "spring-table");
  EXPECT_EQ(items[71].id, "fx-eidadha-gold");

  // The golden effects put the season's name in lower case, since it no longer opens the text; the
  // other names keep its capitals.
  const std::pair<const char*, const char*> named[] = {
      {"winter-table", "Winter table"},
      {"newyear-cue-night", "New Year night cue"},
      {"halloween-table-deluxe", "Halloween deluxe table"},
      {"fx-ramadan", "Ramadan effect"},
      {"fx-eid-gold", "Golden eid al-fitr effect"},
      {"fx-newyear-gold", "Golden new year effect"},
      {"eidadha-table-night", "Eid al-Adha night table"},
      {"candy-cue", "Candy cue"},
  };
  for (const auto& [id, name] : named) {
    const Item* item = find(items, id);
    ASSERT_TRUE(item) << id;
    EXPECT_EQ(item->name, name);
  }
}

// Deluxe looks carry no gem price, and shop looks carry a price but no note. A table or cue in
// season or night style costs 350 and an effect 250, while shop prices differ from look to look.
TEST(Catalogue, PricesPalettesAndNotesByStyle) {
  std::vector<Item> items = buildCatalogue(GAME_SLOTS, BUILTIN_SEASONS);
  const Palette winter = BUILTIN_SEASONS.seasons[0].palette;
  struct Case {
    const char* id;
    const char* slot;
    const char* style;
    Palette palette;
    std::optional<int> gems;
    std::optional<std::string> note;
  };
  // The palettes show how styles derive from the season's five colours. Night moves the second
  // colour to the front and the first to third place, with a fixed dark second. Deluxe replaces
  // only the fourth with a fixed gold, and the golden effect replaces the first as well.
  const Case cases[] = {
      {"winter-table", "table", "season", winter, 350, "Winter reward"},
      {"winter-cue-night",
       "cue",
       "night",
       {"#1c2f5c", "#05060c", "#5b8fd6", "#9fd8ff", "#ffffff"},
       350,
       "Winter reward"},
      {"winter-table-deluxe",
       "table",
       "deluxe",
       {"#5b8fd6", "#1c2f5c", "#e8f4ff", "#ffe48a", "#ffffff"},
       std::nullopt,
       "Winter reward"},
      {"fx-winter", "fx", "season", winter, 250, "Keep this season's effect all year"},
      {"fx-winter-gold",
       "fx",
       "deluxe",
       {"#e0a225", "#1c2f5c", "#e8f4ff", "#ffe48a", "#ffffff"},
       std::nullopt,
       "Winter reward"},
      {"midnight-cue",
       "cue",
       "shop",
       {"#4a5bd6", "#0a0e26", "#e6e9ff", "#c9a8ff", "#9fb0ff"},
       400,
       std::nullopt},
      {"aurora-table",
       "table",
       "shop",
       {"#3ad1b0", "#0e2a3a", "#e6fff8", "#8a7dff", "#b8fff0"},
       300,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Item* item = find(items, c.id);
    ASSERT_TRUE(item) << c.id;
    EXPECT_EQ(item->slot, c.slot) << c.id;
    EXPECT_EQ(item->style, c.style) << c.id;
    EXPECT_EQ(item->palette, c.palette) << c.id;
    EXPECT_EQ(item->gems, c.gems) << c.id;
    EXPECT_EQ(item->note, c.note) << c.id;
    bool shopLook = item->style == "shop";
    // Shop looks belong to no season; the other rows of this table are all Winter's.
    EXPECT_EQ(item->season, shopLook ? std::nullopt : std::optional<std::string>("winter"));
  }
  // Seasonal items take the motif of their season, while shop looks bring their own.
  EXPECT_EQ(find(items, "winter-cue-night")->motif, "snowflake");
  EXPECT_EQ(find(items, "candy-table")->motif, "heart");
  EXPECT_EQ(find(items, "ember-cue")->motif, "sun");

  ordered_json shop = itemJson(*find(items, "ember-cue"));
  // All nine members are written even when they have no value, as null, so a reader can count on
  // them being there.
  EXPECT_EQ(shop.size(), 9u);
  EXPECT_TRUE(shop["season"].is_null());
  EXPECT_TRUE(shop["note"].is_null());
  EXPECT_TRUE(itemJson(*find(items, "fx-eid-gold"))["gems"].is_null());
}

// Ids are not made unique: the season's aurora-table and the shop's both stay in the list. A
// lookup that takes the first match therefore finds the seasonal one, which holds only while
// seasons are listed before the shop.
TEST(Catalogue, ASeasonNamedLikeAShopLookComesFirst) {
  SeasonsFile file = *readSeasonsFile(R"({"v": 1, "seasons": [
      {"id": "aurora", "name": "Aurora", "palette": {"base": "#102030"}}]})");
  std::vector<Item> items = buildCatalogue(GAME_SLOTS, file);
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(find(items, "aurora-table")->style, "season");
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](const Item& i) { return i.id == "aurora-table"; }),
            2);
}

CurrentSeason seasonOfDays(int days) {
  CurrentSeason s;
  // Fills only the part inherited from Season, with Winter's data. Key and dates keep their
  // defaults, so this serves for tracks but not for anything that reads them.
  static_cast<Season&>(s) = BUILTIN_SEASONS.seasons[0];
  s.days = days;
  return s;
}

// From 45 days on the full points apply. Shorter seasons scale them by days / 45, but never below
// a quarter: 14 days turn 330 into 102.67, rounded to 103, while 8, 5 and 1 day all stop at 82.5,
// rounded to 83.
TEST(Track, PointsScaleWithTheSeasonsLength) {
  struct Case {
    int days;
    std::array<int, 10> pts;
  };
  const Case cases[] = {
      {90, {10, 25, 45, 70, 100, 135, 175, 220, 270, 330}},
      {45, {10, 25, 45, 70, 100, 135, 175, 220, 270, 330}},
      {60, {10, 25, 45, 70, 100, 135, 175, 220, 270, 330}},
      {14, {3, 8, 14, 22, 31, 42, 54, 68, 84, 103}},
      {29, {6, 16, 29, 45, 64, 87, 113, 142, 174, 213}},
      {12, {3, 7, 12, 19, 27, 36, 47, 59, 72, 88}},
      {8, {3, 6, 11, 18, 25, 34, 44, 55, 68, 83}},  // halves up: 2.5, 17.5, 67.5, 82.5
      {5, {3, 6, 11, 18, 25, 34, 44, 55, 68, 83}},
      {1, {3, 6, 11, 18, 25, 34, 44, 55, 68, 83}},
  };
  for (const Case& c : cases) {
    std::vector<TrackTier> track = buildTrack(seasonOfDays(c.days), GAME_SLOTS);
    ASSERT_EQ(track.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
      EXPECT_EQ(track[i].pts, c.pts[i]) << c.days << " " << i;
  }
}

TEST(Track, RewardsForTwoSlotsAndForOne) {
  auto tiers = [](const std::vector<Slot>& slots) {
    ordered_json list = ordered_json::array();
    for (const TrackTier& t : buildTrack(seasonOfDays(90), slots)) {
      // Each tier becomes a pair of the free and the premium reward, with null where the tier has
      // no premium one.
      list.push_back({rewardJson(t.free), t.premium ? rewardJson(*t.premium) : nullptr});
    }
    return list;
  };
  EXPECT_EQ(tiers(GAME_SLOTS), ordered_json::parse(R"([
      [{"gems": 20}, null], [{"gems": 20}, {"item": "winter-table-deluxe"}],
      [{"item": "winter-table"}, null], [{"gems": 30}, {"gems": 80}], [{"gems": 40}, null],
      [{"item": "fx-winter"}, {"gems": 100}], [{"gems": 40}, null],
      [{"gems": 70}, {"item": "winter-cue-deluxe"}], [{"gems": 60}, null],
      [{"item": "winter-cue"}, {"item": "fx-winter-gold"}]])"));
  // With one slot, the tiers that would reward the second fall back on the first: tier 7 offers
  // the deluxe table again and tier 9 the night table instead of a second plain one.
  ordered_json single = tiers({GAME_SLOTS[0]});
  EXPECT_EQ(single[7][1], ordered_json::parse(R"({"item": "winter-table-deluxe"})"));
  EXPECT_EQ(single[9][0], ordered_json::parse(R"({"item": "winter-table-night"})"));
  // Without slots there is nothing to give, so the track is empty rather than partly filled.
  EXPECT_TRUE(buildTrack(seasonOfDays(90), {}).empty());
}

TEST(Rewards, ReadInTheOrderGemsCoinsItem) {
  // When several kinds are present, gems win and the item is ignored.
  EXPECT_EQ(rewardFromJson(ordered_json::parse(R"({"item": "x", "gems": 5})")), Reward::ofGems(5));
  EXPECT_EQ(rewardFromJson(ordered_json::parse(R"({"coins": 7})")), Reward::ofCoins(7));
  EXPECT_EQ(rewardFromJson(ordered_json::parse(R"({"item": "fx-winter"})")),
            Reward::ofItem("fx-winter"));
  // A number written as text is not converted; it counts as no reward at all.
  EXPECT_FALSE(rewardFromJson(ordered_json::parse(R"({"gems": "5"})")));
  EXPECT_FALSE(rewardFromJson(ordered_json::parse("[]")));
  // The seventh and last gift of the daily cycle.
  EXPECT_EQ(rewardJson(DAILY_GIFTS[6]), ordered_json::parse(R"({"gems": 60})"));
}

}  // namespace
}  // namespace caromi
