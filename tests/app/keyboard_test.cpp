// The program played from the keyboard: moving through the screens, going
// back with Escape, pausing and resuming a match, and the match's own keys.
#include <gtest/gtest.h>

#include "harness.h"

namespace caromi::test {
namespace {

std::string focusedAction(Harness& h) {
  const ui::Element* f = h.app->stack().focused();
  return f ? f->action() + (f->arg().empty() ? "" : ":" + f->arg()) : "";
}

TEST(Keyboard, MenusAreReachableAndEscapeGoesBack) {
  Harness h;
  h.start();
  h.key("ArrowDown");  // the first arrow lands on the main choice
  EXPECT_EQ(focusedAction(h), "levels");
  EXPECT_TRUE(h.app->stack().focusVisible());
  h.key("Enter");
  ASSERT_TRUE(h.find("cpu", "0")) << h.dump();
  h.key("Escape");
  ASSERT_TRUE(h.find("practice")) << "Escape leads back to the main menu\n" << h.dump();
  h.key("Escape");  // the main menu has nowhere to go back to
  EXPECT_TRUE(h.find("practice"));

  // Settings: a switch flipped with Space keeps the focus on the rebuilt screen.
  for (int i = 0; i < 20 && focusedAction(h) != "settings"; ++i)
    h.key("Tab");
  ASSERT_EQ(focusedAction(h), "settings");
  h.key(" ");
  ASSERT_TRUE(h.find("toggle", "sound")) << h.dump();
  const bool soundBefore = h.save().settings.sound;
  h.key("Tab");
  h.key("Tab");
  ASSERT_EQ(focusedAction(h), "toggle:sound");
  h.key(" ");
  h.advance(50);
  EXPECT_NE(h.save().settings.sound, soundBefore);
  EXPECT_EQ(focusedAction(h), "toggle:sound") << "the focus survives the rebuilt screen";
  h.key("ArrowDown");
  EXPECT_EQ(focusedAction(h), "toggle:music");
  h.key("Escape");
  EXPECT_TRUE(h.find("practice"));

  // Escape also leaves Tables and How to play.
  for (const char* screen : {"themes", "how"}) {
    ASSERT_TRUE(h.press(screen));
    EXPECT_FALSE(h.find("practice")) << screen;
    h.key("Escape");
    EXPECT_TRUE(h.find("practice")) << screen;
  }
}

TEST(Keyboard, EscapePausesTheMatchAndResumesItAndTheMatchKeepsItsKeys) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  ASSERT_TRUE(h.game());
  h.advance(100);
  h.key("ArrowUp");  // no screen open: the arrows set the power
  EXPECT_NEAR(h.app->view().power, 0.05, 1e-9);
  h.key("Escape");
  EXPECT_TRUE(h.c().paused());
  ASSERT_TRUE(h.find("close")) << h.dump();
  h.key("ArrowUp");  // now they move the focus instead
  EXPECT_NEAR(h.app->view().power, 0.05, 1e-9);
  EXPECT_EQ(focusedAction(h), "close");  // "Keep playing"
  h.key("Escape");
  EXPECT_FALSE(h.c().paused());
  EXPECT_FALSE(h.app->ui().open());
  h.key("ArrowUp");
  EXPECT_NEAR(h.app->view().power, 0.1, 1e-9);

  // The pause screen comes back with the focus where it was; down and Enter
  // start the table over.
  h.key("Escape");
  h.advance(50);
  EXPECT_EQ(focusedAction(h), "close");
  h.key("ArrowDown");
  EXPECT_EQ(focusedAction(h), "retry");
  h.key("Enter");
  h.advance(100);
  EXPECT_FALSE(h.c().paused());
  EXPECT_FALSE(h.app->ui().open());
  ASSERT_TRUE(h.game());
  EXPECT_EQ(h.game()->shots[0], 0);
}

}  // namespace
}  // namespace caromi::test
