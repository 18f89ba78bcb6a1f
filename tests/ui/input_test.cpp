/*
 * Feeds made-up pointer, wheel, key and text events to a Stack and checks what comes back: the
 * actions sent, the hover and pressed bits, scroll offsets, field contents and whether the event
 * was used. Each test starts from a fresh Fixture of 400 x 300 at ratio 1, adds its layers, sets
 * their content and calls update() before it sends input, so that the coordinates meet boxes
 * already laid out. Actions without a scope of their own end up in the Fixture's list, in the
 * order they were sent.
 */
#include <gtest/gtest.h>

#include "ui/build.h"
#include "ui/stack.h"

namespace ui {
namespace {

using platform::PointerEvent;
using platform::PointerPhase;

// Callers here leave id at 0, so a Down, its Moves and its Up all come from one pointer.
PointerEvent at(PointerPhase phase, double x, double y, std::int64_t id = 0) {
  PointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.id = id;
  return e;
}

// The handler captures this, so a Fixture must stay where it was constructed. The sheet is
// declared before the stack because members are built in that order and the stack is constructed
// from it.
struct Fixture {
  Stylesheet sheet;
  Stack stack{sheet};
  std::vector<Action> actions;
  Fixture() {
    stack.resize(400, 300, 1);
    stack.onAction("", [this](const Action& a) { actions.push_back(a); });
  }
  // Returns what the Down reported, that is whether the interface took the press; the result of
  // the Up is dropped.
  bool click(double x, double y) {
    const bool took = stack.pointer(at(PointerPhase::Down, x, y));
    stack.pointer(at(PointerPhase::Up, x, y));
    return took;
  }
};

// A 200 x 100 button at the top-left holding a caption and an icon.
Node bigButton(std::string action, std::string arg) {
  // With 10 px of padding the caption starts at (10, 10), so a click at (20, 20) lands on the text
  // and not on the button's own box. The action has to be found by climbing from there.
  return box("", text("Play").style(Style().fontSize(20)), box("").style(Style().size(20, 20)))
      .action(std::move(action), std::move(arg))
      .style(Style().size(200, 100).pad(10));
}

TEST(Input, ClickGoesToTheNearestElementCarryingAnAction) {
  Fixture f;
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  // The outer box is 300 px high and stretches across the layer, so (300, 200) is inside it but
  // right of and below the 200 x 100 button.
  l.setContent(box("", bigButton("cpu", "2"))
                   .action("close")
                   .style(Style().align(Align::Start).height(px(300))));
  f.stack.update();
  EXPECT_TRUE(f.click(20, 20));    // on the caption inside the button
  EXPECT_TRUE(f.click(300, 200));  // on the outer box
  ASSERT_EQ(f.actions.size(), 2u);
  EXPECT_EQ(f.actions[0].name, "cpu");
  EXPECT_EQ(f.actions[0].arg, "2");
  EXPECT_EQ(f.actions[1].name, "close");
}

TEST(Input, DisabledElementsSwallowTheClickSilently) {
  Fixture f;
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  // Both the disabled button and the box around it lie under (20, 20). The press must count as
  // taken, yet not climb on to "close".
  l.setContent(
      box("", bigButton("cpu", "2").disabled()).action("close").style(Style().align(Align::Start)));
  f.stack.update();
  EXPECT_TRUE(f.click(20, 20));
  EXPECT_TRUE(f.actions.empty());  // neither the button nor the box behind it
}

TEST(Input, ReleaseAwayFromThePressedElementSendsNothing) {
  Fixture f;
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  l.setContent(box("", bigButton("cpu", "1")).style(Style().align(Align::Start)));
  f.stack.update();
  f.stack.pointer(at(PointerPhase::Down, 20, 20));
  // The press began on the button, but the release is outside its 200 x 100 area, so the pair is
  // no click.
  f.stack.pointer(at(PointerPhase::Up, 300, 250));
  EXPECT_TRUE(f.actions.empty());
}

TEST(Input, TopLayerFirstAndPassThroughLayersOnlyCatchInputElements) {
  Fixture f;
  Layer& low = f.stack.add({"screen", 10, false, false, false, "", false});
  // The third value makes the layer pass-through, and order 20 puts it above the screen's 10.
  Layer& hud = f.stack.add({"hud", 20, true, false, false, "", false});
  low.setContent(box("").action("under").style(Style().size(400, 300)));
  // The button covers y 0 to 100 and the plain box y 100 to 200, so the three clicks below meet a
  // button, a box without an action and empty space.
  hud.setContent(box("", bigButton("pause", ""), box("").style(Style().size(100, 100)))
                     .style(Style().align(Align::Start)));
  f.stack.update();
  f.click(20, 20);    // the HUD's button
  f.click(20, 150);   // the HUD's plain box lets it through
  f.click(300, 250);  // nothing of the HUD there
  ASSERT_EQ(f.actions.size(), 3u);
  EXPECT_EQ(f.actions[0].name, "pause");
  EXPECT_EQ(f.actions[1].name, "under");
  EXPECT_EQ(f.actions[2].name, "under");

  low.hide();
  EXPECT_FALSE(f.click(300, 250));  // the board gets it
  // Once it is no longer pass-through, the layer takes a press even where it shows nothing.
  hud.setPassThrough(false);
  EXPECT_TRUE(f.click(300, 250));
}

TEST(Input, ActionsGoToTheHandlerOfTheirScope) {
  Fixture f;
  std::vector<std::string> meta;
  f.stack.onAction("meta", [&](const Action& a) { meta.push_back(a.name); });
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  // Both buttons send the same action name, so only the scope can tell them apart. The second
  // starts at y = 100, which puts the click at (20, 120) inside it.
  l.setContent(box("", bigButton("daily", ""), box("", bigButton("daily", "")).scope("meta"))
                   .style(Style().align(Align::Start)));
  f.stack.update();
  f.click(20, 20);
  f.click(20, 120);
  // One entry in each list shows that a scoped action goes to its own handler and not to the
  // default one as well.
  ASSERT_EQ(f.actions.size(), 1u);
  ASSERT_EQ(meta.size(), 1u);
}

TEST(Input, PointerCaptureKeepsADragOnItsElement) {
  Fixture f;
  std::vector<std::pair<PointerPhase, double>> seen;
  Layer& l = f.stack.add({"controls", 6, true, false, false, "", false});
  l.setContent(box("", surface(nullptr)
                           .onPointer([&](const PointerEvent& e, const Rect& box) {
                             // The event carries stack coordinates, so the handler subtracts the
                             // box's top to get a position within the bar.
                             seen.push_back({e.phase, e.y - box.y});
                           })
                           .style(Style().size(58, 200)))
                   .style(Style().align(Align::Start)));
  f.stack.update();
  f.stack.pointer(at(PointerPhase::Down, 20, 10));
  f.stack.pointer(at(PointerPhase::Move, 350, 280));  // far outside the bar
  f.stack.pointer(at(PointerPhase::Up, 390, 290));
  f.stack.pointer(at(PointerPhase::Move, 20, 20));  // no longer captured, not pressed
  // Down, the outside Move and Up arrive; the Move after the release does not, although it is over
  // the bar.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].first, PointerPhase::Move);
  // The bar is only 200 px high: a captured position is passed on as it is, not clamped to the
  // box.
  EXPECT_DOUBLE_EQ(seen[1].second, 280);
  EXPECT_EQ(seen[2].first, PointerPhase::Up);
}

TEST(Input, HoverAndPressedStatesFollowThePointer) {
  Fixture f;
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  Element* root =
      l.setContent(box("", bigButton("go", "").id("b")).style(Style().align(Align::Start)));
  f.stack.update();
  Element* b = root->find("b");
  f.stack.pointer(at(PointerPhase::Move, 20, 20));
  EXPECT_TRUE(b->rt.states & S_HOVER);
  f.stack.pointer(at(PointerPhase::Down, 20, 20));
  EXPECT_TRUE(b->rt.states & S_PRESSED);
  // The release comes at the same place as the press, so it is the Up itself that clears the
  // pressed bit and not a move off the button.
  f.stack.pointer(at(PointerPhase::Up, 20, 20));
  EXPECT_FALSE(b->rt.states & S_PRESSED);
  f.stack.pointer(at(PointerPhase::Move, 300, 250));
  EXPECT_FALSE(b->rt.states & S_HOVER);
}

TEST(Input, WheelAndDragScrollAColumnWithoutClicking) {
  Fixture f;
  Layer& l = f.stack.add({"screen", 10, false, false, false, "", false});
  // Ten rows of 50 px make 500 px of content in a 100 px view, so the scroll offset can run from 0
  // to 400.
  Node list = scroll("").style(Style().height(px(100)).align(Align::Start)).id("list");
  for (int i = 0; i < 10; ++i)
    list.add(box("").action("row", std::to_string(i)).style(Style().size(100, 50)));
  Element* root = l.setContent(box("", std::move(list)).style(Style().align(Align::Start)));
  f.stack.update();
  Element* col = root->find("list");
  EXPECT_DOUBLE_EQ(col->rt.contentH, 500);
  f.stack.wheel({10, 10, 0, 2});
  // Two wheel units move 80 px, 40 px each; a hundred would be 4000 px and stop at 400.
  EXPECT_DOUBLE_EQ(col->rt.scrollY, 80);
  f.stack.wheel({10, 10, 0, 100});
  EXPECT_DOUBLE_EQ(col->rt.scrollY, 400);  // no further than the end
  f.click(10, 10);                         // the row now at the top is row 8
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].arg, "8");
  // Assistive tools and automation are told where it shows.
  std::vector<double> rowTops;
  // Row 8 starts at 400 in the content, and less the scroll of 400 it is reported at 0. The
  // comparison also requires it to be listed exactly once.
  for (const AccessNode& n : f.stack.accessibility())
    if (n.action == "row" && n.arg == "8") rowTops.push_back(n.box.y);
  EXPECT_EQ(rowTops, std::vector<double>{0});

  // Forget the click on row 8, so that the empty list at the end speaks for the two drags alone.
  f.actions.clear();
  f.stack.pointer(at(PointerPhase::Down, 10, 90));
  f.stack.pointer(at(PointerPhase::Move, 10, 60));
  f.stack.pointer(at(PointerPhase::Up, 10, 60));
  EXPECT_DOUBLE_EQ(col->rt.scrollY, 400);  // dragged up past the end
  f.stack.pointer(at(PointerPhase::Down, 10, 10));
  f.stack.pointer(at(PointerPhase::Move, 10, 80));
  f.stack.pointer(at(PointerPhase::Up, 10, 80));
  // Dragging down by 70 px, from 10 to 80, takes the offset from 400 back to 330.
  EXPECT_DOUBLE_EQ(col->rt.scrollY, 330);
  EXPECT_TRUE(f.actions.empty());  // drags are not clicks
}

TEST(Input, TextFieldEditsTakesKeysAndSendsEnter) {
  Fixture f;
  std::string clip = "pasted";
  // The first function receives copied text and the second supplies text to paste; both work on
  // clip, so the test can see each direction.
  f.stack.setClipboard(
      {[&](std::string_view t) { clip = t; }, [&] { return std::optional(clip); }});
  // A pass-through layer: with no field focused, keys are the game's.
  Layer& l = f.stack.add({"screen", 10, true, false, false, "", false});
  Element* root =
      l.setContent(box("", field("Key", "usekey").id("f").maxChars(10).style(Style().size(200, 40)))
                       .style(Style().align(Align::Start)));
  f.stack.update();
  Element* fld = root->find("f");
  EXPECT_FALSE(f.stack.key({"ArrowLeft", true, false, false}));  // nothing focused: the game's
  f.click(50, 20);
  EXPECT_EQ(f.stack.focused(), fld);
  EXPECT_TRUE(f.stack.text("abc"));
  // The third value is Shift: the caret goes left from the end of "abc" and selects the last
  // letter.
  EXPECT_TRUE(f.stack.key({"ArrowLeft", true, true, false}));  // select "c"
  // The second argument marks the key as a shortcut, so "c" copies here and "v" pastes below, and
  // neither is typed.
  EXPECT_TRUE(f.stack.key({"c", true, false, false}, true));
  EXPECT_EQ(clip, "c");
  // Home puts the caret before "abc", so the paste gives "cabc" with the caret after the new "c".
  f.stack.key({"Home", true, false, false});
  f.stack.key({"v", true, false, false}, true);
  EXPECT_EQ(fld->edit().value, "cabc");
  // Four characters are there and ten allowed, so "012345" goes in at the caret and the rest is
  // cut.
  f.stack.text("0123456789");  // the limit keeps six of these
  EXPECT_EQ(fld->edit().value, "c012345abc");
  EXPECT_TRUE(f.stack.key({" ", true, false, false}));  // Space stays in the field
  f.stack.key({"Enter", true, false, false});
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].name, "usekey");
  EXPECT_EQ(f.actions[0].value, "c012345abc");
  f.stack.key({"Escape", true, false, false});
  EXPECT_EQ(f.stack.focused(), nullptr);
  // Escape took the focus away, and on a pass-through layer the same Space that the field used is
  // now left to the game.
  EXPECT_FALSE(f.stack.key({" ", true, false, false}));
}

TEST(Input, AccessibleNamesAreKept) {
  Fixture f;
  Layer& l = f.stack.add({"hud", 5, true, false, false, "", false});
  // Three sources of a name: a label on a button without a caption, a caption joined with its sub
  // line by a space, and a label on a toggle, which is listed as a switch.
  l.setContent(box("", button("", "pause").label("Pause"),
                   button("Levels", "levels").sub("3 open").disabled(),
                   toggle(true).label("Music")));
  f.stack.update();
  const std::string dump = f.stack.dump();
  EXPECT_NE(dump.find("button \"Pause\" action=pause"), std::string::npos) << dump;
  EXPECT_NE(dump.find("button \"Levels 3 open\" action=levels disabled"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("switch \"Music\" selected"), std::string::npos) << dump;
}

}  // namespace
}  // namespace ui
