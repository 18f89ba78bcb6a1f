// Keyboard focus: the order Tab and the arrows walk, activation, Escape, the
// focus ring and its survival across a rebuilt screen.
#include <gtest/gtest.h>

#include "ui/build.h"
#include "ui/stack.h"

namespace ui {
namespace {

using platform::KeyEvent;
using platform::PointerEvent;
using platform::PointerPhase;

KeyEvent press(std::string k, bool shift = false) {
  return {std::move(k), true, shift, false, false};
}

struct Fixture {
  Stylesheet sheet;
  Stack stack{sheet};
  std::vector<Action> actions;
  Fixture() {
    stack.resize(400, 300, 1);
    stack.onAction("", [this](const Action& a) { actions.push_back(a); });
  }
  Layer& modal(std::string name = "screen", int order = 10) {
    return stack.add({std::move(name), order, false, false, false, "", false});
  }
  bool key(std::string k, bool shift = false) { return stack.key(press(std::move(k), shift)); }
  std::string focusedAction() {
    Element* f = stack.focused();
    return f ? f->action() + (f->arg().empty() ? "" : ":" + f->arg()) : "";
  }
  void click(double x, double y) {
    PointerEvent e;
    e.phase = PointerPhase::Down;
    e.x = x;
    e.y = y;
    stack.pointer(e);
    e.phase = PointerPhase::Up;
    stack.pointer(e);
  }
  canvas::Rgba8 pixel(int x, int y) {
    canvas::Canvas target(canvas::Image(400, 300));
    stack.render(target);
    return target.image().pixel(x, y);
  }
};

Node btn(std::string action, std::string arg, double w, double h) {
  return button(action, std::move(action), std::move(arg)).style(Style().size(w, h));
}

// Two rows: [a][b] over a full-width [wide], and a disabled and a hidden button.
Node menu() {
  return box("", box("", btn("a", "", 100, 40), btn("b", "", 100, 40)).style(Style().row().gap(10)),
             btn("wide", "", 210, 40).cls("primary"), btn("off", "", 100, 40).disabled(),
             btn("gone", "", 100, 40).hidden(),
             box("", text("caption"), btn("inner", "", 100, 40))
                 .action("card")
                 .style(Style().size(210, 60)),
             field("Key", "usekey").style(Style().size(210, 40)))
      .style(Style().gap(10).align(Align::Start).pad(20));
}

TEST(Focus, TabWalksTheReachableElementsInOrderAndWraps) {
  Fixture f;
  f.modal().setContent(menu());
  // The disabled and hidden buttons are skipped; a card is one stop, its insides none.
  const std::vector<std::string> order = {"a", "b", "wide", "card", "usekey"};
  std::vector<std::string> seen;
  for (size_t i = 0; i < order.size() + 1; ++i) {
    EXPECT_TRUE(f.key("Tab"));
    seen.push_back(f.focusedAction());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "wide", "card", "usekey", "a"}));
  EXPECT_TRUE(f.key("Tab", true));
  EXPECT_EQ(f.focusedAction(), "usekey");
  EXPECT_TRUE(f.key("Tab", true));
  EXPECT_EQ(f.focusedAction(), "card");
}

TEST(Focus, ArrowsMoveToTheNearestElementThatWay) {
  Fixture f;
  f.modal().setContent(menu());
  EXPECT_TRUE(f.key("ArrowDown"));  // the first arrow lands on the main choice
  EXPECT_EQ(f.focusedAction(), "wide");
  const std::pair<const char*, const char*> steps[] = {
      {"ArrowUp", "a"},        {"ArrowRight", "b"},
      {"ArrowRight", "wide"},  // no more to the right: on
      {"ArrowDown", "card"},   {"ArrowDown", "usekey"},
      {"ArrowDown", "usekey"},  // the bottom holds
      {"ArrowUp", "card"},     {"ArrowLeft", "wide"},
  };
  for (const auto& [k, want] : steps) {
    EXPECT_TRUE(f.key(k));
    EXPECT_EQ(f.focusedAction(), want) << "after " << k;
  }
}

TEST(Focus, EnterAndSpaceActivateOnceAndFieldsKeepTheirKeys) {
  Fixture f;
  f.modal().setContent(menu());
  EXPECT_FALSE(f.key("Enter"));  // nothing focused: the key is not used
  f.key("Tab");
  f.key("Tab");
  EXPECT_TRUE(f.key("Enter"));
  EXPECT_TRUE(f.key(" "));
  KeyEvent held = press("Enter");
  held.repeat = true;
  EXPECT_TRUE(f.stack.key(held));
  ASSERT_EQ(f.actions.size(), 2u);
  EXPECT_EQ(f.actions[0].name, "b");
  EXPECT_EQ(f.actions[1].name, "b");

  f.key("Tab", true);
  f.key("Tab", true);  // back around to the field
  EXPECT_EQ(f.focusedAction(), "usekey");
  EXPECT_TRUE(f.stack.text("ab"));
  EXPECT_TRUE(f.key("ArrowLeft"));  // moves the caret, not the focus
  EXPECT_EQ(f.focusedAction(), "usekey");
  EXPECT_TRUE(f.key(" "));  // a space is typed, nothing is activated
  f.key("Enter");
  ASSERT_EQ(f.actions.size(), 3u);
  EXPECT_EQ(f.actions[2].name, "usekey");
  EXPECT_EQ(f.actions[2].value, "ab");
  EXPECT_TRUE(f.key("Tab"));  // Tab leaves the field
  EXPECT_EQ(f.focusedAction(), "a");
}

TEST(Focus, RingShowsForKeysOnlyAndKeepsClearOfThePointer) {
  Fixture f;
  f.modal().setContent(box("", btn("a", "", 100, 40), btn("b", "", 100, 40))
                           .style(Style().pad(20).gap(20).align(Align::Start)));
  f.stack.update();
  // The ring's line lies 3 to 5.5 px outside the button's edge: x = 16, mid-height of a.
  auto ringAt = [&](int y) {
    const canvas::Rgba8 p = f.pixel(16, y);
    return p.a > 200 && p.b > 200 && p.r > 100;
  };
  EXPECT_FALSE(ringAt(40));
  f.click(60, 40);  // the pointer focuses a, without a ring
  EXPECT_EQ(f.focusedAction(), "a");
  EXPECT_FALSE(ringAt(40));
  f.key("Tab");  // on from the clicked one
  EXPECT_EQ(f.focusedAction(), "b");
  EXPECT_TRUE(ringAt(100));
  EXPECT_FALSE(ringAt(40));
  f.click(300, 250);  // a press elsewhere drops focus and ring
  EXPECT_EQ(f.stack.focused(), nullptr);
  EXPECT_FALSE(ringAt(100));
}

TEST(Focus, SurvivesARebuiltScreenWhenTheSameActionIsThere) {
  Fixture f;
  Layer& l = f.modal();
  auto build = [](bool soundOn) {
    return box("", btn("toggle", "sound", 200, 40).selected(soundOn),
               btn("toggle", "music", 200, 40), btn("menu", "", 100, 40));
  };
  l.setContent(build(true));
  f.key("Tab");
  f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "toggle:music");
  l.setContent(build(false));
  f.stack.update();
  EXPECT_EQ(f.focusedAction(), "toggle:music");
  EXPECT_TRUE(f.stack.focusVisible());
  // A screen without that action: the focus is gone and stays gone.
  l.setContent(box("", btn("levels", "", 100, 40)));
  f.stack.update();
  EXPECT_EQ(f.stack.focused(), nullptr);
  l.setContent(build(false));
  f.stack.update();
  EXPECT_EQ(f.stack.focused(), nullptr);
}

TEST(Focus, EscapeGoesToTheTopLayerWithAnEscapeUpToTheFirstModalOne) {
  Fixture f;
  Layer& hud = f.stack.add({"hud", 5, true, false, false, "", false});
  hud.setContent(box("", btn("pause", "", 40, 40)));
  hud.setEscape("pause");
  Layer& toasts = f.stack.add({"toasts", 8, true, false, false, "", false});
  toasts.setContent(box(""));
  EXPECT_TRUE(f.key("Escape"));  // through the pass-through toasts to the HUD
  Layer& screen = f.modal();
  screen.setContent(box("", field("Name", "").id("name").style(Style().size(200, 40))));
  EXPECT_FALSE(f.key("Escape"));  // a modal screen without its own Escape stops the search
  screen.setEscape("close");
  Layer& panel = f.modal("panel", 30);
  panel.setContent(box(""));
  panel.setEscape("close", "veil");
  EXPECT_TRUE(f.key("Escape"));
  panel.hide();
  f.stack.focus(screen.root().find("name"));
  EXPECT_TRUE(f.key("Escape"));  // first it leaves the field
  EXPECT_EQ(f.stack.focused(), nullptr);
  EXPECT_TRUE(f.key("Escape"));
  ASSERT_EQ(f.actions.size(), 3u);
  EXPECT_EQ(f.actions[0].name, "pause");
  EXPECT_EQ(f.actions[1].name, "close");
  EXPECT_EQ(f.actions[1].arg, "veil");
  EXPECT_EQ(f.actions[2].name, "close");
  EXPECT_EQ(f.actions[2].arg, "");
}

TEST(Focus, KeysStayWithTheGameWhileOnlyPassThroughLayersShow) {
  Fixture f;
  Layer& hud = f.stack.add({"hud", 5, true, false, false, "", false});
  hud.setContent(box("", btn("pause", "", 40, 40)));
  f.stack.update();
  f.click(20, 20);  // a click on the HUD does not take the keys
  EXPECT_EQ(f.stack.focused(), nullptr);
  for (const char* k : {"Tab", "ArrowLeft", "ArrowUp", " ", "Enter"})
    EXPECT_FALSE(f.key(k)) << k;
  EXPECT_TRUE(f.actions.size() == 1u && f.actions[0].name == "pause");
  // A panel over a focused screen owns the keys; the screen's focus is not used.
  Layer& screen = f.modal();
  screen.setContent(box("", btn("levels", "", 100, 40)));
  f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "levels");
  Layer& panel = f.modal("panel", 30);
  panel.setContent(box("", btn("claim", "1", 100, 40)));
  EXPECT_FALSE(f.key("Enter"));
  f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "claim:1");
}

TEST(Focus, ADialogKeepsItsClicksAndItsVeilIsNoStop) {
  Fixture f;
  f.modal().setContent(
      box("",
          box("", btn("claim", "1", 100, 40)).role("dialog").style(Style().size(200, 150).pad(20)))
          .action("close")
          .role("presentation")
          .style(Style().size(px(400), px(300)).pad(50)));
  f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "claim:1");
  f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "claim:1");  // the only stop
  f.click(200, 180);                        // inside the dialog, beside the button
  EXPECT_TRUE(f.actions.empty());
  f.click(10, 10);  // on the veil
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].name, "close");
}

TEST(Focus, MovingScrollsTheFocusedElementIntoView) {
  Fixture f;
  Node col = scroll("").style(Style().size(px(200), px(150)).clip(true));
  for (int i = 0; i < 10; ++i)
    col.add(btn("item", std::to_string(i), 180, 40));
  Element* sc = f.modal().setContent(box("", std::move(col)).style(Style().align(Align::Start)));
  Element* column = sc->children()[0].get();
  for (int i = 0; i < 8; ++i)
    f.key("Tab");
  EXPECT_EQ(f.focusedAction(), "item:7");
  const Element* item = f.stack.focused();
  // Its bottom edge sits inside the column's view.
  EXPECT_GT(column->rt.scrollY, 0);
  EXPECT_LE(item->box().y + item->box().h - column->rt.scrollY, column->box().y + column->box().h);
  f.key("Tab", true);
  for (int i = 0; i < 7; ++i)
    f.key("ArrowUp");
  EXPECT_EQ(f.focusedAction(), "item:0");
  EXPECT_DOUBLE_EQ(column->rt.scrollY, 0);
}

}  // namespace
}  // namespace ui
