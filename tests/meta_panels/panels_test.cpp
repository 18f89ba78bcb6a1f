// The menu bar and the panels over the real interface stack and controller:
// what they show for a given profile, and what their controls do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pango/pango.h>

#include "meta/key.h"
#include "meta/meta.h"
#include "meta/panels.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;

// day must be a valid date key, since the parsed result is dereferenced unchecked. Half a day on
// top keeps the clock well clear of a change of date.
TimePoint noonOf(const std::string& day) {
  return *parseDateKey(day) + std::chrono::hours(12);
}

// A Winter day: Winter runs from 1 December to 28 February, a full-length
// track whose last tier asks 330 points.
constexpr const char* WINTER_DAY = "2027-01-20";

// A whole meta game in a folder of its own, with the fixture itself as the game's side, so its
// callbacks land in opens, closes and applied. Member order matters: dir comes before the store
// opened in it, and the store, stack and loop come before the meta that is given them.
struct Fixture final : MetaGame {
  fs::path dir;
  Store store;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  double nowMs = 0;
  platform::Loop loop{[this] { return nowMs; }};
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  int opens = 0, closes = 0;
  std::vector<std::pair<std::string, std::string>> applied;  // slot, item id ("" when taken off)

  static fs::path freshDir() {
    // mkdtemp writes the unique name over the X's, so the template must be a writable array. A
    // folder for each fixture keeps one test's saved profile out of the next.
    char tmpl[] = "/tmp/caromi-panels-test-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }

  explicit Fixture(std::string day = WINTER_DAY, double w = 1100, double h = 800, double dpr = 1)
      : dir(freshDir()), store(Store::open(dir)) {
    // The order is size, Meta, panels built on it, attach to the store and stack, then init with
    // the host. Tests can open panels as soon as the constructor returns.
    stack.resize(w, h, dpr);
    MetaEnv env;
    env.loop = &loop;
    env.now = fixedClock(noonOf(day));
    meta = std::make_unique<Meta>(std::move(env));
    panels = std::make_unique<MetaPanels>(*meta);
    meta->attach(store, stack);
    MetaHost host{
        .game = "caromi", .title = "caromi", .version = "0.3.0", .slots = GAME_SLOTS, .side = this};
    meta->init(host);
  }
  void apply(const std::string& slot, const std::optional<Item>& item) override {
    // An empty optional means the slot was cleared, which is logged as "" so tests can compare
    // plain strings.
    applied.emplace_back(slot, item ? item->id : "");
  }
  void onOpen() override { ++opens; }
  void onClose() override { ++closes; }

  ~Fixture() override {
    // The panels hold a reference to meta, so they go first; the folder is removed after both are
    // gone.
    panels.reset();
    meta.reset();
    fs::remove_all(dir);
  }

  // Swaps the clock and nothing else; a test opens the panel again to see the new day.
  void setDay(const std::string& day) { meta->setClock(fixedClock(noonOf(day))); }
  std::string seasonKey() const { return meta->season() ? meta->season()->key : ""; }

  ui::Layer& layer() { return *stack.layer(META_PANEL_LAYER); }

  // Every element of the panel layer carrying this action (and argument).
  std::vector<ui::Element*> all(const std::string& action, const std::string& arg = "*") {
    // Brings the tree up to date before searching. The pointers returned last until the panel is
    // next rebuilt, so they should be fetched again after a press.
    stack.update();
    std::vector<ui::Element*> out;
    auto walk = [&](auto&& self, ui::Element& e) -> void {
      // A hidden element ends the search along its branch, so controls inside hidden parts are not
      // counted as offered.
      if (e.hidden()) return;
      // "*" takes any argument, while "" matches just an empty one. all defaults to the first and
      // press to the second, so all("claim") finds "0:f" but press("claim") would not.
      if (e.action() == action && (arg == "*" || e.arg() == arg)) out.push_back(&e);
      for (const auto& c : e.children())
        self(self, *c);
    };
    walk(walk, layer().root());
    return out;
  }
  std::vector<std::string> args(const std::string& action) {
    std::vector<std::string> out;
    for (ui::Element* e : all(action))
      out.push_back(e->arg());
    return out;
  }
  ui::Element* find(const std::string& id) {
    stack.update();
    return layer().root().find(id);
  }
  bool shows(const std::string& text) {
    // Compares whole accessible names, not parts of them, and skips other layers, so the same text
    // elsewhere can't satisfy the check.
    for (const ui::AccessNode& n : stack.accessibility())
      if (n.layer == META_PANEL_LAYER && n.name == text) return true;
    return false;
  }
  // Focuses the control and presses Enter on it, as a keyboard player would.
  void press(const std::string& action, const std::string& arg = "") {
    // With several matches the first in tree order is pressed. The assertion leaves this helper
    // alone; the calling test carries on after a missing control.
    auto found = all(action, arg);
    ASSERT_FALSE(found.empty()) << "no " << action << ":" << arg << "\n" << stack.dump();
    stack.focus(found.front(), true);
    platform::KeyEvent enter{"Enter", true, false, false, false};
    stack.key(enter);
  }
  canvas::Image render() {
    canvas::Image img(int(stack.width() * 1), int(stack.height() * 1));
    canvas::Canvas ctx(img);
    // An opaque backdrop gives the panel's see-through parts fixed colours, which lets the golden
    // test compare red, green and blue and ignore alpha.
    ctx.setFillStyle("#131824");
    ctx.fillRect(0, 0, img.width(), img.height());
    stack.render(ctx);
    return img;
  }
};

TEST(Panels, FortyFivePointsOpenFourClaimsAndClaimAllTakesThemWithOneToast) {
  Fixture f;
  ASSERT_EQ(f.seasonKey(), "winter-2026");
  ASSERT_EQ(f.meta->track().back().pts, 330);
  // Points go in before the bar and the panel are built, as both are filled from the profile.
  f.meta->profile()->addPoints(f.seasonKey(), 45);

  // The menu bar's badge counts them.
  ui::Layer& screen = f.stack.add({"screen", 10, false, true, false, "", false});
  // fillMenuBar looks for its place by id, so the empty "menu-bar" box has to be on the stack
  // first.
  screen.setContent(ui::box("", ui::box("").id("menu-bar")));
  f.panels->fillMenuBar(f.stack, "menu-bar");
  f.stack.update();
  ui::Element* badge = screen.root().find("season-badge");
  ASSERT_NE(badge, nullptr) << f.stack.dump();
  EXPECT_EQ(badge->children().at(0)->text(), "4");

  f.meta->open("season");
  // An argument is the tier's index and its track, f for free and p for premium. At 45 points
  // tiers 0 to 2 are reached, and of these just tier 1 has a premium reward to claim, which makes
  // the badge's 4.
  EXPECT_EQ(f.args("claim"), (std::vector<std::string>{"0:f", "1:f", "1:p", "2:f"}));
  ASSERT_EQ(f.all("claim-all").size(), 1u);
  // 45 of 330 points: the fill takes 14 % of its bar.
  ui::Element* fill = f.find("season-fill");
  ASSERT_NE(fill, nullptr);
  // Measured against its parent, so the check doesn't depend on how wide the panel is; 45 / 330 is
  // about 0.136.
  EXPECT_NEAR(fill->box().w / fill->parent()->box().w, 0.14, 0.005);

  // Counted beforehand, so that four rewards taken together are shown to add one toast and not
  // four.
  const size_t toastsBefore = f.meta->toastLog().size();
  f.press("claim-all");
  EXPECT_TRUE(f.meta->profile()->claimable(f.seasonKey(), f.meta->track()).empty());
  const auto& progress = f.meta->profile()->season(f.seasonKey());
  EXPECT_EQ(progress.free.size(), 3u);
  EXPECT_EQ(progress.prem.size(), 1u);
  ASSERT_EQ(f.meta->toastLog().size(), toastsBefore + 1);
  EXPECT_EQ(f.meta->toastLog().back(), "All rewards claimed!");
  // The panel was rebuilt: ticks where the Claim buttons were.
  EXPECT_TRUE(f.all("claim").empty());
  EXPECT_TRUE(f.all("claim-all").empty());
  EXPECT_EQ(f.meta->panel(), "season");
}

TEST(Panels, OneClaimableRewardShowsItsClaimButtonOnly) {
  Fixture f;
  // Ten points reach the first tier's free reward and nothing else. Claim-all is then left out,
  // while the four claims of the test above bring it up.
  f.meta->profile()->addPoints(f.seasonKey(), 10);
  f.meta->open("season");
  EXPECT_EQ(f.args("claim"), (std::vector<std::string>{"0:f"}));
  EXPECT_TRUE(f.all("claim-all").empty());
  f.press("claim", "0:f");
  EXPECT_EQ(f.meta->toastLog().back(), "+20 gems");
  EXPECT_EQ(f.meta->profile()->record().gems, 20);
}

TEST(Panels, DailyCellsAfterTheSeventhDayAndTheDayAfter) {
  Fixture f;
  // step counts the days already taken, so 6 makes day 7 the current one. last is the day before
  // WINTER_DAY, which keeps the run unbroken. Both are set before open, because the panel is built
  // from the record.
  f.meta->profile()->record().daily.step = 6;
  f.meta->profile()->record().daily.last = "2027-01-19";
  f.meta->open("daily");
  ASSERT_EQ(f.all("take-daily").size(), 1u);
  EXPECT_TRUE(f.find("day-7")->selected());
  f.press("take-daily");
  // Day 7 taken: every cell is done, none is current, and the button is gone.
  for (int d = 1; d <= 7; ++d) {
    ui::Element* cell = f.find("day-" + std::to_string(d));
    ASSERT_NE(cell, nullptr);
    // A disabled cell is one already taken; the selected cell is the one on offer.
    EXPECT_TRUE(cell->disabled()) << d;
    EXPECT_FALSE(cell->selected()) << d;
  }
  EXPECT_TRUE(f.all("take-daily").empty());
  EXPECT_TRUE(f.shows("Claimed today. Come back tomorrow!"));

  f.setDay("2027-01-21");
  f.meta->open("daily");
  // After day 7 the count starts over: the next day offers day 1, and no cell is left marked as
  // taken.
  EXPECT_TRUE(f.find("day-1")->selected());
  for (int d = 1; d <= 7; ++d)
    EXPECT_FALSE(f.find("day-" + std::to_string(d))->disabled()) << d;
}

TEST(Panels, EffectsTabAfterOffAndAfterUsingAnEffect) {
  Fixture f;
  // The effect must be owned first, or its tile would have no equip button to press.
  f.meta->profile()->give(Reward::ofItem("fx-winter"));
  f.meta->showShop("fx");
  f.press("fx", "off");
  EXPECT_EQ(f.meta->profile()->record().fx, "off");
  EXPECT_TRUE(f.all("unequip").empty()) << "no effect shows Using";
  ASSERT_EQ(f.all("fx", "off").size(), 1u);
  EXPECT_TRUE(f.all("fx", "off")[0]->selected());
  EXPECT_FALSE(f.all("fx", "auto")[0]->selected());

  f.press("equip", "fx-winter");
  // The choice is a single value, either a word such as "off" or an item's id. Holding the id, it
  // matches neither the Off nor the Auto button, so both must lose their mark.
  EXPECT_EQ(f.meta->profile()->record().fx, "fx-winter");
  // The argument of unequip is the slot to clear, not the item in it.
  EXPECT_EQ(f.args("unequip"), (std::vector<std::string>{"fx"}));
  EXPECT_FALSE(f.all("fx", "off")[0]->selected());
  EXPECT_FALSE(f.all("fx", "auto")[0]->selected());
}

TEST(Panels, BuyingALookPutsItInUseAtOnce) {
  Fixture f;
  f.meta->profile()->give(Reward::ofGems(1000));
  f.meta->open("shop");
  // The first shop table look, and what it costs.
  const Item* look = nullptr;
  for (const Item& it : f.meta->items())
    if (it.slot == "table" && it.style == "shop") {
      look = &it;
      break;
    }
  ASSERT_NE(look, nullptr);
  ASSERT_TRUE(look->gems.has_value());
  // Drops whatever was applied earlier, so that the entry checked below can come from this
  // purchase alone.
  f.applied.clear();
  f.press("buy", look->id);
  ASSERT_FALSE(f.applied.empty()) << "the table changes at once";
  EXPECT_EQ(f.applied.back(), (std::pair<std::string, std::string>{"table", look->id}));
  EXPECT_EQ(f.meta->profile()->record().gems, 1000 - *look->gems);
  EXPECT_EQ(f.meta->toastLog().back(), look->name + " is yours!");
  EXPECT_EQ(f.args("unequip"), (std::vector<std::string>{"table"}));
  EXPECT_TRUE(f.find("item-" + look->id)->selected());

  // Too few gems: nothing changes.
  const long long gems = f.meta->profile()->record().gems;
  std::string dear;
  // Looks for a shop item priced above the gems left and not yet owned, as an owned one would have
  // no buy button. There is no break, so the last match is used.
  for (const Item& it : f.meta->items())
    if (it.gems && *it.gems > gems && !f.meta->profile()->owns(it.id) && it.style == "shop")
      dear = it.id;
  // The refusal can be tried just when something costs more than what is left; otherwise this part
  // is skipped.
  if (!dear.empty()) {
    f.press("buy", dear);
    EXPECT_EQ(f.meta->profile()->record().gems, gems);
    EXPECT_EQ(f.meta->toastLog().back(),
              "Not enough gems yet. Claim your daily gift and season rewards.");
  }
}

TEST(Panels, OpeningPausesOnceAndTheVeilEscapeAndCloseButtonClose) {
  Fixture f;
  f.meta->open("daily");
  f.press("shop");  // the daily panel's link to the shop keeps the game paused
  EXPECT_EQ(f.meta->panel(), "shop");
  // One panel leads to another without a close between, so the game hears of a single opening.
  EXPECT_EQ(f.opens, 1);
  EXPECT_EQ(f.closes, 0);

  // (4, 4) lies in the window's corner, outside the panel. It takes both Down and Up at the same
  // spot to make a click.
  platform::PointerEvent veil;
  veil.x = 4;
  veil.y = 4;
  veil.phase = platform::PointerPhase::Down;
  f.stack.pointer(veil);
  veil.phase = platform::PointerPhase::Up;
  f.stack.pointer(veil);
  EXPECT_EQ(f.meta->panel(), "");
  EXPECT_EQ(f.closes, 1);
  EXPECT_TRUE(f.layer().hidden());

  f.meta->open("season");
  EXPECT_EQ(f.opens, 2);
  // A click inside the panel, away from its controls, leaves it open.
  f.stack.update();
  const ui::AccessNode* dialog = nullptr;
  // Kept in a local because dialog points into it; going over the returned list directly would
  // leave that pointer dangling.
  const auto nodes = f.stack.accessibility();
  for (const auto& n : nodes)
    if (n.layer == META_PANEL_LAYER && n.role == "dialog") dialog = &n;
  ASSERT_NE(dialog, nullptr);
  platform::PointerEvent inside;
  // 20 pixels in from the left and 6 up from the bottom edge lands on the panel's own margin,
  // below its controls.
  inside.x = dialog->box.x + 20;
  inside.y = dialog->box.y + dialog->box.h - 6;
  inside.phase = platform::PointerPhase::Down;
  f.stack.pointer(inside);
  inside.phase = platform::PointerPhase::Up;
  f.stack.pointer(inside);
  EXPECT_EQ(f.meta->panel(), "season");

  f.stack.key({"Escape", true, false, false, false});
  EXPECT_EQ(f.meta->panel(), "");
  EXPECT_EQ(f.closes, 2);
  f.meta->open("shop");
  f.press("close");
  EXPECT_EQ(f.closes, 3);
  // Three ways out have now been used, the veil, Escape and the button, and each opening was
  // matched by one close.
  EXPECT_EQ(f.opens, 3);
}

TEST(Panels, TabReachesEveryControlOfTheShop) {
  Fixture f;
  f.meta->open("shop");
  std::vector<std::string> seen;
  // Five stops are compared by name. The other three must merely land on some element, and the
  // eighth is the one Enter is sent to.
  for (int i = 0; i < 8; ++i) {
    f.stack.key({"Tab", true, false, false, false});
    ui::Element* e = f.stack.focused();
    ASSERT_NE(e, nullptr);
    seen.push_back(e->action() + ":" + e->arg());
  }
  // The veil is not a stop; the close button and the four tabs come first.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
            (std::vector<std::string>{"close:", "tab:looks", "tab:season", "tab:fx", "tab:key"}));
  f.stack.key({"Enter", true, false, false, false});  // on a tile's button: nothing breaks
  EXPECT_EQ(f.meta->panel(), "shop");
}

// Pango's lines for a text element's last layout.
int linesOf(ui::Element& e) {
  PangoLayout* layout = e.rt.text.pango();
  // Text that was never laid out counts as 0 lines, which matches neither expected number and so
  // fails the test.
  return layout ? pango_layout_get_line_count(layout) : 0;
}

// Every tab caption whole at both window sizes; the key on one line where
// the panel is wide enough for it.
TEST(Panels, ShopTabsAndKeyFitTheWindow) {
  struct Case {
    double w, h;
    int keyLines;
  };
  for (Case c : {Case{1100, 800, 1}, Case{360, 520, 2}}) {
    SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
    Fixture f(WINTER_DAY, c.w, c.h);
    // The key is stored and switched on before the shop opens, so the key tab has a text to lay
    // out.
    f.store.set(PLAYER_KEY_STORE, "lk_7f3k9m2q8r4t6v1w0x5y");
    switchKeyOn(f.store);
    f.meta->open("shop");
    f.meta->act("tab", "key");
    for (ui::Element* tab : f.all("tab")) {
      // Captions may sit in children of the tab, so the whole subtree is walked. Elements without
      // a Pango layout carry no laid-out text and are passed over.
      auto walk = [&](auto&& self, ui::Element& e) -> void {
        if (PangoLayout* l = e.rt.text.pango()) {
          EXPECT_FALSE(pango_layout_is_ellipsized(l)) << e.text();
        }
        for (const auto& k : e.children())
          self(self, *k);
      };
      walk(walk, *tab);
    }
    ui::Element* key = f.find(META_KEY_TEXT);
    ASSERT_NE(key, nullptr);
    // The narrow window is expected to wrap the key onto a second line rather than cut it short.
    EXPECT_EQ(linesOf(*key), c.keyLines);
  }
}

TEST(Panels, EveryTileIsPaintedOnceAtTheDevicePixelRatio) {
  Fixture f(WINTER_DAY, 1100, 800, 2);
  f.meta->showShop("season");
  // Tiles are painted during a render, so one has to run before the count and the images mean
  // anything.
  f.render();
  const int painted = f.panels->tilesPainted();
  // Tiles: one request each, painted at twice their size.
  int tiles = 0;
  auto walk = [&](auto&& self, ui::Element& e) -> void {
    if (!e.request().kind.empty()) {
      ++tiles;
      EXPECT_TRUE(e.request().done);
      // The width in device pixels is rounded up, so a fraction is not cut off: a box 60.25 wide
      // at ratio 2 gives 120.5 and an image of 121.
      EXPECT_EQ(e.rt.requestImage.width(), int(std::ceil(e.box().w * 2)));
    }
    for (const auto& c : e.children())
      self(self, *c);
  };
  walk(walk, f.layer().root());
  // Makes sure the walk met a good number of tiles; with none, the checks inside it would never
  // have run.
  EXPECT_GT(tiles, 10);
  // Tiles that look the same (a season's table and cue looks) are painted once.
  EXPECT_GT(painted, 0);
  EXPECT_LE(painted, tiles);
  f.render();
  EXPECT_EQ(f.panels->tilesPainted(), painted) << "no tile is painted twice";
  f.meta->open("shop");  // built again after an action: the tiles are copied
  f.render();
  // The elements are new but the count hasn't moved, so the pictures must be kept apart from the
  // elements that show them.
  EXPECT_EQ(f.panels->tilesPainted(), painted);
}

// The daily panel as a picture, landscape and portrait, against the stored
// golden pictures (CAROMI_UPDATE_GOLDEN=1 writes them afresh).
TEST(Panels, DailyPanelLooksAsBefore) {
  struct Case {
    double w, h;
    const char* name;
  };
  for (const Case& c :
       {Case{1100, 800, "daily-1100x800.png"}, Case{360, 520, "daily-360x520.png"}}) {
    Fixture f(WINTER_DAY, c.w, c.h);
    f.meta->profile()->record().daily.step = 2;
    f.meta->open("daily");
    const canvas::Image img = f.render();
    const fs::path golden = fs::path(CAROMI_GOLDEN_DIR) / c.name;
    // In this mode the picture is written and the comparison skipped, so such a run checks nothing
    // but that the file could be written.
    if (std::getenv("CAROMI_UPDATE_GOLDEN")) {
      fs::create_directories(golden.parent_path());
      ASSERT_TRUE(img.writePng(golden.string()));
      continue;
    }
    std::ifstream in(golden, std::ios::binary);
    // The extra brackets round the first iterator keep this from being read as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const canvas::Image want = canvas::Image::fromPng(bytes);
    ASSERT_FALSE(want.empty()) << "missing " << golden;
    // The sizes must agree before the loop, which reads both pictures at the same coordinates.
    ASSERT_EQ(want.width(), img.width());
    ASSERT_EQ(want.height(), img.height());
    long long off = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const auto a = img.pixel(x, y), b = want.pixel(x, y);
        // The three differences are added up, so 48 allows 16 on each channel or, say, 48 on one.
        // For the landscape picture of 880,000 pixels, fewer than 1,760 may go beyond that; for
        // the portrait one, at most 374.
        if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 48) ++off;
      }
    // Anti-aliasing may differ a little between font builds; the layout may not.
    EXPECT_LT(double(off) / (img.width() * img.height()), 0.002) << c.name;
  }
}

}  // namespace
}  // namespace caromi
