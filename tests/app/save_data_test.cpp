// The saved record: merge over defaults, the stored form, themes and levels
// opening with wins, colour mixing and the equipped looks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/run_json.h"
#include "app/save_data.h"
#include "platform/store.h"

namespace caromi {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Seven stored values share one set of checks: no text, empty text, broken JSON, and four values
// that parse but are not objects. An array, number, string or null must count as an empty record,
// so a reader that stops at a successful parse fails here.
TEST(SaveData, FirstStartAndUnreadableTextGiveTheDefaults) {
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("{not json"), std::optional<std::string>("[1,2,3]"),
        std::optional<std::string>("42"), std::optional<std::string>("\"text\""),
        std::optional<std::string>("null")}) {
    const SaveData s = saveFromText(stored);
    EXPECT_EQ(s.wins, (std::array<int, 3>{0, 0, 0})) << stored.value_or("<none>");
    EXPECT_EQ(s.cloth, "green");
    EXPECT_TRUE(s.settings.sound && s.settings.music && s.settings.guide);
    EXPECT_FALSE(s.run.has_value());
    // Comparing the written forms also covers the fields that have no check of their own above.
    EXPECT_EQ(saveToText(s), saveToText(SaveData{}));
  }
}

// Merging goes inside the nested objects: one given field in settings or daily leaves its siblings
// at their defaults instead of replacing the whole section.
TEST(SaveData, MergesPartialRecordsOverTheDefaults) {
  const SaveData a = saveFromText(R"({"settings":{"sound":false}})");
  EXPECT_FALSE(a.settings.sound);
  EXPECT_TRUE(a.settings.music);
  EXPECT_TRUE(a.settings.guide);

  const SaveData b = saveFromText(R"({"daily":{"streak":4}})");
  EXPECT_EQ(b.daily.streak, 4);
  EXPECT_EQ(b.daily.last, "");
  EXPECT_EQ(b.daily.played, 0);
  EXPECT_EQ(b.daily.best, 0);
  EXPECT_EQ(b.daily.bestDay, "");

  const SaveData c = saveFromText(R"({"wins":[2,1,0],"games":7,"cloth":"red","v":9})");
  EXPECT_EQ(c.wins, (std::array<int, 3>{2, 1, 0}));
  EXPECT_EQ(c.losses, (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(c.games, 7);
  EXPECT_EQ(c.cloth, "red");
  EXPECT_EQ(c.v, 9) << "the version is not checked";
}

TEST(SaveData, WrongTypedFieldsFallBackOneByOneWithoutThrowing) {
  const SaveData s =
      saveFromText(R"({"wins":"lots","losses":[1,"x"],"games":-3,"pots":1.5,"cloth":7,"daily":5,)"
                   R"("settings":{"music":"no","guide":false},"best":4})");
  EXPECT_EQ(s.wins, (std::array<int, 3>{0, 0, 0}));
  // Arrays are repaired slot by slot. Of [1,"x"] the 1 is kept, the text becomes 0, and the absent
  // third slot is 0 too.
  EXPECT_EQ(s.losses, (std::array<int, 3>{1, 0, 0}));
  // A negative count and a fractional one are both refused although they are numbers; 1.5 pots
  // gives 0, not a truncated 1.
  EXPECT_EQ(s.games, 0);
  EXPECT_EQ(s.pots, 0);
  EXPECT_EQ(s.cloth, "green");
  // A section that is not an object at all falls back as a whole.
  EXPECT_EQ(s.daily.streak, 0);
  EXPECT_TRUE(s.settings.music);
  EXPECT_FALSE(s.settings.guide);
  EXPECT_EQ(s.best, 4);
}

TEST(SaveData, WritesTheFixedFieldOrderAndKeepsUnknownFields) {
  const std::string stored =
      R"({"future":{"a":1},"settings":{"guide":false,"haptics":true},"cloth":"blue",)"
      R"("daily":{"mood":"ok","streak":2},"v":1,"zeta":[1]})";
  const SaveData s = saveFromText(stored);
  // The ordered type is needed here, because plain json sorts its keys and would hide the order
  // being checked.
  const ordered_json out = saveToJson(s);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.items())
    keys.push_back(k);
  // The stored text lists its keys in another order and lacks several; writing restores the fixed
  // sequence, fills the gaps and puts the unknown keys last.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "wins", "losses", "games", "pots", "best", "cloth",
                                            "two", "daily", "run", "settings", "future", "zeta"}));
  EXPECT_EQ(out["future"], json::parse(R"({"a":1})"));
  // Comparing dumped text checks the order inside the section as well, with the unknown "mood"
  // after the known fields.
  EXPECT_EQ(out["daily"].dump(),
            R"({"last":"","streak":2,"played":0,"best":0,"bestDay":"","mood":"ok"})");
  EXPECT_EQ(out["settings"].dump(), R"({"sound":true,"music":true,"guide":false,"haptics":true})");
  EXPECT_TRUE(out["run"].is_null());
  EXPECT_EQ(saveToText(saveFromText(saveToText(s))), saveToText(s)) << "a stable round trip";
}

TEST(SaveData, ARunIsReadWhenSoundAndDroppedWhenMalformed) {
  Game g(Mode::practice, 0, 77);
  g.shots = {3, 0};
  ordered_json rec = saveToJson(SaveData{});
  // The run comes from a real game's snapshot, so reading has to accept exactly what
  // runSnapshotToJson writes.
  rec["run"] = runSnapshotToJson(g.snapshot());
  const SaveData ok = saveFromText(rec.dump());
  ASSERT_TRUE(ok.run.has_value());
  EXPECT_EQ(ok.run->mode, Mode::practice);
  EXPECT_EQ(ok.run->shots[0], 3);

  // One field of the wrong type is enough to drop the whole run; unlike the counters above, a run
  // is not repaired piece by piece.
  rec["run"]["balls"] = "gone";
  rec["games"] = 5;
  const SaveData bad = saveFromText(rec.dump());
  EXPECT_FALSE(bad.run.has_value());
  EXPECT_EQ(bad.games, 5) << "the rest of the record survives a bad run";
}

TEST(SaveData, LoadsAndStoresThroughTheStore) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and the path may
  // be built only after the call.
  char tmpl[] = "/tmp/caromi-save-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  {
    // The enclosing block ends this store's life before its directory is deleted at the end of the
    // test.
    Store store = Store::open(dir);
    EXPECT_EQ(loadSave(store).games, 0);
    SaveData s;
    s.games = 12;
    s.daily.last = "2026-03-01";
    storeSave(store, s);
    EXPECT_EQ(loadSave(store).games, 12);
    // Reading the raw text under the key, without loadSave, shows that the record really went into
    // the store as JSON.
    EXPECT_EQ(json::parse(*store.get(SAVE_KEY))["daily"]["last"], "2026-03-01");
  }
  // A store that cannot open: loading gives defaults, saving is ignored.
  Store closed;
  SaveData s;
  s.games = 3;
  storeSave(closed, s);
  EXPECT_EQ(s.games, 3);
  EXPECT_EQ(loadSave(closed).games, 0);
  std::filesystem::remove_all(dir);
}

TEST(Themes, OpenWithTotalWins) {
  // The totals sit on both sides of the limits: 2 is still blue and 3 opens red, 19 is still slate
  // and 20 opens gold.
  const struct {
    int total;
    const char* lastOpen;
  } cases[] = {{0, "green"},  {1, "blue"},   {2, "blue"},   {3, "red"},
               {6, "purple"}, {10, "slate"}, {19, "slate"}, {20, "gold"}};
  for (const auto& c : cases) {
    SaveData s;
    s.wins = {c.total, 0, 0};
    std::string last;
    int open = 0;
    for (const Theme& t : THEMES) {
      if (themeOpen(t, s)) {
        last = t.id;
        ++open;
      }
    }
    EXPECT_EQ(last, c.lastOpen) << c.total;
    // This catches gaps in the table. If the first and third themes were open but not the second,
    // the count would be 2 and THEMES[1] would be closed.
    EXPECT_EQ(themeOpen(THEMES[static_cast<std::size_t>(open - 1)], s), true);
  }
  SaveData spread;
  // Wins on different levels add up: 1 + 1 + 1 reaches the 3 that red asks for.
  spread.wins = {1, 1, 1};
  EXPECT_EQ(spread.totalWins(), 3);
  EXPECT_TRUE(themeOpen(themeById("red"), spread));
}

TEST(Levels, OpenWithAWinOnThePreviousLevel) {
  SaveData s;
  EXPECT_TRUE(s.levelOpen(0));
  EXPECT_FALSE(s.levelOpen(1));
  s.wins = {10, 0, 0};
  EXPECT_TRUE(s.levelOpen(1));
  EXPECT_FALSE(s.levelOpen(2));
  // A level looks just one step back. A win on level 1 opens level 2 even while level 1 itself
  // counts as closed.
  s.wins = {0, 1, 0};
  EXPECT_FALSE(s.levelOpen(1));
  EXPECT_TRUE(s.levelOpen(2));
  EXPECT_EQ(levelInfo(2).name, "Hard");
  EXPECT_EQ(levelInfo(7).sub, "Plans the next shot. Rarely misses.");
}

TEST(Levels, EveryLevelKeepsItsTextsAndOutOfRangeLevelsClamp) {
  struct Case {
    int level;
    std::string_view name, sub;
  };
  const Case cases[] = {
      {-1, "Easy", "Misses often. Good for learning."},
      {0, "Easy", "Misses often. Good for learning."},
      {1, "Medium", "Pots the easy ones."},
      {2, "Hard", "Plans the next shot. Rarely misses."},
      {3, "Hard", "Plans the next shot. Rarely misses."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(levelInfo(c.level).name, c.name) << c.level;
    EXPECT_EQ(levelInfo(c.level).sub, c.sub) << c.level;
  }
}

TEST(MixColor, BlendsChannelsRoundingHalvesUp) {
  // Half of 255 is 127.5, which rounds up to 128, or 80 in hex.
  EXPECT_EQ(mixColor("#000000", "#ffffff", 0.5), "#808080");
  // A weight of 0 returns the first colour and 1 the second, in lower case whatever the input
  // used.
  EXPECT_EQ(mixColor("#1F8A4C", "#0F5A30", 0), "#1f8a4c");
  EXPECT_EQ(mixColor("#1f8a4c", "#0F5A30", 1), "#0f5a30");
  EXPECT_EQ(mixColor("#000000", "#030303", 0.5), "#020202") << "1.5 rounds up";
  EXPECT_EQ(mixColor("#102030", "#000000", 0.5), "#081018");
}

TEST(SetTheme, TableLookKeepsTheCueAndCueLookChangesOnlyTheCue) {
  SaveData s;
  s.cloth = "red";
  Item table;
  table.palette = {"#204080", "#102040", "#c0d0e0", "#ffcc00", "#ffffff"};
  Item cue;
  cue.palette = {"#aa2233", "#331111", "#ffeedd", "#00ff88", "#ffffff"};
  const Theme red = themeById("red");

  const Theme plain = effectiveTheme(s, std::nullopt, std::nullopt);
  EXPECT_EQ(plain.cloth, red.cloth);
  EXPECT_EQ(plain.cue, red.cue);

  const Theme t = effectiveTheme(s, table, std::nullopt);
  // The expected colours are built with mixColor, whose arithmetic has its own test, so these
  // lines pin down which palette entries and weights feed each part: entries 0 and 1 for the
  // cloth, entry 1 for rails and background.
  EXPECT_EQ(t.cloth, mixColor("#204080", "#102040", 0.25));
  EXPECT_EQ(t.clothDeep, mixColor("#204080", "#102040", 0.62));
  EXPECT_EQ(t.rail, mixColor("#102040", "#5a3a20", 0.45));
  EXPECT_EQ(t.railDeep, mixColor("#102040", "#000000", 0.5));
  EXPECT_EQ(t.bg[0], mixColor("#102040", "#101522", 0.4));
  EXPECT_EQ(t.bg[1], mixColor("#102040", "#000000", 0.7));
  EXPECT_EQ(t.cue, red.cue) << "red's cue stays";

  const Theme both = effectiveTheme(s, table, cue);
  EXPECT_EQ(both.cloth, t.cloth);
  EXPECT_EQ(both.rail, t.rail);
  // The cue takes palette entry 2 mixed towards a fixed tone, then entries 0 and 3 unchanged.
  EXPECT_EQ(both.cue, (std::array<std::string, 3>{mixColor("#ffeedd", "#e9cf9a", 0.4), "#aa2233",
                                                  "#00ff88"}));

  s.cloth = "no-such-theme";
  EXPECT_EQ(effectiveTheme(s, std::nullopt, std::nullopt).id, "green");
  // The fallback to green applies to the returned theme and is not written back into the record.
  EXPECT_EQ(s.cloth, "no-such-theme");
}

TEST(Dates, PreviousDayCrossesMonthsYearsAndLeapDays) {
  EXPECT_EQ(previousDay("2026-03-10"), "2026-03-09");
  // 2026 is no leap year, so the day before 1 March is the 28th; 2024 below gives the 29th.
  EXPECT_EQ(previousDay("2026-03-01"), "2026-02-28");
  EXPECT_EQ(previousDay("2024-03-01"), "2024-02-29");
  EXPECT_EQ(previousDay("2027-01-01"), "2026-12-31");
  EXPECT_EQ(previousDay("2026-13-01"), "");
  EXPECT_EQ(previousDay("garbage"), "");
  EXPECT_EQ(localDateKey(0).size(), 10u);
}

}  // namespace
}  // namespace caromi
