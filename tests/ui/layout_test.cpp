/*
 * Lays out small element trees and compares the boxes with positions and sizes worked out by hand.
 * Most tests hand a tree to Fixture::show, which makes it the layer's content, runs an update and
 * returns the root element, whose children are then read in the order they were added. Text sizes
 * depend on the fonts at hand, so those are checked against bounds and each other instead. The
 * last test needs no layout and resolves stylesheet rules directly.
 */
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "ui/build.h"
#include "ui/stack.h"

namespace ui {
namespace {

// A stack of one layer, 400 x 300, with an empty stylesheet: boxes are sized
// only by the inline styles the tests give them.
struct Fixture {
  Stylesheet sheet;
  Stack stack{sheet};
  // Bound to the layer that the stack hands out, so it must be declared after the stack.
  Layer& layer;
  Fixture(double w = 400, double h = 300)
      : layer(stack.add({"screen", 10, false, false, false, "", false})) {
    stack.resize(w, h, 1);
  }
  // A later call replaces the content, so finish with the elements of one call before making the
  // next.
  Element* show(Node n) {
    Element* e = layer.setContent(std::move(n));
    stack.update();
    return e;
  }
};

Node sized(double w, double h) {
  return box("").style(Style().size(w, h));
}

TEST(Layout, ColumnStacksWithGapsInsidePadding) {
  Fixture f;
  Element* col = f.show(box("", sized(50, 20), sized(50, 30), sized(50, 40))
                            .style(Style().pad(10).gap(5).align(Align::Start)));
  const auto& k = col->children();
  // Each top is the one before plus its height and the gap: 10, then 10 + 20 + 5 = 35, then 35 +
  // 30 + 5 = 70.
  EXPECT_EQ(k[0]->box(), (Rect{10, 10, 50, 20}));
  EXPECT_EQ(k[1]->box(), (Rect{10, 35, 50, 30}));
  EXPECT_EQ(k[2]->box(), (Rect{10, 70, 50, 40}));
  // The column itself fills the layer: a root's child stretches across it.
  EXPECT_DOUBLE_EQ(col->box().w, 400);
  EXPECT_DOUBLE_EQ(col->box().h, 10 + 20 + 5 + 30 + 5 + 40 + 10);
}

TEST(Layout, PercentagesResolveAgainstTheParentAndClamp) {
  Fixture f;
  // The padding is 0 above and below and 20 at the sides, which leaves 360 px for the children's
  // percentages.
  Element* col = f.show(box("", box("").style(Style().width(pct(50)).height(px(10))),
                            box("").style(Style().width(pct(100)).maxWidth(px(120)).height(px(10))),
                            box("").style(Style().width(px(10)).minWidth(pct(25)).height(pct(20))))
                            .style(Style().pad(0, 20).height(px(200)).align(Align::Start)));
  const auto& k = col->children();
  EXPECT_DOUBLE_EQ(k[0]->box().w, 180);  // half of 400 - 2 x 20
  // 100% would be 360; the maximum cuts it to 120.
  EXPECT_DOUBLE_EQ(k[1]->box().w, 120);
  // The minimum is a percentage too: 25% of 360 is 90 and lifts the 10 px width.
  EXPECT_DOUBLE_EQ(k[2]->box().w, 90);
  // 20% of the parent's 200 px, which works out because that height is given.
  EXPECT_DOUBLE_EQ(k[2]->box().h, 40);
}

TEST(Layout, RowSharesFreeSpaceByGrowAndJustifies) {
  Fixture f;
  Element* row =
      f.show(box("", sized(100, 20), box("").style(Style().grow(1)), box("").style(Style().grow(2)))
                 .style(Style().row().gap(10).width(px(330))));
  const auto& k = row->children();
  EXPECT_DOUBLE_EQ(k[0]->box().x, 0);
  // After the fixed 100 px and two gaps of 10, 210 of the 330 px are free. Shared 1 to 2 that is
  // 70 and 140, so the boxes start at 110 and at 110 + 70 + 10 = 190.
  EXPECT_DOUBLE_EQ(k[1]->box().x, 110);
  EXPECT_DOUBLE_EQ(k[1]->box().w, 70);
  EXPECT_DOUBLE_EQ(k[2]->box().x, 190);
  EXPECT_DOUBLE_EQ(k[2]->box().w, 140);
  // Stretched to the row's height.
  EXPECT_DOUBLE_EQ(k[2]->box().h, 20);

  Element* centred = f.show(box("", sized(100, 20), sized(100, 20))
                                .style(Style().row().justify(Justify::Center).width(px(400))));
  // 200 px are left over, half of them on each side.
  EXPECT_DOUBLE_EQ(centred->children()[0]->box().x, 100);
  Element* apart = f.show(box("", sized(100, 20), sized(100, 20), sized(100, 20))
                              .style(Style().row().justify(Justify::Between).width(px(400))));
  // The 100 px left over go into the two spaces between the boxes, 50 each, and none to the ends.
  EXPECT_DOUBLE_EQ(apart->children()[1]->box().x, 150);
  EXPECT_DOUBLE_EQ(apart->children()[2]->box().x, 300);
}

TEST(Layout, GridColumns) {
  // One grid set-up with the cells expected in its first row. The length of xs is also the number
  // of columns, and so the index of the cell that opens the second row.
  struct Case {
    const char* name;
    Columns cols;
    double width, gap;
    std::vector<double> xs, ws;  // of the first row's cells
  };
  // Auto-fill takes as many columns of at least 100 px as fit with their gaps, then shares out the
  // rest. Three need 316 px, so 360 gives three of 344 / 3; two need 208, so 207 gives one column
  // of full width and 208 exactly two. In the mixed case 300 less 30, 56 and three gaps of 6
  // leaves 196, or 98 for each share.
  const Case cases[] = {
      {"auto-fill wide",
       autoFill(100),
       360,
       8,
       {0, 344.0 / 3 + 8, 2 * (344.0 / 3 + 8)},
       {344.0 / 3, 344.0 / 3, 344.0 / 3}},
      {"auto-fill narrow", autoFill(100), 207, 8, {0}, {207}},
      {"auto-fill exact fit", autoFill(100), 208, 8, {0, 108}, {100, 100}},
      {"fixed and shares",
       columns({colPx(30), colPx(56), colFr(), colFr()}),
       300,
       6,
       {0, 36, 98, 202},
       {30, 56, 98, 98}},
      {"weighted shares", columns({colFr(1), colFr(3)}), 400, 0, {0, 100}, {100, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Node g =
        grid("").style(Style().grid(c.cols).gap(c.gap).width(px(c.width)).align(Align::Stretch));
    // Six cells are more than the widest case has columns, four, so there is a second row to look
    // at in each.
    for (int i = 0; i < 6; ++i)
      g.add(sized(10, 10).style(Style().height(px(10))));
    Element* e = f.show(std::move(g));
    for (size_t i = 0; i < c.xs.size(); ++i) {
      // Thirds of 344 are not exact in floating point, hence the small tolerance.
      EXPECT_NEAR(e->children()[i]->box().x, c.xs[i], 1e-9) << "cell " << i;
      EXPECT_NEAR(e->children()[i]->box().w, c.ws[i], 1e-9) << "cell " << i;
    }
    // The next cell starts the second row, one gap below.
    EXPECT_DOUBLE_EQ(e->children()[c.xs.size()]->box().y, 10 + c.gap);
  }
}

TEST(Layout, GridSpanTakesTwoCellsAndRowsTakeTheTallest) {
  Fixture f;
  // Three gaps of 8 leave 368 px, so each of the four columns is 92 wide.
  Node g = grid("").style(
      Style().grid(columns({colFr(), colFr(), colFr(), colFr()})).gap(8).width(px(392)));
  for (int i = 0; i < 6; ++i)
    g.add(box("").style(Style().height(px(i == 1 ? 30 : 20))));
  // The six cells before it fill the first row and half of the second, so this one takes columns
  // three and four of row two: x = 2 x (92 + 8) = 200 and width 92 + 8 + 92 = 192.
  g.add(box("").style(Style().span(2).height(px(20))));
  Element* e = f.show(std::move(g));
  const auto& k = e->children();
  EXPECT_DOUBLE_EQ(k[4]->box().y, 38);  // below the 30 px cell
  EXPECT_DOUBLE_EQ(k[6]->box().x, 200);
  EXPECT_DOUBLE_EQ(k[6]->box().w, 192);
}

TEST(Layout, AbsoluteChildrenSitOutsideTheFlow) {
  Fixture f;
  Element* e =
      f.show(box("", sized(100, 40),
                 box("").style(Style().absolute(true).top(px(-6)).right(px(-6)).size(22, 22)))
                 .style(Style().width(px(100)).align(Align::Start)));
  EXPECT_DOUBLE_EQ(e->box().h, 40);  // the badge takes no room
  // A right of -6 puts the badge's right edge at 106, so its left edge is at 106 - 22 = 84.
  EXPECT_EQ(e->children()[1]->box(), (Rect{84, -6, 22, 22}));
}

TEST(Layout, ColumnGrowFillsADefiniteHeight) {
  Fixture f;
  Element* e = f.show(box("", sized(10, 20), box("").style(Style().grow(1)), sized(10, 20))
                          .style(Style().height(px(300))));
  // The fixed boxes use 40 of the 300 px and the growing one takes the other 260, which pushes the
  // last to 20 + 260 = 280.
  EXPECT_DOUBLE_EQ(e->children()[1]->box().h, 260);
  EXPECT_DOUBLE_EQ(e->children()[2]->box().y, 280);
}

TEST(Layout, TextMeasuresAndWraps) {
  Fixture f;
  // The same font size in three modes: a line that fits, a long text that wraps, and a long text
  // that is cut with an ellipsis.
  Element* e =
      f.show(box("", text("A short line").style(Style().fontSize(20)),
                 text("A much longer line of words that cannot fit on one line at this width")
                     .style(Style().fontSize(20).wrap(Wrap::Wrap)),
                 text("A much longer line of words that cannot fit")
                     .style(Style().fontSize(20).wrap(Wrap::Ellipsis)))
                 .style(Style().width(px(200)).align(Align::Start)));
  const auto& k = e->children();
  // With Align::Start the short line keeps its own width and is not stretched to the column's 200
  // px.
  EXPECT_GT(k[0]->box().w, 60);
  EXPECT_LT(k[0]->box().w, 200);
  EXPECT_GT(k[0]->box().h, 18);
  EXPECT_GT(k[1]->box().h, 2.5 * k[0]->box().h);  // three lines or more
  EXPECT_DOUBLE_EQ(k[2]->box().w, 200);
  EXPECT_DOUBLE_EQ(k[2]->box().h, k[0]->box().h);  // cut to one line
}

// The strong bytes' glyphs come from the bold face, the rest from the text's own:
// a lead, or a phrase inside a paragraph.
TEST(Layout, StrongBytesAreSetInBold) {
  // A byte range whose end is not included: 0 to 5 is "Lead:" and 6 to 9 is "the".
  struct Case {
    size_t from, to;
  };
  for (Case c : {Case{0, 5}, Case{6, 9}}) {
    SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
    Fixture f;
    Element* e = f.show(
        box("", text("Lead: the rest").strong(c.from, c.to).style(Style().fontSize(20).weight(600)))
            .style(Style().align(Align::Start)));
    PangoLayout* layout = e->children()[0]->rt.text.pango();
    ASSERT_NE(layout, nullptr);
    std::vector<std::pair<size_t, int>> runs;  // (start byte, weight)
    // The line belongs to the layout and is not freed here, while each description from
    // pango_font_describe is a new one that the caller must free.
    for (GSList* r = pango_layout_get_line_readonly(layout, 0)->runs; r; r = r->next) {
      const PangoItem* item = static_cast<PangoGlyphItem*>(r->data)->item;
      PangoFontDescription* d = pango_font_describe(item->analysis.font);
      runs.emplace_back(size_t(item->offset), pango_font_description_get_weight(d));
      pango_font_description_free(d);
    }
    // The weight check alone would also pass if the text were a single run at 600 starting before
    // the range. Collecting the bold starts makes sure that there is one bold run and that it
    // begins at the range's first byte.
    std::vector<size_t> boldStarts;
    for (auto [start, weight] : runs) {
      bool inside = start >= c.from && start < c.to;
      EXPECT_EQ(weight, inside ? 700 : 600) << "run at byte " << start;
      if (weight == 700) boldStarts.push_back(start);
    }
    EXPECT_EQ(boldStarts, std::vector<size_t>{c.from});
  }
}

TEST(Layout, StylesheetRulesCombineByWeightThenOrder) {
  Stylesheet s;
  // Added first on purpose: by order alone the plain rule after it would set the opacity back to
  // 1.
  s.add(".button:hover", Style().opacity(0.5));
  s.add(".button", Style().opacity(1).radius(16));
  s.add(".button.big", Style().radius(20));
  const Style& plainHover = s.resolve({"button"}, S_HOVER);
  EXPECT_EQ(*plainHover.opacity_, 0.5);  // a state outweighs a later plain rule
  const Style& big = s.resolve({"button", "big"}, 0);
  EXPECT_EQ(*big.radius_, 20);
  // The two-class rule sets no opacity, so the value of the plain .button rule remains.
  EXPECT_EQ(*big.opacity_, 1);
  // No rule matches this class, so the property stays unset and does not read as 0.
  EXPECT_FALSE(s.resolve({"text"}, 0).radius_.has_value());
}

}  // namespace
}  // namespace ui
