// The profile store over a real store on disk: the daily gift's cycle, gems,
// season points and claims, and what loading makes of stored records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "local_time.h"
#include "meta/profile.h"

namespace caromi {
namespace {

using nlohmann::ordered_json;
using testing::localAt;
using testing::LocalZone;

// Gives each test its own directory and store. The zone is a member, so it is set before SetUp and
// restored after TearDown, and the whole test runs in one zone.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/caromi-profile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    store = Store::open(dir);
    ASSERT_TRUE(store.isOpen()) << store.openError();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Reads the record straight from the store, past any MetaStore, to show what was really saved.
  // Something must have been saved first, since an absent record is dereferenced here.
  ordered_json stored() { return ordered_json::parse(*store.get("ludeva.lm.caromi")); }

  LocalZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  std::filesystem::path dir;
  Store store;
};

TEST_F(ProfileTest, FreshDevice) {
  MetaStore meta("caromi", store);
  EXPECT_EQ(meta.key(), "ludeva.lm.caromi");
  EXPECT_EQ(meta.record().gems, 0);
  EXPECT_TRUE(meta.record().inv.empty());
  EXPECT_EQ(meta.record().fx, "auto");
  EXPECT_TRUE(meta.dailyReady(localAt("2026-12-01")));
  EXPECT_FALSE(store.get("ludeva.lm.caromi"));  // nothing written before a change
  meta.save();
  // The full shape of a new record, with members in the order in which they are written.
  EXPECT_EQ(stored(), ordered_json::parse(R"({"v": 1, "gems": 0, "inv": [], "eq": {},
      "fx": "auto", "daily": {"last": "", "step": 0, "total": 0}, "seasons": {}, "pend": 0,
      "synced": false, "seq": 0})"));
}

// Eight days in a row pass once through the seven gifts and start again at 10. The step wraps to 1
// after the eighth claim while the total goes on to 8.
TEST_F(ProfileTest, DailyGiftCycle) {
  MetaStore meta("caromi", store);
  const char* days[] = {"2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04",
                        "2026-12-05", "2026-12-06", "2026-12-07", "2026-12-08"};
  const int gems[] = {10, 15, 20, 25, 30, 40, 60, 10};
  int total = 0;
  for (std::size_t i = 0; i < std::size(days); ++i) {
    std::optional<Reward> r = meta.claimDaily(localAt(days[i], 9));
    ASSERT_TRUE(r) << days[i];
    EXPECT_EQ(*r, Reward::ofGems(gems[i])) << days[i];
    total += gems[i];
    // A second claim on the same day, even just before midnight, gives nothing.
    EXPECT_FALSE(meta.dailyReady(localAt(days[i], 23)));
    EXPECT_FALSE(meta.claimDaily(localAt(days[i], 23)));
  }
  // A second MetaStore over the same store sees the claims without any call to save, so each claim
  // writes itself.
  MetaStore again("caromi", store);
  EXPECT_EQ(again.record().gems, total);
  EXPECT_EQ(again.record().pend, total);
  EXPECT_EQ(again.record().daily.last, "2026-12-08");
  EXPECT_EQ(again.record().daily.step, 1);
  EXPECT_EQ(again.record().daily.total, 8);
  // Readiness follows the local date, not 24 hours since the last claim: a claim at 9:00 is
  // followed by the next one from midnight on.
  EXPECT_TRUE(again.dailyReady(localAt("2026-12-09", 0)));
}

// The cycle advances with each claim, not with each calendar day, so after three missed days the
// second gift is still next.
TEST_F(ProfileTest, MissedDaysNeitherResetNorSkip) {
  MetaStore meta("caromi", store);
  EXPECT_EQ(meta.claimDaily(localAt("2026-12-01")), Reward::ofGems(10));
  EXPECT_EQ(meta.claimDaily(localAt("2026-12-05")), Reward::ofGems(15));
}

TEST_F(ProfileTest, GemsAndLooks) {
  MetaStore meta("caromi", store);
  meta.give(Reward::ofGems(20));
  EXPECT_EQ(meta.record().gems, 20);
  EXPECT_EQ(meta.record().pend, 20);
  meta.give(Reward::ofGems(280));
  // With 300 gems a price of 350 is refused, and so is a negative price, which would otherwise add
  // gems. A refusal leaves both gems and pend as they were.
  EXPECT_FALSE(meta.spend(350));
  EXPECT_FALSE(meta.spend(-50));
  EXPECT_EQ(meta.record().gems, 300);
  EXPECT_EQ(meta.record().pend, 300);
  // The whole balance may be spent. The same amount comes off pend, which moves along with gems
  // both ways.
  EXPECT_TRUE(meta.spend(300));
  EXPECT_EQ(stored()["gems"], 0);
  EXPECT_EQ(stored()["pend"], 0);

  meta.give(Reward::ofItem("candy-cue"));
  // Giving a look that is already owned leaves a single entry in the list.
  meta.give(Reward::ofItem("candy-cue"));
  EXPECT_TRUE(meta.owns("candy-cue"));
  EXPECT_EQ(stored()["inv"], ordered_json::parse(R"(["candy-cue"])"));

  long long coins = 0;
  // Coins are passed on to this callback instead of being added to the gems of the record.
  MetaStore withCoins("caromi", store, [&](long long n) { coins += n; });
  withCoins.give(Reward::ofCoins(200));
  EXPECT_EQ(coins, 200);
  EXPECT_EQ(withCoins.record().gems, 0);
}

TEST_F(ProfileTest, EquippedLooksKeepTheirOrder) {
  store.set("ludeva.lm.caromi",
            R"({"v": 1, "eq": {"fx": "fx-winter", "table": "aurora-table", "cue": 5}})");
  MetaStore meta("caromi", store);
  meta.equip("cue", "candy-cue");
  meta.equip("fx", "fx-spring");
  // Clearing a slot drops its entry, so equipping it again puts it last, whereas a changed entry
  // such as fx keeps its place. That is why table ends up behind cue.
  meta.equip("table", std::nullopt);
  meta.equip("table", "ember-table");
  // Compares the written text, since the order of members is the point here.
  EXPECT_EQ(stored()["eq"].dump(), R"({"fx":"fx-spring","cue":"candy-cue","table":"ember-table"})");
  EXPECT_EQ(meta.record().equipped("cue"), "candy-cue");
  EXPECT_FALSE(meta.record().equipped("rack"));
}

TEST_F(ProfileTest, SeasonPointsAndClaims) {
  std::vector<TrackTier> track =
      buildTrack(*currentSeason(BUILTIN_SEASONS, localAt("2027-01-15")), GAME_SLOTS);
  MetaStore meta("caromi", store);
  const std::string key = "winter-2026";
  EXPECT_TRUE(meta.claimable(key, track).empty());
  EXPECT_EQ(meta.addPoints(key, -4), 0);
  // Fractions are rounded with halves going up, so 2.5 adds 3 and 0.49 adds nothing. Negative
  // amounts and NaN leave the points as they are.
  EXPECT_EQ(meta.addPoints(key, 2.5), 3);
  EXPECT_EQ(meta.addPoints(key, 0.49), 3);
  EXPECT_EQ(meta.addPoints(key, std::nan("")), 3);
  EXPECT_EQ(meta.addPoints(key, 42), 45);
  EXPECT_EQ(stored()["seasons"][key]["pts"], 45);

  // 45 points reach the first three tiers, at 10, 25 and 45. Of these only tier 1 has a premium
  // reward, and a tier counts as reached at exactly its points.
  const std::vector<Claimable> at45 = {{0, false}, {1, false}, {1, true}, {2, false}};
  EXPECT_EQ(meta.claimable(key, track), at45);
  EXPECT_FALSE(meta.claim(key, track, 3, false));  // 70 points needed
  EXPECT_FALSE(meta.claim(key, track, 0, true));   // no second column
  // Tiers count from 0, so 10 is just past the end; an index outside the track gives nothing.
  EXPECT_FALSE(meta.claim(key, track, 10, false));
  EXPECT_FALSE(meta.claim(key, track, -1, false));
  EXPECT_EQ(meta.claim(key, track, 1, true), Reward::ofItem("winter-table-deluxe"));
  // Each reward can be claimed once; the free one of the same tier stays open, as the list below
  // shows.
  EXPECT_FALSE(meta.claim(key, track, 1, true));
  EXPECT_EQ(meta.claim(key, track, 2, false), Reward::ofItem("winter-table"));
  const std::vector<Claimable> left = {{0, false}, {1, false}};
  EXPECT_EQ(meta.claimable(key, track), left);
  EXPECT_EQ(meta.claim(key, track, 0, false), Reward::ofGems(20));
  EXPECT_EQ(meta.claim(key, track, 1, false), Reward::ofGems(20));
  EXPECT_TRUE(meta.claimable(key, track).empty());

  ordered_json saved = stored();
  EXPECT_EQ(saved["gems"], 40);
  EXPECT_EQ(saved["inv"], ordered_json::parse(R"(["winter-table-deluxe", "winter-table"])"));
  // Claimed tiers are kept per column in the order of claiming, not sorted.
  EXPECT_EQ(saved["seasons"][key], ordered_json::parse(R"({"pts": 45, "free": [2, 0, 1],
      "prem": [1]})"));
}

// Text that is not a version 1 object, or is nested too deeply, loads as a fresh record. Inside a
// good one each bad member is repaired by itself: steps wrap at 7, so 9 becomes 2 and -1 becomes
// 6; gems are cut to whole numbers between 0 and 2^53 - 1; claimed tiers lose duplicates and
// values outside 0 to 9. Unknown members are kept.
TEST_F(ProfileTest, LoadingStoredRecords) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: nothing stored
    const char* expect;               // members of the loaded record, as written back
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, R"({"gems": 0, "fx": "auto"})"},
      {"not JSON", "{\"v\": 1, \"gems\": 5", R"({"gems": 0})"},
      {"other version", R"({"v": 2, "gems": 50})", R"({"gems": 0})"},
      {"version as text", R"({"v": "1", "gems": 50})", R"({"gems": 0})"},
      {"a list", R"([{"v": 1, "gems": 50}])", R"({"gems": 0})"},
      {"inv not a list", R"({"v": 1, "gems": 50, "inv": "aurora-table"})",
       R"({"gems": 50, "inv": []})"},
      {"inv entries", R"({"v": 1, "inv": ["a", 3, "a", null, "b"]})", R"({"inv": ["a", "b"]})"},
      {"gems negative", R"({"v": 1, "gems": -5, "pend": -5})", R"({"gems": 0, "pend": -5})"},
      {"gems fractional", R"({"v": 1, "gems": 12.7})", R"({"gems": 12})"},
      {"gems as text", R"({"v": 1, "gems": "50"})", R"({"gems": 0})"},
      {"gems huge", R"({"v": 1, "gems": 1e300})", R"({"gems": 9007199254740991})"},
      {"step past the cycle", R"({"v": 1, "daily": {"last": "2026-12-01", "step": 9}})",
       R"({"daily": {"last": "2026-12-01", "step": 2, "total": 0}})"},
      {"step negative", R"({"v": 1, "daily": {"step": -1, "total": 3, "streak": 2}})",
       R"({"daily": {"last": "", "step": 6, "total": 3, "streak": 2}})"},
      {"daily not an object", R"({"v": 1, "daily": 4})",
       R"({"daily": {"last": "", "step": 0, "total": 0}})"},
      {"eq not an object", R"({"v": 1, "eq": ["table"]})", R"({"eq": {}})"},
      {"fx not text", R"({"v": 1, "fx": 3})", R"({"fx": "auto"})"},
      {"seasons entries",
       R"({"v": 1, "seasons": {"a-2026": 5, "b-2026": {"pts": 7.9, "free": [0, 0, 10, 12, "x", 3],
           "prem": "no", "bonus": true}}})",
       R"({"seasons": {"b-2026": {"pts": 7, "free": [0, 3], "prem": [], "bonus": true}}})"},
      {"seasons not an object", R"({"v": 1, "seasons": [1]})", R"({"seasons": {}})"},
      {"sync state", R"({"v": 1.0, "pend": -12, "synced": true, "seq": 4})",
       R"({"v": 1, "pend": -12, "synced": true, "seq": 4})"},
      {"nested too deeply",
       R"({"v": 1, "gems": 5, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       R"({"gems": 0})"},
      {"unknown members", R"({"v": 1, "gems": 5, "future": {"x": [1, 2]}})",
       R"({"gems": 5, "future": {"x": [1, 2]}})"},
  };
  for (const Case& c : cases) {
    if (c.text) {
      store.set("ludeva.lm.caromi", *c.text);
    } else {
      // Clears what the case before left behind, so the order of the table does not matter.
      store.remove("ludeva.lm.caromi");
    }
    MetaStore meta("caromi", store);
    // Saving without a change writes the record as loading left it, which makes the repairs
    // visible in the store.
    meta.save();
    ordered_json written = stored();
    ordered_json expect = ordered_json::parse(c.expect);
    // Only the members named by the case are compared. One that is missing reads as null here and
    // fails the comparison.
    for (auto it = expect.begin(); it != expect.end(); ++it) {
      EXPECT_EQ(written[it.key()], it.value()) << c.what << ": " << it.key();
    }
    EXPECT_EQ(written["v"], 1) << c.what;
  }
}

TEST(ProfileWithoutStore, PlayGoesOnInMemory) {
  // Gifts and points must still work when nothing can be saved, so a failed write may neither stop
  // a claim nor undo it in memory.
  Store closed;  // every read gives nothing, every write fails
  MetaStore meta("caromi", closed);
  EXPECT_TRUE(meta.claimDaily(std::chrono::system_clock::now()));
  EXPECT_EQ(meta.record().gems, 10);
  EXPECT_EQ(meta.addPoints("winter-2026", 5), 5);
  EXPECT_FALSE(closed.get("ludeva.lm.caromi"));
}

}  // namespace
}  // namespace caromi
