// The shared layer's controller over a real store in a temporary folder, a
// real interface stack and a loop on a virtual clock: the season's colours,
// season points, looks and the overlay choice, the toast stack and the
// seasons download from a local HTTPS server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "meta/meta.h"
#include "net/https_server.h"
#include "platform/http.h"
#include "platform/store.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Local noon of a date.
TimePoint noonOf(const char* date) {
  // The parsed date is dereferenced without a check, so only well-formed "YYYY-MM-DD" texts may be
  // passed here.
  return *parseDateKey(date) + std::chrono::hours(12);
}

// Stands in for the drawn effect: each set() appends one FxChoice, so the last entry is what the
// overlay shows now and the earlier ones are its history. It holds only a reference, so the vector
// must outlive it.
class RecordingOverlay : public FxSink {
 public:
  explicit RecordingOverlay(std::vector<FxChoice>& seen) : seen_(seen) {}
  void set(const std::string& kind, const Palette& palette, bool gold) override {
    seen_.push_back({.kind = kind, .palette = palette, .gold = gold});
  }

 private:
  std::vector<FxChoice>& seen_;
};

// Makes overlays that record into `seen`.
struct RecordingMaker final : OverlayMaker {
  explicit RecordingMaker(std::vector<FxChoice>& seen) : seen_(seen) {}
  std::unique_ptr<FxSink> make(ui::Stack&) override {
    // The stack is not used. Every sink made here writes to the same vector, so the record runs on
    // when a rig starts a second controller.
    return std::make_unique<RecordingOverlay>(seen_);
  }

 private:
  std::vector<FxChoice>& seen_;
};

// The game's side: the looks put on it, in order.
struct LookRecorder final : MetaGame {
  std::vector<std::pair<std::string, std::optional<std::string>>> applied;
  void apply(const std::string& slot, const std::optional<Item>& item) override {
    // A null item means the slot was cleared and is kept as nullopt, which lets a test tell "table
    // taken off" from "table put on".
    applied.emplace_back(slot, item ? std::optional(item->id) : std::nullopt);
  }
  void onOpen() override {}
  void onClose() override {}
};

// One program's worth of surroundings for the controller.
struct Rig {
  fs::path dir;
  Store store;
  double ms = 0;
  // The loop reads `ms` through this rig, so its time stands still until advance() moves it; no
  // test has to wait for a toast to run out.
  platform::Loop loop{[this] { return ms; }};
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet, true};
  TimePoint now = noonOf("2026-12-31");  // New Year: a track of 3, 6, 11, … points
  LookRecorder game;
  std::vector<FxChoice> overlay;
  // Takes a reference to `overlay`, which therefore has to be declared before it.
  RecordingMaker overlayMaker{overlay};
  std::unique_ptr<Meta> meta;

  Rig() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal. Each rig gets a folder of its own.
    char tmpl[] = "/tmp/caromi-meta-test-XXXXXX";
    dir = mkdtemp(tmpl);
    store = Store::open(dir);
    stack.resize(800, 600, 1);
  }
  ~Rig() {
    // The controller holds pointers to the loop, the overlay maker and the game and works on the
    // store in `dir`, so it goes first, before the folder is removed and the other members are
    // destroyed.
    meta.reset();
    fs::remove_all(dir);
  }

  // Builds a controller on the rig's store and stack. A second call replaces the first controller
  // and reads the stored profile afresh, which is how tests play a program restart. Without
  // arguments there is no HTTP client and no site.
  Meta& start(HttpClient* http = nullptr, std::string site = "") {
    MetaEnv env;
    env.loop = &loop;
    env.http = http;
    env.site = std::move(site);
    // Reads the rig's date at each call, so a test can change `now` later. This calendar date is
    // separate from `ms`, the loop's time: advance() does not move it.
    env.now = [this] { return now; };
    env.overlay = &overlayMaker;
    meta = std::make_unique<Meta>(std::move(env));
    // attach() comes before init(): it hands over the store and the stack, and init() then brings
    // in the game whose looks are put on from that store.
    meta->attach(store, stack);
    MetaHost host{.game = "caromi",
                  .title = "caromi",
                  .version = "0.3.0",
                  .slots = GAME_SLOTS,
                  .side = &game};
    meta->init(host);
    return *meta;
  }

  void advance(double dt) {
    // Time moves first, so that timers falling due exactly at the new time run in this call.
    ms += dt;
    loop.runTimers();
  }

  // A profile not stored yet reads as JSON null instead of making the parser throw on empty text.
  json profile() { return json::parse(store.get("ludeva.lm.caromi").value_or("null")); }
  // Whether the interface's colour variable holds this colour.
  bool colour(const char* name, const char* text) {
    return stack.colorVariable(name) == ui::color(text);
  }
};

TEST(Season, RefreshSetsTheMarkerAndTheFourColoursAndKeepsThemWithoutASeason) {
  Rig rig;
  // This controller gets no date source and is attached but never initialised, so the colours
  // checked next are the ones attach() sets before a season is worked out.
  MetaEnv env;
  env.loop = &rig.loop;
  rig.meta = std::make_unique<Meta>(std::move(env));
  rig.meta->attach(rig.store, rig.stack);
  EXPECT_TRUE(rig.colour(ui::seasonal::BASE, "#5b8fd6")) << "Winter's start values";
  EXPECT_TRUE(rig.colour(ui::seasonal::ACCENT, "#9fd8ff"));

  Meta& m = rig.start();
  ASSERT_TRUE(m.season());
  EXPECT_EQ(m.season()->key, "newyear-2026");
  EXPECT_EQ(rig.stack.marker("season"), "newyear");
  EXPECT_TRUE(rig.colour(ui::seasonal::BASE, "#6a5cff"));
  EXPECT_TRUE(rig.colour(ui::seasonal::DEEP, "#120f3a"));
  EXPECT_TRUE(rig.colour(ui::seasonal::LIGHT, "#f1efff"));
  EXPECT_TRUE(rig.colour(ui::seasonal::ACCENT, "#ffd166"));
  EXPECT_EQ(m.items().size(), 80u);
  ASSERT_EQ(m.track().size(), 10u);
  EXPECT_EQ(m.track()[0].pts, 3);
  ASSERT_NE(m.item("fx-newyear-gold"), nullptr);
  EXPECT_EQ(m.item("nothing"), nullptr);

  // A file whose seasons match no day: no season, no track, colours kept.
  m.useSeasonsFile(*readSeasonsFile(R"({"v": 1, "updated": "2027-01-01", "seasons": []})"));
  EXPECT_FALSE(m.season());
  EXPECT_TRUE(m.track().empty());
  EXPECT_EQ(rig.stack.marker("season"), "");
  EXPECT_TRUE(rig.colour(ui::seasonal::BASE, "#6a5cff"));
}

TEST(Season, TheCachedCopyIsUsedFromTheBuiltInFilesDateOn) {
  // The season runs from 01-01 to 12-31 and so covers the rig's 31 December. If the file is used,
  // the season must be "frost"; seeing "newyear" means the copy was passed over.
  const std::string frost = R"({"v": 1, "updated": "DATE", "seasons": [{"id": "frost",
      "name": "Frost", "kind": "base", "from": "01-01", "to": "12-31", "particles": "snow",
      "palette": {"base": "#102030", "deep": "#000000", "light": "#ffffff",
                  "accent": "#abcdef", "glow": "#ffffff"}}]})";
  // The two dates lie on either side of the limit: a day older than the built-in file is passed
  // over, the same date is enough. The download tests below are stricter and refuse an equal date.
  for (const auto& [date, used] : {std::pair{"2026-11-27", false}, {"2026-11-28", true}}) {
    Rig rig;
    std::string text = frost;
    text.replace(text.find("DATE"), 4, date);
    rig.store.set(SEASONS_KEY, text);
    Meta& m = rig.start();
    EXPECT_EQ(m.season()->id, used ? "frost" : "newyear") << date;
    EXPECT_EQ(rig.store.get(SEASONS_KEY), text) << "an older copy is left in the store";
  }
}

TEST(Points, TheRewardReadyToastShowsOnceWhenATierBecomesClaimable) {
  Rig rig;
  Meta& m = rig.start();
  const std::string ready = "New Year reward ready! Open the season to claim it.";
  m.points(2);
  EXPECT_TRUE(m.toastLog().empty()) << "2 of 3 points: nothing to claim yet";
  m.points(1);
  EXPECT_EQ(m.toastLog(), std::vector<std::string>{ready});
  m.points(1);  // 4 points: still only tier 1
  // Negative amounts take nothing away: the total stays at 2 + 1 + 1 = 4, as the stored profile
  // shows below.
  m.points(-4);
  m.points(0.4);  // rounds to nothing
  EXPECT_EQ(m.toastLog().size(), 1u);
  EXPECT_EQ(rig.profile()["seasons"]["newyear-2026"]["pts"], 4);

  // Claiming the reward and earning the next tier shows it again.
  EXPECT_TRUE(m.act("claim", "0:f"));
  EXPECT_EQ(m.toastLog().back(), "+20 gems");
  // 4 + 2 = 6 points, exactly what the second tier needs.
  m.points(2);
  EXPECT_EQ(m.toastLog().back(), ready);
  // Claimed tiers are stored by index from zero, so the first tier's free reward is 0.
  EXPECT_EQ(rig.profile()["seasons"]["newyear-2026"]["free"], json::parse("[0]"));

  // Without a season nothing is counted.
  m.useSeasonsFile(*readSeasonsFile(R"({"v": 1, "updated": "2027-01-01", "seasons": []})"));
  m.points(50);
  EXPECT_EQ(rig.profile()["seasons"]["newyear-2026"]["pts"], 6);
}

TEST(Looks, EquipUnequipAndTheOverlayChoices) {
  Rig rig;
  // The profile names no chosen effect and no equipped looks, so the start must fall back to the
  // season's own effect, although two others are owned.
  rig.store.set(
      "ludeva.lm.caromi",
      R"({"v": 1, "gems": 0, "inv": ["spring-table", "fx-halloween", "fx-winter-gold"]})");
  Meta& m = rig.start();
  // Palettes are fetched by position: entry 0 has to stay winter and entry 5 Halloween, or the
  // expectations below compare with the wrong colours.
  const Palette winter = BUILTIN_SEASONS.seasons[0].palette;
  const Palette newYear = m.season()->palette;
  const Palette halloween = BUILTIN_SEASONS.seasons[5].palette;
  EXPECT_EQ(m.shownFx(), (FxChoice{.kind = "confetti", .palette = newYear, .gold = false}));
  EXPECT_EQ(rig.overlay.back(), m.shownFx()) << "the overlay is set at start-up";

  m.equip(*m.item("spring-table"));
  EXPECT_EQ(rig.game.applied.back(),
            (std::pair<std::string, std::optional<std::string>>{"table", "spring-table"}));
  EXPECT_EQ(rig.profile()["eq"], json::parse(R"({"table": "spring-table"})"));
  m.unequip("table");
  EXPECT_EQ(rig.game.applied.back().second, std::nullopt);
  // Taking a look off removes its key; no null or empty entry stays behind in the record.
  EXPECT_EQ(rig.profile()["eq"], json::object());

  // One step of a sequence: what is done, what the overlay must then show and what the profile's
  // "fx" field must hold.
  struct Case {
    const char* how;
    std::function<void()> act;
    FxChoice shown;
    const char* stored;
  };
  // The order matters, since all steps act on one controller and keep what the step before left.
  // "not a choice" expects "off" only because "off" came just before it, and "an effect not owned"
  // expects "auto" for the same reason.
  const Case cases[] = {
      {"an effect of another season",
       [&] { m.equip(*m.item("fx-halloween")); },
       {"bats", halloween, false},
       "fx-halloween"},
      {"the golden effect",
       [&] { m.equip(*m.item("fx-winter-gold")); },
       {"snow", winter, true},
       "fx-winter-gold"},
      {"off", [&] { m.act("fx", "off"); }, {"none", winter, false}, "off"},
      {"not a choice", [&] { m.act("fx", "sparkle"); }, {"none", winter, false}, "off"},
      {"auto", [&] { m.act("fx", "auto"); }, {"confetti", newYear, false}, "auto"},
      {"an effect not owned",
       [&] { m.act("equip", "fx-spring"); },
       {"confetti", newYear, false},
       "auto"},
      {"unequip the effect",
       [&] {
         m.equip(*m.item("fx-halloween"));
         m.act("unequip", "fx");
       },
       {"confetti", newYear, false},
       "auto"},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(m.shownFx(), c.shown) << c.how;
    EXPECT_EQ(rig.overlay.back(), c.shown) << c.how;
    EXPECT_EQ(rig.profile()["fx"], c.stored) << c.how;
  }
  // Effects live in the profile's own "fx" field, so equipping one must not leave an entry among
  // the equipped looks.
  EXPECT_FALSE(rig.profile()["eq"].contains("fx"));

  // An owned effect chosen by hand that the catalogue no longer has: the season's own.
  auto record = rig.profile();
  record["fx"] = "fx-gone";
  // Listed as owned, so that only its absence from the catalogue can be the reason it is not
  // shown.
  record["inv"].push_back("fx-gone");
  rig.store.set("ludeva.lm.caromi", record.dump());
  EXPECT_EQ(rig.start().shownFx().kind, "confetti");
  // With no season, "auto" is the same as off.
  rig.now = noonOf("2032-02-29");
  // Even with nothing to show, the choice carries a palette: winter's, as for "off" with a season.
  EXPECT_EQ(rig.start().shownFx(), (FxChoice{.kind = "none", .palette = winter, .gold = false}));
}

TEST(Looks, EquippedLooksArePutOnAtStartInStoredOrder) {
  Rig rig;
  rig.store.set("ludeva.lm.caromi", R"({"v": 1, "inv": ["winter-cue", "ember-table"],
      "eq": {"cue": "winter-cue", "fx": "fx-winter", "table": "ember-table"}})");
  rig.start();
  using Put = std::pair<std::string, std::optional<std::string>>;
  // The "fx" entry stored among the looks is not handed to the game; only the cue and the table
  // are.
  EXPECT_EQ(rig.game.applied, (std::vector<Put>{{"cue", "winter-cue"}, {"table", "ember-table"}}));

  // Not owned, or not in the catalogue: skipped and left in the record.
  Rig other;
  // The two entries fail for different reasons: "nothing-table" is owned but not in the catalogue,
  // "winter-cue" is in the catalogue but not owned.
  other.store.set("ludeva.lm.caromi", R"({"v": 1, "inv": ["nothing-table"],
      "eq": {"table": "nothing-table", "cue": "winter-cue"}})");
  other.start();
  EXPECT_TRUE(other.game.applied.empty());
  other.meta->points(1);  // saves the record
  EXPECT_EQ(other.profile()["eq"]["cue"], "winter-cue");
}

TEST(Toasts, AtMostTwoAboveThePanelsGoneAfterThreeSecondsAndClickThrough) {
  Rig rig;
  Meta& m = rig.start();
  ui::Layer* layer = rig.stack.layer(META_TOASTS_LAYER);
  ASSERT_NE(layer, nullptr);
  EXPECT_GT(layer->order(), META_PANEL_ORDER);
  EXPECT_LT(layer->order(), 50) << "below the game's splash";
  m.toast("one");
  rig.advance(1000);
  m.toast("two");
  m.toast("three");
  // The third toast pushes out the oldest, "one", well before its time is up.
  EXPECT_EQ(m.toasts(), (std::vector<std::string>{"two", "three"}));
  rig.stack.update();
  int shown = 0;
  for (const ui::AccessNode& n : rig.stack.accessibility()) {
    if (n.layer != META_TOASTS_LAYER || n.role != "text") continue;
    ++shown;
    EXPECT_LT(n.box.y, 100) << "at the top of the window";
    EXPECT_FALSE(rig.stack.hits(n.box.x + n.box.w / 2, n.box.y + n.box.h / 2))
        << "toasts let the pointer through";
  }
  // Guards the loop above, which would pass without checking anything if no toast were found.
  EXPECT_EQ(shown, 2);
  // "two" and "three" both appeared at 1000 ms, so they are due together: one millisecond early
  // both still stand, and the next one removes both.
  rig.advance(META_TOAST_GONE_MS - 1);
  EXPECT_EQ(m.toasts().size(), 2u);
  rig.advance(1);
  EXPECT_TRUE(m.toasts().empty());
  // The log keeps every toast, also the one that was pushed out.
  EXPECT_EQ(m.toastLog().size(), 3u);
}

TEST(Actions, BuyingSpendsOnceAndPutsTheLookInUse) {
  Rig rig;
  rig.store.set("ludeva.lm.caromi", R"({"v": 1, "gems": 400})");
  Meta& m = rig.start();
  const std::string short_ = "Not enough gems yet. Claim your daily gift and season rewards.";
  m.act("buy", "winter-table");  // 350 gems
  EXPECT_EQ(m.toastLog().back(), "Winter table is yours!");
  EXPECT_EQ(rig.game.applied.back().second, "winter-table");
  // 400 - 350 = 50 gems are left, which is too little for the spring table tried below.
  EXPECT_EQ(rig.profile()["gems"], 50);
  EXPECT_EQ(m.panel(), "shop");
  m.act("buy", "winter-table");  // owned: nothing more to pay
  EXPECT_EQ(rig.profile()["gems"], 50);
  m.act("buy", "spring-table");
  EXPECT_EQ(m.toastLog().back(), short_);
  m.act("buy", "winter-table-deluxe");  // a season reward has no price
  EXPECT_EQ(m.toastLog().back(), short_);
  EXPECT_EQ(rig.profile()["inv"], json::parse(R"(["winter-table"])"));

  m.act("take-daily");
  EXPECT_EQ(m.toastLog().back(), "New Year reward ready! Open the season to claim it.")
      << "the daily gift's 5 points reach tier 1";
  // The gems toast comes first and the reward toast after it, so it is the last but one.
  EXPECT_EQ(*(m.toastLog().end() - 2), "+10 gems");
  m.act("take-daily");  // once a day
  // 50 + 10 = 60: the second call on the same day adds nothing.
  EXPECT_EQ(rig.profile()["gems"], 60);
  m.act("close");
  EXPECT_EQ(m.panel(), "");
}

// ---- the seasons download ----

const char* NEWER = R"({"v": 1, "updated": "2026-12-01", "seasons": [{"id": "frost",
    "name": "Frost", "kind": "base", "from": "01-01", "to": "12-31", "particles": "snow",
    "palette": {"base": "#102030", "deep": "#000000", "light": "#ffffff",
                "accent": "#abcdef", "glow": "#ffffff"}}]})";

// Serves `body_` as the seasons file from a local HTTPS server. run() sets the body, builds the
// client and starts the controller; the tests then look at the outcome, the store and the
// interface.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads `body_` when a request comes in, so each run can serve its own text from
    // the one route.
    server_.routes().Get("/seasons.json",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           cacheControl_ = req.get_header_value("Cache-Control");
                           res.set_content(body_, "application/json");
                         });
    ASSERT_TRUE(server_.start());
  }

  // Starts the controller and waits for the download's answer.
  Meta& run(Rig& rig, std::string body) {
    body_ = std::move(body);
    // The client may reach only this server and is given the server's CA file, with which its
    // local certificate can be verified.
    http_ =
        std::make_unique<HttpClient>(rig.loop, ContentPolicy({server_.origin()}), server_.caFile());
    Meta& m = rig.start(http_.get(), server_.origin());
    // Real time here, not the rig's virtual clock, because the network exchange is real. If the
    // limit passes, run() returns with the state still pending and the caller's check of it fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m.seasonsDownload() == SeasonsDownload::pending &&
           std::chrono::steady_clock::now() < limit) {
      // The answer arrives as work posted to the loop, and nothing else runs the loop here;
      // without this call the state would stay pending.
      rig.loop.runPosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m;
  }

  testing::HttpsServer server_;
  std::string body_;
  std::string cacheControl_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(Download, ANewerValidFileIsStoredThenUsed) {
  Rig rig;
  Meta& m = run(rig, NEWER);
  EXPECT_EQ(m.seasonsDownload(), SeasonsDownload::taken);
  EXPECT_EQ(rig.store.get(SEASONS_KEY), NEWER);
  EXPECT_EQ(m.seasonsFile().updated, "2026-12-01");
  EXPECT_EQ(m.season()->id, "frost");
  EXPECT_EQ(rig.stack.marker("season"), "frost");
  EXPECT_TRUE(rig.colour(ui::seasonal::ACCENT, "#abcdef"));
  EXPECT_EQ(rig.overlay.back().kind, "snow") << "the overlay is set again";
  EXPECT_NE(cacheControl_.find("no-cache"), std::string::npos) << cacheControl_;
  // The client was built on the rig's loop but belongs to the fixture, which outlives this local
  // rig, so it has to be released before the rig goes.
  http_.reset();
}

TEST_F(Download, NotNewerOrNotValidIsRefused) {
  std::string same = NEWER;
  // The built-in file's own date: an otherwise good file that is equal, not newer.
  same.replace(same.find("2026-12-01"), 10, "2026-11-28");
  std::string invalid = NEWER;
  // The search is case-sensitive and finds the id, not the name "Frost", so the id alone becomes
  // bad.
  invalid.replace(invalid.find("frost"), 5, "A1");
  for (const std::string& body : {same, invalid, std::string("not json")}) {
    // A fresh rig for each body, so that nothing stored or loaded in one round can affect the
    // next.
    Rig rig;
    Meta& m = run(rig, body);
    EXPECT_EQ(m.seasonsDownload(), SeasonsDownload::refused) << body;
    EXPECT_FALSE(rig.store.get(SEASONS_KEY)) << body;
    EXPECT_EQ(m.season()->id, "newyear");
    http_.reset();
  }
}

TEST_F(Download, AFileThatCannotBeStoredIsNotUsed) {
  Rig rig;
  // Swapped in before run() attaches the store. The body is valid and newer, so the failed write
  // alone decides: a file is used only once it has been stored.
  rig.store = Store();  // a store that takes no writes
  Meta& m = run(rig, NEWER);
  EXPECT_EQ(m.seasonsDownload(), SeasonsDownload::refused);
  EXPECT_EQ(m.season()->id, "newyear");
  http_.reset();
}

TEST_F(Download, TheDebugFlagTurnsItOff) {
  Rig rig;
  rig.store.set("ludeva.debug", "1");
  Meta& m = run(rig, NEWER);
  EXPECT_EQ(m.seasonsDownload(), SeasonsDownload::none);
  EXPECT_TRUE(m.debug());
  // No request reached the server, so the download was never begun, rather than its answer being
  // dropped.
  EXPECT_EQ(server_.hits(), 0);
  http_.reset();
}

// The names and arguments controls carry (the places file and the
// accessibility tree show them) stand for these actions, and only these.
TEST(PanelActions, NamesAndArgumentsParseToTheirActions) {
  using namespace panel_action;
  // `want` gives the expected action type and is also the fallback result: after a mismatch the
  // checks on the returned fields can still run, with the failure already reported.
  auto is = [](const char* name, const char* arg, auto want) {
    SCOPED_TRACE(std::string(name) + " " + arg);
    const auto got = parsePanelAction(name, arg);
    using Want = decltype(want);
    const bool right = got && std::holds_alternative<Want>(*got);
    EXPECT_TRUE(right);
    return right ? std::get<Want>(*got) : want;
  };
  EXPECT_EQ(is("season", "", Open{}).panel, "season");
  EXPECT_EQ(is("daily", "", Open{}).panel, "daily");
  is("close", "", Close{});
  EXPECT_EQ(is("tab", "fx", Tab{}).name, "fx");
  // A claim is a tier number, a colon and "p" for premium or "f" for free. Any other form still
  // parses as a Claim, but with tier -1 and premium false, so "3:x" does not turn into a claim on
  // tier 3.
  for (const auto& [arg, tier, premium] :
       {std::tuple{"3:p", 3, true}, std::tuple{"0:f", 0, false}, std::tuple{"3:x", -1, false},
        std::tuple{"3", -1, false}, std::tuple{":p", -1, false}, std::tuple{"3p:f", -1, false}}) {
    const Claim c = is("claim", arg, Claim{});
    EXPECT_EQ(c.tier, tier) << arg;
    EXPECT_EQ(c.premium, premium) << arg;
  }
  is("claim-all", "", ClaimAll{});
  is("take-daily", "", TakeDaily{});
  EXPECT_EQ(is("buy", "ember-cue", Buy{}).id, "ember-cue");
  EXPECT_EQ(is("equip", "ember-cue", Equip{}).id, "ember-cue");
  EXPECT_EQ(is("unequip", "cue", Unequip{}).slot, "cue");
  EXPECT_EQ(is("fx", "off", ChooseFx{}).choice, "off");
  // The network part's names and unknown ones are no panel action.
  for (const char* other : {"makekey", "usekey", "share", "game", "levels", ""})
    EXPECT_FALSE(parsePanelAction(other, "")) << other;
}

// Controls are built from the actions: each is written as the name and
// argument above and reads back as itself.
TEST(PanelActions, EachIsWrittenAsItsNameAndArgumentAndReadsBack) {
  namespace pa = panel_action;
  const struct {
    PanelAction action;
    const char* name;
    const char* arg;
  } cases[] = {
      {pa::Open{"shop"}, "shop", ""},
      {pa::Close{}, "close", ""},
      {pa::Tab{"key"}, "tab", "key"},
      {pa::Claim{12, true}, "claim", "12:p"},
      {pa::Claim{0, false}, "claim", "0:f"},
      {pa::ClaimAll{}, "claim-all", ""},
      {pa::TakeDaily{}, "take-daily", ""},
      {pa::Buy{"ember-cue"}, "buy", "ember-cue"},
      {pa::Equip{"ember-cue"}, "equip", "ember-cue"},
      {pa::Unequip{"table"}, "unequip", "table"},
      {pa::ChooseFx{"auto"}, "fx", "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arg);
    const PanelActionText text = panelActionText(c.action);
    EXPECT_EQ(text.name, c.name);
    EXPECT_EQ(text.arg, c.arg);
    const auto back = parsePanelAction(text.name, text.arg);
    ASSERT_TRUE(back);
    // The index shows that the same kind of action came back; comparing the written argument next
    // shows that its values survived too, "12:p" for tier 12 premium.
    EXPECT_EQ(back->index(), c.action.index());
    EXPECT_EQ(panelActionText(*back).arg, c.arg);
  }
}

}  // namespace
}  // namespace caromi
