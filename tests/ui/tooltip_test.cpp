// Tooltips: an element's hint after the pointer rested on it, gone on leave,
// press and key, shown at once for the focus ring, always inside the window.
#include <gtest/gtest.h>

#include "ui/build.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace ui {
namespace {

using platform::PointerEvent;
using platform::PointerPhase;

struct Fixture {
  Stylesheet sheet = houseStyle();
  Stack stack{sheet};
  double w, h;
  explicit Fixture(double width = 400, double height = 300) : w(width), h(height) {
    stack.resize(w, h, 1);
    stack.onAction("", [](const Action&) {});
  }
  // A screen with a hinted button at (x, y) and a plain one beside the window's middle.
  void screen(double x, double y, std::string hint = "Pause") {
    stack.add({"modal", 10, false, false, false, "", false})
        .setContent(box("",
                        button("II", "pause")
                            .hint(std::move(hint))
                            .style(Style().size(40, 40).minHeight(px(40)).place(px(x), px(y))),
                        button("Plain", "plain")
                            .style(Style().size(80, 40).place(px(w / 2 - 40), px(h / 2 - 20))),
                        // A balance: no action, a hint all the same.
                        box("", text("1,250"))
                            .hint("Gems")
                            .style(Style().size(60, 30).place(px(w / 2 - 30), px(h - 60))))
                        .style(Style().size(pct(100), pct(100))));
    stack.update();
  }
  void move(double x, double y) { stack.pointer({PointerPhase::Move, {}, 0, x, y}); }
  void press(double x, double y) {
    stack.pointer({PointerPhase::Down, {}, 0, x, y});
    stack.pointer({PointerPhase::Up, {}, 0, x, y});
  }
  void at(double ms) { stack.advance(ms); }
  std::string tip() const { return stack.tooltipText(); }
};

TEST(Tooltip, ShowsAfterTheDelayNearThePointerAndNotBefore) {
  Fixture f;
  f.screen(100, 100);
  f.at(1000);
  f.move(110, 110);
  f.at(1000 + TOOLTIP_DELAY_MS - 50);
  EXPECT_EQ(f.tip(), "");
  EXPECT_FALSE(f.stack.needsFrame() && f.stack.tooltipFor());
  f.move(115, 112);  // resting on the same element does not start the wait again
  f.at(1000 + TOOLTIP_DELAY_MS);
  EXPECT_EQ(f.tip(), "Pause");
  const Rect b = f.stack.tooltipBox();
  EXPECT_NEAR(b.x, 115 + TOOLTIP_POINTER_GAP_PX, 0.01);
  EXPECT_NEAR(b.y, 112 + TOOLTIP_BELOW_POINTER_PX, 0.01);
  EXPECT_TRUE(f.stack.needsFrame());

  // It is drawn over the layers: the frame differs where the box is, and the
  // accessibility tree carries it.
  canvas::Canvas with(canvas::Image(400, 300));
  f.stack.render(with);
  EXPECT_FALSE(f.stack.needsFrame());
  const std::string dump = f.stack.dump();
  EXPECT_NE(dump.find("tooltip \"Pause\""), std::string::npos) << dump;
  f.move(5, 5);
  EXPECT_TRUE(f.stack.needsFrame()) << "the box must be painted away";
  canvas::Canvas without(canvas::Image(400, 300));
  f.stack.render(without);
  const int px = int(b.x + b.w / 2), py = int(b.y + b.h / 2);
  EXPECT_GT(with.image().pixel(px, py).a, 200);
  EXPECT_EQ(without.image().pixel(px, py).a, 0);
  // Nothing but the box: the rest of the window is as it was.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{395, 295}, std::pair{int(b.x) - 30, py}})
    EXPECT_EQ(with.image().pixel(x, y).a, without.image().pixel(x, y).a) << x << "," << y;
  EXPECT_EQ(f.stack.dump().find("tooltip"), std::string::npos);
}

TEST(Tooltip, LeavingPressingAndKeysHideIt) {
  Fixture f;
  f.screen(100, 100);
  auto rest = [&](double from) {
    f.move(110, 110);
    f.at(from + TOOLTIP_DELAY_MS);
  };
  // Leaving for an element without a hint, or for nothing.
  f.at(0);
  rest(0);
  ASSERT_EQ(f.tip(), "Pause");
  f.move(200, 150);  // the plain button
  EXPECT_EQ(f.tip(), "");
  f.at(5000);
  EXPECT_EQ(f.tip(), "") << "an element without a hint shows none";

  // A press hides it, and it stays away while the pointer stays.
  rest(5000);
  ASSERT_EQ(f.tip(), "Pause");
  f.press(110, 110);
  EXPECT_EQ(f.tip(), "");
  f.move(111, 111);
  f.at(9000);
  EXPECT_EQ(f.tip(), "");
  f.move(5, 5);  // leaves, comes back and rests: shown again
  f.at(9100);
  rest(9100);
  EXPECT_EQ(f.tip(), "Pause");

  // A key hides the pointer's tooltip.
  f.stack.key({"Shift", true});
  EXPECT_EQ(f.tip(), "");

  // An element that takes no input shows its hint too, over its text.
  f.move(200, 300 - 45);
  f.at(9700 + TOOLTIP_DELAY_MS);
  EXPECT_EQ(f.tip(), "Gems");
}

TEST(Tooltip, TheFocusRingShowsTheHintAtOnceUnderTheElement) {
  Fixture f;
  f.screen(100, 100);
  f.at(0);
  f.stack.key({"Tab", true});
  ASSERT_EQ(f.stack.focused()->action(), "pause");
  EXPECT_EQ(f.tip(), "Pause");
  EXPECT_NEAR(f.stack.tooltipBox().y, 140 + TOOLTIP_POINTER_GAP_PX, 0.01);
  f.stack.key({"Tab", true});  // on to the plain button
  EXPECT_EQ(f.tip(), "");
  f.stack.key({"Tab", true});
  EXPECT_EQ(f.tip(), "Pause");
  f.press(5, 5);  // the pointer takes over: no ring, no tooltip
  EXPECT_EQ(f.tip(), "");
}

TEST(Tooltip, StaysInsideTheWindowAtBothSizes) {
  struct Case {
    double w, h;
    double x, y;  // the button's corner
  };
  const std::string longHint =
      "A hover text long enough to need more than one line in a narrow window, near an edge";
  for (const Case c :
       {Case{1100, 800, 1058, 758}, Case{1100, 800, 0, 758}, Case{1100, 800, 1058, 0},
        Case{360, 520, 318, 478}, Case{360, 520, 0, 0}, Case{360, 520, 160, 478}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
    for (const bool byKey : {false, true}) {
      Fixture f(c.w, c.h);
      f.screen(c.x, c.y, longHint);
      f.at(0);
      if (byKey) {
        f.stack.key({"Tab", true});
      } else {
        f.move(c.x + 38, c.y + 38);
        f.at(TOOLTIP_DELAY_MS);
      }
      ASSERT_EQ(f.tip(), longHint);
      const Rect b = f.stack.tooltipBox();
      EXPECT_GE(b.x, TOOLTIP_EDGE_PX - 0.01);
      EXPECT_GE(b.y, TOOLTIP_EDGE_PX - 0.01);
      EXPECT_LE(b.x + b.w, c.w - TOOLTIP_EDGE_PX + 0.01);
      EXPECT_LE(b.y + b.h, c.h - TOOLTIP_EDGE_PX + 0.01);
      EXPECT_GT(b.w, 20);
      EXPECT_GT(b.h, 10);
    }
  }
}

}  // namespace
}  // namespace ui
