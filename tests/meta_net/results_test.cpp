// The challenge button and the other-games row on the game's real results
// screens.
#include "meta/results.h"

#include "meta/notice.h"

#include <gtest/gtest.h>

#include "app/save_data.h"
#include "app/ui.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

// Drives the real Ui on an in-memory stack. Calling showResults leads to Places::fillResults,
// which fills the two slots that slot() then looks up. Members are destroyed in reverse order, so
// ui goes before places, save and stack, which it was built from; keep it declared last.
class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = std::make_unique<ui::Stack>(sheet);
    stack->resize(1100, 800, 1);
    ui = std::make_unique<Ui>(*stack, save, UiActions{}, places);
  }

  ui::Element* slot(const char* id) { return stack->layer("screen")->root().find(id); }
  // The challenge button's text, or "(none)".
  std::string challenge() {
    ui::Element* s = slot(RESULTS_SHARE_SLOT);
    // Exactly one child is accepted, so a slot holding two buttons also reads as "(none)" and
    // fails the text comparison.
    if (!s || s->children().size() != 1) return "(none)";
    EXPECT_EQ(s->children()[0]->action(), "share");
    return s->children()[0]->arg();
  }
  // Collects the arg of each "game" element, parents before children, so the ids come out in tree
  // order. A missing slot gives an empty list.
  std::vector<std::string> games() {
    std::vector<std::string> ids;
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
      if (e.action() == "game") ids.push_back(e.arg());
      for (const auto& c : e.children())
        walk(*c);
    };
    if (ui::Element* s = slot(RESULTS_GAMES_SLOT)) walk(*s);
    return ids;
  }

  ui::Stylesheet sheet = ui::houseStyle();
  std::unique_ptr<ui::Stack> stack;
  SaveData save;
  // What the network part hands the results screens, on a fixed day.
  struct Places : SharedLayer {
    void fillResults(ui::Stack& s, const std::string& shareSlot, const std::string& gamesSlot,
                     const std::string& share) override {
      completeResults(s, shareSlot, gamesSlot, share, "caromi", "caromi", "2026-12-14");
    }
  } places;
  std::unique_ptr<Ui> ui;
};

// One Ui shows the five results in turn, so a button left over from the previous screen would fail
// the next comparison. The reason, such as "The computer potted the 8", stays out of the text,
// while best = true changes "Table cleared" to "New best".
TEST_F(ResultsTest, EveryResultsScreenGetsAChallengeAndOtherGames) {
  struct Case {
    GameResult result;
    std::string text;
  };
  const Case cases[] = {
      {{.mode = Mode::cpu, .won = false, .reason = "The computer potted the 8"},
       "You lose in caromi. Can you beat me?"},
      {{.mode = Mode::two, .won = true, .winner = "Player 1", .reason = "8-ball potted"},
       "Player 1 wins in caromi. Can you beat me?"},
      {{.mode = Mode::practice, .won = true, .shots = 23},
       "Table cleared in caromi: 23 shots. Can you beat me?"},
      {{.mode = Mode::practice, .won = true, .shots = 12, .best = true},
       "New best in caromi: 12 shots. Can you beat me?"},
      // The game writes its own text for these.
      {{.mode = Mode::daily, .won = true, .shots = 9},
       "I cleared today's caromi table in 9 shots. Can you beat me?"},
  };
  for (const Case& c : cases) {
    ui->showResults(c.result);
    EXPECT_EQ(challenge(), c.text);
    EXPECT_EQ(games(), (std::vector<std::string>{"pegla", "matto", "kiro", "lexo"}));
  }
}

TEST_F(ResultsTest, AScreenIsCompletedOnce) {
  ui->showResults({.mode = Mode::cpu, .won = false, .reason = "Foul on the 8"});
  // The slots are already filled here. Appending would give two buttons, read as "(none)", and
  // more than four games; replacing would give the text "again".
  completeResults(*stack, RESULTS_SHARE_SLOT, RESULTS_GAMES_SLOT, "again", "caromi", "caromi",
                  "2026-12-15");
  EXPECT_EQ(challenge(), "You lose in caromi. Can you beat me?");
  EXPECT_EQ(games().size(), 4u);
}

}  // namespace
}  // namespace caromi

namespace caromi {
namespace {

TEST(Notice, CoversEverythingUntilTakenAway) {
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack(sheet);
  stack.resize(1100, 800, 1);
  // Gives the notice a layer to cover: its order of 60 must beat this 50.
  stack.add({.name = "splash", .order = 50});
  showNotice(stack, "Updating caromi to version 0.3.1…");
  ui::Layer* layer = stack.layer(NOTICE_LAYER);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->order(), 60);
  EXPECT_FALSE(layer->hidden());
  EXPECT_EQ(stack.layers().back()->name(), NOTICE_LAYER);
  std::vector<std::string> texts;
  std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
    if (!e.text().empty()) texts.push_back(e.text());
    for (const auto& c : e.children())
      walk(*c);
  };
  walk(layer->root());
  EXPECT_EQ(texts, (std::vector<std::string>{"Updating caromi to version 0.3.1…", NOTICE_LINE}));
  // The pointer fetched earlier is read again after this call, so hiding must keep the layer in
  // the stack, not remove it.
  hideNotice(stack);
  EXPECT_TRUE(layer->hidden());
}

}  // namespace
}  // namespace caromi
