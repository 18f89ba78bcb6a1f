// The screens controller driven through the interface stack as a player
// would: real layout, real pointer presses, texts read from the element tree.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/save_data.h"
#include "app/ui.h"
#include "app/ui_parts.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

using ui::Element;

// The fixture hands this string to the Ui as the current day. The daily tests compare their
// records with the same constant, so no result depends on the clock of the machine.
constexpr const char* TODAY = "2026-12-16";

// The shared layer's places as the screens hand them over: each slot, in
// order, found in the screen layer when handed over, and the share text.
struct PlacesSeen : SharedLayer {
  std::vector<std::string> slots;
  // Starts as a text no results screen gives, because an empty share text is a valid expectation
  // below. If fillResults were not called, the first results case would fail instead of matching
  // "".
  std::string shareText = "(none)";

  // The lookup happens during the handover, so a screen that passes a slot before building its
  // element fails here. The check is an EXPECT, so the id is recorded and the run goes on even
  // when it fails.
  void seen(ui::Stack& st, const std::string& id) {
    slots.push_back(id);
    EXPECT_NE(st.layer("screen")->root().find(id), nullptr) << id;
  }
  void fillMenuBar(ui::Stack& st, const std::string& id) override { seen(st, id); }
  void fillResults(ui::Stack& st, const std::string& share, const std::string& games,
                   const std::string& text) override {
    seen(st, share);
    seen(st, games);
    shareText = text;
  }
};

// Fixture that owns a stack, a save and a Ui whose callbacks only append a word to log. No game
// runs behind it: a test reads log to learn which callbacks a press reached and in what order, and
// reads save for what the Ui changed by itself.
class Screens : public ::testing::Test {
 protected:
  // Landscape by the rule in make: 800 is not above 1.08 * 1100 = 1188. Calling make from the body
  // is fine because all members, ui_ and log included, are constructed by then.
  Screens() { make(1100, 800); }

  // Builds a new stack and Ui for a window of w by h. It can be called again inside a test, as
  // ControlsArrangement does; save, places and log carry over from the earlier Ui.
  void make(double w, double h) {
    // The old Ui goes first because it was built on the stack that the next line replaces. On the
    // first call there is nothing to release.
    ui_.reset();
    stack_ = std::make_unique<ui::Stack>(sheet_);
    stack_->resize(w, h, 1);
    UiActions a;
    a.cpu = [this](int level) { log.push_back("cpu:" + std::to_string(level)); };
    a.two = [this] { log.push_back("two"); };
    a.practice = [this] { log.push_back("practice"); };
    a.daily = [this] { log.push_back("daily"); };
    a.resume = [this] { log.push_back("resume"); };
    a.persist = [this] { log.push_back("persist"); };
    a.menu = [this] { log.push_back("menu"); };
    a.retry = [this] { log.push_back("retry"); };
    a.setTheme = [this] { log.push_back("setTheme"); };
    a.pause = [this](bool on) { log.push_back(on ? "pause:on" : "pause:off"); };
    a.clickSound = [this] { log.push_back("click"); };
    a.open = [this](const std::string& url) { log.push_back("open:" + url); };
    a.today = [] { return std::string(TODAY); };
    ui_ = std::make_unique<Ui>(*stack_, save, a, places);
    // A new Ui starts under a splash that catches the pointer, so presses would not reach the
    // screens below it.
    ui_->removeSplash();
    // A window counts as portrait only when clearly taller than wide: 900 x 1400 is (1400 > 972),
    // 1100 x 800 is not. ControlsArrangement repeats this formula, so change both together.
    ui_->setPortrait(h > 1.08 * w);
  }

  Ui& ui() { return *ui_; }
  ui::Layer& layer(const char* name) { return *stack_->layer(name); }

  // Every element of a layer, depth first.
  std::vector<Element*> all(const char* layerName) {
    std::vector<Element*> out;
    // A std::function rather than auto, since the lambda has to call itself by name.
    std::function<void(Element&)> walk = [&](Element& e) {
      out.push_back(&e);
      for (const auto& c : e.children())
        walk(*c);
    };
    walk(layer(layerName).root());
    return out;
  }

  // The element carrying an action whose caption (first line) is `caption`.
  Element* button(const std::string& caption, const char* layerName = "screen") {
    for (Element* e : all(layerName)) {
      if (e->action().empty() || e->hidden()) continue;
      const std::string first = e->children().empty() ? e->name() : e->children()[0]->text();
      if (first == caption || e->label() == caption) return e;
    }
    return nullptr;
  }

  // The second line is the button's second child. A null button or one without a second line gives
  // "", so a missing button shows up as a failed comparison and not as a crash.
  std::string subOf(Element* b) {
    return b && b->children().size() > 1 ? b->children()[1]->text() : "";
  }

  // Matches the whole text of a single element, not a part of it and not text joined across
  // children.
  bool hasText(const char* layerName, const std::string& t) {
    for (Element* e : all(layerName))
      if (e->text() == t && !e->hidden()) return true;
    return false;
  }

  // A press and release in the middle of the element.
  void click(Element* e) {
    // In a helper, ASSERT leaves only the helper. The test itself goes on, and its later checks on
    // log show that no press took place.
    ASSERT_NE(e, nullptr);
    // Runs the layout first, so that box() below reflects what the last show or update call built.
    stack_->update();
    ui::Layer* l = nullptr;
    // The element knows its root but the scroll offset belongs to the layer, so the layer is found
    // by comparing roots.
    for (const auto& candidate : stack_->layers())
      if (&candidate->root() == e->root()) l = candidate.get();
    ASSERT_NE(l, nullptr);
    const ui::Rect b = e->box();
    platform::PointerEvent p;
    p.x = b.x + b.w / 2;
    // The box is in the layer's own coordinates while the pointer is in the window's, so the
    // scroll is taken off. A box at y 900 with height 40 in a layer scrolled by 300 is pressed at
    // 620. The helper does not scroll the element into view.
    p.y = b.y + b.h / 2 - l->scrollY();
    p.phase = platform::PointerPhase::Down;
    stack_->pointer(p);
    p.phase = platform::PointerPhase::Up;
    stack_->pointer(p);
  }
  // Looks the button up at the moment of the press, so it stays usable after a rebuild, when a
  // pointer kept from before would not be.
  void click(const std::string& caption, const char* layerName = "screen") {
    Element* b = button(caption, layerName);
    ASSERT_NE(b, nullptr) << caption;
    click(b);
  }

  // The order of these members matters, as they are destroyed in reverse: ui_ goes before the
  // places, save and stack_ it was built from, and stack_ before its style sheet.
  ui::Stylesheet sheet_ = ui::houseStyle();
  std::unique_ptr<ui::Stack> stack_;
  SaveData save;
  PlacesSeen places;
  std::unique_ptr<Ui> ui_;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(Screens, MenuPutsContinueOrPlayTheComputerFirst) {
  // An empty line means there is no game to continue, so "Play the computer" takes the big primary
  // style. With a line given, "Continue" takes that style and shows the line as its second line.
  ui().showMenu("");
  EXPECT_EQ(button("Continue"), nullptr);
  Element* play = button("Play the computer");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(play->hasClass("big") && play->hasClass("primary"));
  EXPECT_EQ(subOf(play), "Easy, Medium or Hard");

  // Wins are kept per level, and the menu shows their sum: 3 + 1 + 0 gives "4 wins" below.
  save.wins = {3, 1, 0};
  ui().showMenu("Medium · your turn · 5 left");
  Element* cont = button("Continue");
  ASSERT_NE(cont, nullptr);
  EXPECT_TRUE(cont->hasClass("big") && cont->hasClass("primary"));
  EXPECT_EQ(subOf(cont), "Medium · your turn · 5 left");
  play = button("Play the computer");
  EXPECT_FALSE(play->hasClass("big") || play->hasClass("primary"));
  EXPECT_EQ(subOf(play), "4 wins");
}

TEST_F(Screens, DailyButtonSecondLine) {
  struct Case {
    DailyChallengeRecord daily;
    std::string sub;
    bool done;
  };
  // The three states of the button: never played, a streak from the day before TODAY that still
  // counts, and today's table already cleared. In the last one the shot count takes the place of
  // the streak and the button gets the "done" class.
  const Case cases[] = {
      {{}, "New table every day", false},
      {{"2026-12-15", 3, 3, 12, "2026-12-15"}, "3 day streak", false},
      {{TODAY, 4, 5, 14, TODAY}, "Today: 14 shots", true},
  };
  for (const Case& c : cases) {
    save.daily = c.daily;
    ui().showMenu("");
    Element* daily = button("Daily challenge");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(subOf(daily), c.sub);
    EXPECT_EQ(daily->hasClass("done"), c.done) << c.sub;
  }
}

TEST_F(Screens, MenuPracticeAndStatsLines) {
  ::setenv("LC_ALL", "C", 1);
  // The locale variable is set before the first call, so the commas expected here do not hinge on
  // the machine's language settings.
  EXPECT_EQ(groupDigits(1234567), "1,234,567");
  EXPECT_EQ(groupDigits(999), "999");
  ui().showMenu("");
  EXPECT_EQ(subOf(button("Practice")), "Clear all 15 balls, no opponent");
  save.best = 31;
  save.games = 48;
  save.pots = 1204;
  // The stats line adds up the levels: 9 + 3 + 0 is the "12 wins" expected below. The menu is
  // shown again because it reads the save while it is being built.
  save.wins = {9, 3, 0};
  ui().showMenu("");
  EXPECT_EQ(subOf(button("Practice")), "Clear all 15 · best 31 shots");
  EXPECT_TRUE(hasText("screen", "48 games · 1,204 balls potted · 12 wins"));
  EXPECT_TRUE(hasText("screen", "Free to play. Fair to play. No ads, ever."));
}

TEST_F(Screens, HardStaysClosedAfterEasyWinsOnly) {
  // Index 0 is Easy, 1 Medium, 2 Hard. Two wins on Easy leave Medium at zero, and it is a win
  // there that opens Hard.
  save.wins = {2, 0, 0};
  ui().showLevels();
  Element* easy = button("Easy");
  Element* medium = button("Medium");
  Element* hard = button("Hard");
  ASSERT_TRUE(easy && medium && hard);
  EXPECT_EQ(subOf(easy), "Misses often. Good for learning. · 2 won");
  EXPECT_FALSE(medium->disabled());
  // A level without wins leaves the count out altogether instead of saying "0 won".
  EXPECT_EQ(subOf(medium).find(" won"), std::string::npos);
  EXPECT_TRUE(hard->disabled());
  EXPECT_EQ(subOf(hard), "Win once on Medium to open");

  click(hard);  // closed: silent, nothing happens
  EXPECT_EQ(log, Log{});
  EXPECT_TRUE(ui().open());
  // The pointer taken before the press on Hard is still good, because a press on a closed level
  // rebuilds nothing. Medium reaches the game as level 1, and picking it closes the screen.
  click(medium);
  EXPECT_EQ(log, (Log{"click", "cpu:1"}));
  EXPECT_FALSE(ui().open());
}

TEST_F(Screens, ClicksReachTheirActions) {
  struct Case {
    const char* caption;
    Log expected;
    bool stillOpen;
  };
  // Entries that start a game close the screens. Those that lead to another screen, or open a page
  // outside, leave them open. The click sound comes before the action in each case.
  const Case cases[] = {
      {"Continue", {"click", "resume"}, false},
      {"2 players", {"click", "two"}, false},
      {"Daily challenge", {"click", "daily"}, false},
      {"Practice", {"click", "practice"}, false},
      {"Play the computer", {"click"}, true},
      {"Tables", {"click"}, true},
      {"a ludeva game · by harlund", {"click", "open:https://ludeva.com/"}, true},
  };
  for (const Case& c : cases) {
    log.clear();
    // Shown anew for each case, since the press before may have closed the menu or moved to
    // another screen. The line must not be empty, or there would be no "Continue" to press.
    ui().showMenu("Easy · your turn");
    click(c.caption);
    EXPECT_EQ(log, c.expected) << c.caption;
    EXPECT_EQ(ui().open(), c.stillOpen) << c.caption;
  }
  // Screens reached from the menu, each with its back button.
  const std::pair<const char*, const char*> screens[] = {{"Play the computer", "Play the computer"},
                                                         {"How to play", "How to play"},
                                                         {"Tables", "Tables"},
                                                         {"Settings", "Settings"}};
  for (const auto& [caption, heading] : screens) {
    ui().showMenu("");
    click(caption);
    EXPECT_TRUE(hasText("screen", heading)) << caption;
    log.clear();
    click("← Back");
    // Going back is passed on to the menu callback, which only logs here, so the loop shows the
    // menu itself at the start of each round.
    EXPECT_EQ(log, (Log{"click", "menu"}));
  }
}

TEST_F(Screens, PauseAndResume) {
  Game game(Mode::cpu, 0, 3);
  ui().showHud(game);
  ui().updateHud(game, "Your break");
  EXPECT_FALSE(ui().open());
  click("Pause", "hud");
  EXPECT_EQ(log, (Log{"click", "pause:on"}));
  EXPECT_TRUE(ui().open());
  EXPECT_TRUE(hasText("screen", "Paused"));
  EXPECT_NE(button("Start over"), nullptr);
  EXPECT_NE(button("Main menu"), nullptr);
  log.clear();
  click("Keep playing");
  EXPECT_EQ(log, (Log{"click", "pause:off"}));
  EXPECT_FALSE(ui().open());

  // "Keep playing" closed the pause screen, so it has to be opened again before its other button
  // can be pressed.
  ui().showPause();
  log.clear();
  click("Start over");
  EXPECT_EQ(log, (Log{"click", "retry"}));
  EXPECT_FALSE(ui().open());
}

TEST_F(Screens, TablesOpenWithWins) {
  save.wins = {1, 0, 0};  // one win: only themes asking for at most one are open
  ui().showThemes();
  int open = 0, closed = 0;
  for (const Theme& t : THEMES) {
    Element* tile = nullptr;
    for (Element* e : all("screen"))
      if (e->action() == "theme" && e->arg() == t.id) tile = e;
    ASSERT_NE(tile, nullptr) << t.id;
    // The tile's third child is the line about its state: in use, free to use, or the wins it asks
    // for.
    const std::string line = tile->children()[2]->text();
    if (t.id == "green") {
      EXPECT_EQ(line, "In use");
      EXPECT_TRUE(tile->selected());
    } else if (t.wins <= 1) {
      EXPECT_EQ(line, "Use");
    } else {
      EXPECT_EQ(line, std::to_string(t.wins) + " wins");
    }
    EXPECT_EQ(tile->disabled(), t.wins > 1) << t.id;
    (t.wins <= 1 ? open : closed)++;
  }
  // Without a closed theme the "wins" branch above and the press below would check nothing, so
  // that counts as a failure.
  ASSERT_GT(closed, 0);

  // A closed table cannot be picked, and makes no sound.
  const Theme& closedTheme = THEMES.back();
  // No break is needed here: a press on a closed tile changes nothing, so the list stays valid
  // while the loop goes on.
  for (Element* e : all("screen"))
    if (e->action() == "theme" && e->arg() == closedTheme.id) click(e);
  EXPECT_EQ(save.cloth, "green");
  EXPECT_EQ(log, Log{});

  save.wins = {50, 50, 50};
  ui().showThemes();
  // Picking rebuilds the screen: the elements listed before are gone.
  for (Element* e : all("screen")) {
    if (e->action() == "theme" && e->arg() == closedTheme.id) {
      click(e);
      break;
    }
  }
  EXPECT_EQ(save.cloth, closedTheme.id);
  // The choice is saved before the table is told to change its look. The screen then stays on
  // "Tables", rebuilt with the new cloth.
  EXPECT_EQ(log, (Log{"click", "persist", "setTheme"}));
  EXPECT_TRUE(hasText("screen", "Tables"));
}

TEST_F(Screens, ResetNeedsTwoTapsInARow) {
  save.wins = {4, 2, 1};
  save.cloth = "red";
  ui().showSettings();
  EXPECT_TRUE(hasText("screen", "caromi v0.3.0"));
  // The first tap only arms the button and changes its caption. Nothing is persisted yet, so the
  // log holds the click alone.
  click("Reset progress");
  EXPECT_EQ(log, Log{"click"});
  EXPECT_NE(button("Tap again to erase everything"), nullptr);

  // A toggle in between disarms it.
  log.clear();
  click("Sound effects");
  EXPECT_FALSE(save.settings.sound);
  EXPECT_EQ(log, (Log{"click", "persist"}));
  EXPECT_NE(button("Reset progress"), nullptr);
  log.clear();
  click("Reset progress");
  EXPECT_EQ(log, Log{"click"});
  // All of 4 + 2 + 1 is still there: the second "Reset progress" tap armed the button again,
  // because the toggle had come in between.
  EXPECT_EQ(save.totalWins(), 7);

  log.clear();
  click("Tap again to erase everything");
  // The cleared save is written first, then the cloth goes back to green on the table, then the
  // menu opens. Settings are reset too, so the sound switched off above is on again.
  EXPECT_EQ(log, (Log{"click", "persist", "setTheme", "menu"}));
  EXPECT_EQ(save.totalWins(), 0);
  EXPECT_EQ(save.cloth, "green");
  EXPECT_TRUE(save.settings.sound);
}

TEST_F(Screens, TogglesFlipTheirSetting) {
  for (const char* label : {"Sound effects", "Music", "Long guide line"}) {
    // The screen is shown again before each look, and the row is looked up again, since the
    // earlier pointer may belong to a tree that has been replaced. Each setting starts on in a new
    // save and is flipped once.
    ui().showSettings();
    Element* row = button(label);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->selected());
    click(row);
    ui().showSettings();
    EXPECT_FALSE(button(label)->selected()) << label;
  }
  EXPECT_FALSE(save.settings.sound || save.settings.music || save.settings.guide);
}

TEST_F(Screens, ResultsOfferTheRightButtons) {
  struct Case {
    Mode mode;
    bool won, best;
    const char* title;
    const char* sub;
    const char* retry;
    bool levels;
    const char* share;
  };
  // Only a win against the computer and a daily result carry a share text here; the rest must hand
  // over "". The winner's name appears only in the two player title, and the reason is left out
  // for practice and daily.
  const Case cases[] = {
      {Mode::cpu, false, false, "You lose", "Medium · The 8-ball went in too early", "Rematch",
       true, ""},
      {Mode::cpu, true, false, "You win!", "Medium · The 8-ball went in too early", "Play again",
       true, "I beat the Medium computer at caromi 8-Ball Pool. Your turn!"},
      {Mode::two, true, false, "Player 2 wins!", "The 8-ball went in too early", "Play again",
       false, ""},
      {Mode::practice, true, false, "Table cleared!", "Practice", "Play again", false, ""},
      {Mode::daily, true, true, "New best!", "Daily challenge · 6 day streak", "Try again", false,
       "I cleared today's caromi table in 21 shots. Can you beat me?"},
  };
  save.daily.streak = 6;
  for (const Case& c : cases) {
    GameResult r;
    r.mode = c.mode;
    r.won = c.won;
    r.best = c.best;
    r.winner = "Player 2";
    r.reason = "The 8-ball went in too early";
    // Level 1 is Medium, the name expected in the computer game's second line and share text. The
    // other modes get the same value and must not show it.
    r.level = 1;
    r.shots = 21;
    ui().showResults(r);
    EXPECT_TRUE(hasText("screen", c.title)) << c.title;
    EXPECT_TRUE(hasText("screen", c.sub)) << c.sub;
    EXPECT_NE(button(c.retry), nullptr) << c.title;
    EXPECT_EQ(button("Levels") != nullptr, c.levels) << c.title;
    EXPECT_NE(button("Menu"), nullptr);
    EXPECT_EQ(places.shareText, c.share) << c.title;
    EXPECT_EQ(hasText("screen", "21"), true);
  }
  // A default result already reads as a loss to the computer, hence "Rematch", so only the new
  // cloth has to be set.
  GameResult lost;
  lost.newCloth = "Club red";
  ui().showResults(lost);
  EXPECT_TRUE(hasText("screen", "New table open: Club red"));
  click("Rematch");
  EXPECT_EQ(log, (Log{"click", "retry"}));
}

TEST_F(Screens, ThirdToastDropsTheOldest) {
  stack_->advance(0);
  ui().toast("one");
  stack_->advance(500);
  ui().toast("two");
  EXPECT_EQ(ui().toastCount(), 2);
  ui().toast("three");
  EXPECT_EQ(ui().toastCount(), 2);
  EXPECT_FALSE(hasText("toasts", "one"));
  EXPECT_TRUE(hasText("toasts", "two") && hasText("toasts", "three"));
  // The two toasts left are 2199 ms old here and must still stand. At 3200 they are 2700 ms old
  // and must be gone.
  ui().tick(2699);
  EXPECT_EQ(ui().toastCount(), 2);
  ui().tick(3200);  // "two" and "three" came at 500 ms
  EXPECT_EQ(ui().toastCount(), 0);
  EXPECT_FALSE(hasText("toasts", "three"));
}

TEST_F(Screens, HudCardsAndTags) {
  Game cpu(Mode::cpu, 2, 3);
  ui().showHud(cpu);
  ui().updateHud(cpu, "Your break");
  EXPECT_TRUE(hasText("hud", "Computer"));
  EXPECT_TRUE(hasText("hud", "Hard"));  // the level tag, landscape only
  EXPECT_TRUE(hasText("hud", "AI"));
  EXPECT_TRUE(hasText("hud", "Breaks"));
  EXPECT_TRUE(hasText("hud", "Your break"));
  ui().setPortrait(true);
  EXPECT_FALSE(hasText("hud", "Hard"));
  ui().setPortrait(false);

  Game two(Mode::two, 0, 3, "", {"Ann", "Bo"});
  // With the break done and no groups given out yet, both cards read "Open table". Before the
  // break, as in the computer game above, a card says "Breaks".
  two.broke = true;
  ui().showHud(two);
  ui().updateHud(two, "Ann to play");
  EXPECT_TRUE(hasText("hud", "A") && hasText("hud", "B"));
  int names = 0, open = 0;
  for (Element* e : all("hud")) {
    // Each comparison adds 0 or 1, so the sums count elements. A name shown twice on a card would
    // raise the count above 2.
    names += e->text() == "Ann" || e->text() == "Bo";
    open += e->text() == "Open table";
  }
  EXPECT_EQ(names, 2);  // no tag repeating the name
  EXPECT_EQ(open, 2);

  two.players[0].group = Group::stripes;
  two.players[1].group = Group::solids;
  ui().updateHud(two, "Ann to play");
  EXPECT_TRUE(hasText("hud", "Stripes") && hasText("hud", "Solids"));
  EXPECT_FALSE(hasText("hud", "Open table"));

  // Potted balls leave the row; the 8 joins once the group is cleared.
  auto rows = [&] {
    std::vector<std::string> out;
    for (Element* e : all("hud"))
      if (e->label().starts_with("Balls")) out.push_back(e->label());
    return out;
  };
  two.ball(2).on = false;
  two.ball(12).on = false;
  ui().updateHud(two, "Ann to play");
  // Ann has stripes, 9 to 15 without the potted 12; Bo has solids, 1 to 7 without the potted 2.
  // The 8 appears in neither row while both groups still have balls.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Balls on the table: 9 10 11 13 14 15",
                                              "Balls on the table: 1 3 4 5 6 7"}));
  for (int n = 9; n <= 15; ++n)
    two.ball(n).on = false;
  ui().updateHud(two, "Ann to play");
  EXPECT_EQ(rows()[0], "Balls on the table: 8");
}

TEST_F(Screens, SoloCards) {
  save.best = 31;
  Game practice(Mode::practice, 0, 9);
  practice.shots = {5, 0};
  // One ball off the table of fifteen gives "14 left".
  practice.ball(4).on = false;
  ui().showHud(practice);
  ui().updateHud(practice, "");
  EXPECT_TRUE(hasText("hud", "Practice"));
  EXPECT_TRUE(hasText("hud", "5 shots · best 31"));
  EXPECT_TRUE(hasText("hud", "14 left"));

  // A best of 16 exists but was set on another day's table, so the card shows the shots alone.
  // Once bestDay equals the game's day the same 16 is shown.
  save.daily = {"", 0, 1, 16, "2026-12-15"};
  Game daily(Mode::daily, 0, 1, TODAY);
  daily.shots = {3, 0};
  ui().showHud(daily);
  ui().updateHud(daily, "");
  EXPECT_TRUE(hasText("hud", "3 shots"));  // the best belongs to another day
  save.daily.bestDay = TODAY;
  // Only the save has changed, not the game. Showing the HUD afresh makes sure the cards are built
  // again from it.
  ui().showHud(daily);
  ui().updateHud(daily, "");
  EXPECT_TRUE(hasText("hud", "3 shots · best 16"));
}

TEST_F(Screens, HudRebuildsOnlyOnChange) {
  Game game(Mode::cpu, 0, 3);
  ui().showHud(game);
  const int base = ui().hudBuilds();
  for (int i = 0; i < 5; ++i)
    ui().updateHud(game, "Your break");
  // Of the five equal updates only the first builds the cards; the other four find the same
  // signature and leave them alone.
  EXPECT_EQ(ui().hudBuilds(), base + 1);
  stack_->update();
  // Counted after an update has settled the layout, so a further layout could only come from the
  // repeated updateHud below.
  const int layouts = layer("hud").layouts();
  ui().updateHud(game, "Your break");
  stack_->update();
  EXPECT_EQ(layer("hud").layouts(), layouts);

  // Each entry changes one thing the cards depend on. The changes pile up on the same game, so
  // every step is compared with the one before and must cost exactly one rebuild. The status text
  // counts as well, as checked after the loop.
  const std::vector<std::function<void()>> changes = {
      [&] { game.ball(5).on = false; },
      [&] { game.turn = 1; },
      [&] { game.players[1].group = Group::solids; },
      [&] { game.shots[1] = 1; },
      [&] { game.over = true; },
  };
  int builds = ui().hudBuilds();
  for (const auto& change : changes) {
    change();
    ui().updateHud(game, "Your break");
    EXPECT_EQ(ui().hudBuilds(), ++builds);
  }
  ui().updateHud(game, "Computer wins");
  EXPECT_EQ(ui().hudBuilds(), ++builds);
  // Showing the HUD again forgets the signature.
  ui().showHud(game);
  ui().updateHud(game, "Computer wins");
  EXPECT_EQ(ui().hudBuilds(), builds + 1);
}

TEST_F(Screens, ControlsShowPowerAndSpin) {
  Game game(Mode::cpu, 0, 3);
  ui().showHud(game);
  // Finds the power readout by its form, since its text is what varies: "Pull" or something ending
  // in a percent sign. The empty check must come first because back() on an empty string is
  // undefined. "?" marks a missing readout.
  auto label = [&] {
    for (Element* e : all("controls"))
      if (e->text() == "Pull" || (!e->text().empty() && e->text().back() == '%')) return e->text();
    return std::string("?");
  };
  // Up to and including 0.02 the pull counts as none. Just above it the number appears, 2.1
  // percent shown as "2%".
  const std::pair<double, const char*> cases[] = {
      {0, "Pull"}, {0.02, "Pull"}, {0.021, "2%"}, {0.5, "50%"}, {1, "100%"}};
  for (const auto& [p, text] : cases) {
    ui().setPowerShown(p, false);
    EXPECT_EQ(label(), text) << p;
  }

  std::vector<std::string> calls;
  ControlsHooks hooks;
  // The hook gets the pointer position and the control's box, and keeps the offset from the top.
  // The spin ball is 52 high and click presses its middle, so 26 is expected.
  hooks.spinClick = [&](double, double y, ControlBox b) {
    calls.push_back("spin:" + std::to_string(int(y - b.y)));
  };
  hooks.nudgeDown = [&](int d) { calls.push_back("nudge:" + std::to_string(d)); };
  hooks.nudgeUp = [&] { calls.push_back("nudge:up"); };
  hooks.powerDown = [&](double, double, ControlBox) { calls.push_back("power:down"); };
  hooks.powerUp = [&] { calls.push_back("power:up"); };
  ui().setControlsHooks(hooks);
  Element* spin = nullptr;
  Element* right = nullptr;
  Element* power = nullptr;
  for (Element* e : all("controls")) {
    if (e->label() == "Spin: tap top or bottom") spin = e;
    if (e->label() == "Turn right") right = e;
    if (e->label() == "Power: pull and let go") power = e;
  }
  click(spin);
  click(right);
  click(power);
  // One press yields a down and an up for the nudge and for the bar, while the spin ball reports a
  // single call. Turning right is a nudge of 1.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"spin:26", "nudge:1", "nudge:up", "power:down", "power:up"}));

  // Dimmed controls ignore the pointer.
  ui().setControlsOff(true);
  calls.clear();
  click(right);
  EXPECT_EQ(calls, std::vector<std::string>{});
}

TEST_F(Screens, ControlsArrangement) {
  struct Case {
    double w, h;
  };
  // Two landscape and two portrait windows, a small and a large one of each, so that both the
  // relative sizes and their upper limits are reached.
  for (const Case c : {Case{1100, 800}, Case{800, 400}, Case{360, 520}, Case{900, 1400}}) {
    make(c.w, c.h);
    const bool portrait = c.h > 1.08 * c.w;
    Game game(Mode::cpu, 0, 3);
    ui().showHud(game);
    ui().toast("Hello");
    stack_->update();
    Element* bar = nullptr;
    Element* spin = nullptr;
    for (Element* e : all("controls")) {
      if (e->label() == "Power: pull and let go") bar = e;
      if (e->label() == "Spin: tap top or bottom") spin = e;
    }
    ASSERT_TRUE(bar && spin);
    const ui::Rect b = bar->box(), sp = spin->box();
    EXPECT_EQ(sp.w, 52);
    EXPECT_EQ(sp.h, 52);
    Element* toast = nullptr;
    for (Element* e : all("toasts"))
      if (e->text() == "Hello") toast = e;
    ASSERT_NE(toast, nullptr);
    const ui::Rect t = toast->box();
    // In portrait the bar takes the lowest 72 pixels, 12 of margin and 60 of height, so the toast
    // sits at 96 to stay clear of it. In landscape the bar is at the side and 24 is enough.
    EXPECT_NEAR(c.h - (t.y + t.h), portrait ? 96 : 24, 0.5) << c.w << "x" << c.h;
    // The limit of 460 applies to all but the 360 wide window, where 0.92 * 360 gives 331.2.
    EXPECT_NEAR(t.w, std::min(0.92 * c.w, 460.0), 0.5);
    if (portrait) {
      EXPECT_EQ(b.h, 60);
      EXPECT_LE(b.w, 420);
      EXPECT_NEAR(c.h - (b.y + b.h), 12, 0.5);
      EXPECT_LT(sp.x, b.x);  // a row: spin ball, nudges, then the bar
      EXPECT_NEAR(sp.y + sp.h / 2, b.y + b.h / 2, 0.5);
    } else {
      EXPECT_EQ(b.w, 58);
      // A window 400 high gives 0.58 * 400 = 232; one 800 high would give 464 and is held at 330.
      EXPECT_NEAR(b.h, std::min(0.58 * c.h, 330.0), 0.5);
      EXPECT_NEAR(c.w - (b.x + b.w), 10, 0.5) << c.w << "x" << c.h;
      EXPECT_LT(sp.y, b.y);  // a column: spin ball on top, the bar below
      EXPECT_NEAR(sp.x + sp.w / 2, b.x + b.w / 2, 0.5);
    }
  }
}

TEST_F(Screens, SplashCatchesThePointerUntilItFades) {
  // Uses its own stack and Ui, because the fixture's has had its splash removed already.
  ui::Stack stack(sheet_);
  stack.resize(800, 600, 1);
  Ui fresh(stack, save, UiActions{});
  stack.update();
  EXPECT_TRUE(stack.hits(400, 300));
  std::string dump = stack.dump();
  EXPECT_NE(dump.find("ludeva"), std::string::npos);
  fresh.fadeSplash();
  stack.update();
  // Fading alone lets the pointer through at once, before the layer is taken away. Removal is a
  // separate step, checked by the layer's absence from the dump.
  EXPECT_FALSE(stack.hits(400, 300));
  fresh.removeSplash();
  EXPECT_EQ(stack.dump().find("layer splash"), std::string::npos);
}

TEST_F(Screens, SharedLayerSlots) {
  PlacesSeen seen;
  ui::Stack stack(sheet_);
  stack.resize(800, 600, 1);
  Ui withSlots(stack, save, UiActions{}, seen);
  withSlots.showMenu("");
  withSlots.showResults(GameResult{});
  // The menu hands over one slot and the results two, share before games. The comparison covers
  // order and count, so a slot handed over twice would fail as well.
  EXPECT_EQ(seen.slots,
            (std::vector<std::string>{MENU_BAR_SLOT, RESULTS_SHARE_SLOT, RESULTS_GAMES_SLOT}));
}

// Every action of the game's screens and HUD under the name and argument
// its controls carry (the places file, the accessibility tree and scripts
// click by these), and read back from them.
TEST(ScreenActions, EachHasItsNameAndArgumentAndReadsBack) {
  namespace sa = screen_action;
  // One row for each kind of action, with an example value where it carries one. Numbers and ids
  // both travel as text. A new kind added without a row stops the build at the assertion below.
  const struct {
    ScreenAction action;
    const char* name;
    const char* arg;
  } cases[] = {
      {sa::Levels{}, "levels", ""},
      {sa::Cpu{2}, "cpu", "2"},
      {sa::Two{}, "two", ""},
      {sa::Practice{}, "practice", ""},
      {sa::Daily{}, "daily", ""},
      {sa::Resume{}, "resume", ""},
      {sa::Menu{}, "menu", ""},
      {sa::Themes{}, "themes", ""},
      {sa::How{}, "how", ""},
      {sa::Settings{}, "settings", ""},
      {sa::Theme{"red"}, "theme", "red"},
      {sa::Toggle{"music"}, "toggle", "music"},
      {sa::Reset{}, "reset", ""},
      {sa::Pause{}, "pause", ""},
      {sa::Close{}, "close", ""},
      {sa::Retry{}, "retry", ""},
      {sa::Brand{}, "brand", ""},
      {sa::Replays{}, "replays", ""},
      {sa::Watch{"r7"}, "watch", "r7"},
      {sa::Star{"r7"}, "star", "r7"},
      {sa::Unstar{"r7"}, "unstar", "r7"},
      {sa::Online{}, "online", ""},
      {sa::Say{4}, "say", "4"},
      {sa::Mute{}, "mute", ""},
      {sa::Leave{}, "leave", ""},
      {sa::OnlineAgain{}, "online-again", ""},
  };
  // All but the viewer's, whose names are its commands' (below).
  static_assert(std::size(cases) + 1 == std::variant_size_v<ScreenAction>, "every action once");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionText text = screenActionText(c.action);
    EXPECT_EQ(text.name, c.name);
    EXPECT_EQ(text.arg, c.arg);
    const auto back = parseScreenAction(c.name, c.arg);
    ASSERT_TRUE(back);
    // The index tells which kind of action was read back, and comparing the argument's text then
    // covers the value it carries.
    EXPECT_EQ(back->index(), c.action.index());
    EXPECT_EQ(screenActionText(*back).arg, c.arg);
  }
  // All the viewer's commands share one kind of action, so the name alone has to tell them apart
  // and the argument stays empty.
  const struct {
    ReplayCommand command;
    const char* name;
  } viewer[] = {
      {ReplayCommand::playPause, "replay-play"},
      {ReplayCommand::previous, "replay-previous"},
      {ReplayCommand::next, "replay-next"},
      {ReplayCommand::faster, "replay-faster"},
      {ReplayCommand::slower, "replay-slower"},
      {ReplayCommand::close, "replay-close"},
      {ReplayCommand::exportFile, "replay-export"},
      {ReplayCommand::videoShot, "replay-video-shot"},
      {ReplayCommand::videoGame, "replay-video-game"},
      {ReplayCommand::cancelVideo, "replay-video-cancel"},
      {ReplayCommand::openFolder, "replay-open-folder"},
  };
  for (const auto& v : viewer) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(screenActionText(sa::Viewer{v.command}).name, v.name);
    const auto back = parseScreenAction(v.name, "");
    ASSERT_TRUE(back && std::holds_alternative<sa::Viewer>(*back));
    EXPECT_EQ(std::get<sa::Viewer>(*back).command, v.command);
  }
  // A word in place of the level number still gives a computer game, at level 0, which is Easy,
  // and not a failed parse.
  const auto level = parseScreenAction("cpu", "hard");
  ASSERT_TRUE(level && std::holds_alternative<sa::Cpu>(*level));
  EXPECT_EQ(std::get<sa::Cpu>(*level).level, 0) << "an argument out of form reads as 0";
  // The shared layer's names and unknown ones are no action of the game's.
  for (const char* other : {"season", "shop", "claim", "take-daily", "share", ""})
    EXPECT_FALSE(parseScreenAction(other, "")) << other;
}

}  // namespace
}  // namespace caromi
