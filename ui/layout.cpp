/*
 * Turns the element tree into computed styles and then into boxes in layer coordinates. styleTree
 * must run first, since measuring and placing read the style it stores on each element. layoutTree
 * then starts a new pass and places the root; place() lays out an element's content and calls
 * itself for the children through column, row or grid. Those three serve two ends: with commit off
 * they return the content height, with commit on they also place the children. Measures are cached
 * on the elements and hold for one pass, and a negative size means open or unknown.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The first layer of an element's style; styleTree merges the sheet and then the inline style into
// it.
Style kindDefaults(Kind k) {
  Style s;
  switch (k) {
    case Kind::Button:
      s.align(Align::Center).justify(Justify::Center);
      break;
    case Kind::Grid:
      s.flow(Flow::Grid);
      break;
    case Kind::Scroll:
      s.clip(true);
      break;
    case Kind::Link:
      s.underline(true);
      break;
    case Kind::Toggle:
      s.size(46, 26);
      break;
    default:
      break;
  }
  return s;
}

std::array<double, 4> rgba(Color c) {
  return {c.r, c.g, c.b, c.a};
}

// Children that fail this take no room and no gap. Absolute ones are placed afterwards by place(),
// hidden ones not at all.
bool inFlow(const Element& c) {
  return !c.hidden() && !c.rt.style.absolute;
}

// What lies between the border box and the content box. Margins are left out, as the parent
// accounts for those.
double frameW(const Computed& s) {
  return s.padding.h() + 2 * s.border.width;
}
double frameH(const Computed& s) {
  return s.padding.v() + 2 * s.border.width;
}

// The minimum is applied last and so beats the maximum: with min 200 and max 100, a width of 150
// becomes 100 and then 200.
double clampW(const Element& e, double w, double base) {
  const Computed& s = e.rt.style;
  return std::max(s.minWidth.resolve(base, 0), std::min(w, s.maxWidth.resolve(base, INF)));
}

double clampH(const Element& e, double h, double base) {
  const Computed& s = e.rt.style;
  return std::max(s.minHeight.resolve(base, 0), std::min(h, s.maxHeight.resolve(base, INF)));
}

// Kinds whose children are arranged in flow. The other kinds still get their absolute children
// placed.
bool container(Kind k) {
  return k == Kind::Box || k == Kind::Button || k == Kind::Grid || k == Kind::Scroll;
}

// Declared early because measuring and placing recurse through it. cw and ch are the content box,
// with ch below 0 for an open height; ox and oy are its top-left corner and matter just when
// commit is set.
double layoutChildren(Element& e, double cw, double ch, bool commit, double ox, double oy,
                      LayoutContext& ctx);
void place(Element& e, double x, double y, double w, double h, LayoutContext& ctx);

// Drops measures left from another pass. The -1 in measureW and maxW marks them unknown; measureH
// needs no reset, as it is read only when measureW matches.
void freshen(Element& e, LayoutContext& ctx) {
  if (e.rt.pass != ctx.pass) {
    e.rt.pass = ctx.pass;
    e.rt.measureW = -1;
    e.rt.maxW = -1;
  }
}

// The border-box width the element's content asks for on one line.
double maxContentW(Element& e, LayoutContext& ctx) {
  freshen(e, ctx);
  if (e.rt.maxW >= 0) return e.rt.maxW;
  const Computed& s = e.rt.style;
  double w = 0;
  // A pixel width already is the border box, so no frame is added. A percentage has no container
  // to refer to here and is measured by content like an auto width.
  if (s.width.unit == Length::Unit::Px) {
    w = s.width.value;
  } else {
    double inner = 0;
    switch (e.kind()) {
      case Kind::Text:
      case Kind::Link:
        inner = e.rt.text.layout(ctx.text, e.text(), s, -1, false, e.strong()).w;
        break;
      case Kind::Field:
        // A fixed wish, so typing into a field doesn't change the width it asks for.
        inner = 160;
        break;
      case Kind::Image:
        inner = e.image().empty() ? 0 : e.image().width();
        break;
      case Kind::Toggle:
      case Kind::Surface:
        break;
      default: {
        int n = 0;
        for (const auto& c : e.children()) {
          if (!inFlow(*c)) continue;
          const double cwid = maxContentW(*c, ctx) + c->rt.style.margin.h();
          // Row items stand side by side and add up; in a column or grid the widest child counts.
          inner = s.flow == Flow::Row ? inner + cwid : std::max(inner, cwid);
          ++n;
        }
        if (s.flow == Flow::Row && n > 1) inner += s.gap * (n - 1);
        if (s.flow == Flow::Grid && !s.grid.tracks.empty()) {
          const size_t cols = s.grid.tracks.size();
          // Treats each column as being as wide as the widest child: three tracks, widest child 50
          // and gap 10 ask for 50 * 3 + 10 * 2 = 170.
          inner = inner * double(cols) + s.gap * double(cols - 1);
        }
      }
    }
    w = inner + frameW(s);
  }
  e.rt.maxW = clampW(e, w, -1);
  return e.rt.maxW;
}

// The content height for a content width.
double contentH(Element& e, double cw, LayoutContext& ctx) {
  freshen(e, ctx);
  // One width is remembered at a time, so asking for another width measures again and replaces it.
  if (e.rt.measureW == cw) return e.rt.measureH;
  const Computed& s = e.rt.style;
  double h = 0;
  switch (e.kind()) {
    case Kind::Text:
    case Kind::Link:
      h = e.rt.text.layout(ctx.text, e.text(), s, cw, false, e.strong()).h;
      break;
    case Kind::Field:
      h = std::ceil(s.fontSize * s.lineHeight);
      break;
    case Kind::Image:
      // Keeps the picture's proportions: 400 x 200 at a content width of 100 gives 50.
      if (!e.image().empty()) h = e.image().height() * cw / std::max(1, e.image().width());
      break;
    case Kind::Toggle:
    case Kind::Surface:
      break;
    default:
      h = layoutChildren(e, cw, -1, false, 0, 0, ctx);
  }
  e.rt.measureW = cw;
  e.rt.measureH = h;
  return h;
}

// Takes and returns border-box sizes. A percentage counts just when the container's height is
// known, else the content decides. With w 200, padding 10 and border 1 on each side, the content
// is measured at 178, and 40 of text gives 62.
double heightFor(Element& c, double w, double containerH, LayoutContext& ctx) {
  const Computed& s = c.rt.style;
  double h;
  if (s.height.unit == Length::Unit::Px ||
      (s.height.unit == Length::Unit::Percent && containerH >= 0)) {
    h = s.height.resolve(containerH, 0);
  } else {
    h = contentH(c, std::max(0.0, w - frameW(s)), ctx) + frameH(s);
  }
  return clampH(c, h, containerH);
}

// A width from the style wins over stretching. An item that isn't stretched takes its content
// width, but no more than what its margins leave of avail.
double widthIn(Element& c, double avail, bool stretch, LayoutContext& ctx) {
  const Computed& s = c.rt.style;
  double w;
  if (!s.width.isAuto()) {
    w = s.width.resolve(avail, 0);
  } else if (stretch) {
    w = avail - s.margin.h();
  } else {
    w = std::min(maxContentW(c, ctx), avail - s.margin.h());
  }
  return clampW(c, std::max(0.0, w), avail);
}

Align alignOf(const Element& parent, const Element& c) {
  return c.rt.style.alignSelf.value_or(parent.rt.style.align);
}

// Offsets of the free space along the main axis: before the first item and
// between items.
std::pair<double, double> justify(Justify j, double free, int n, double gap) {
  // With no room to spare the items start at the leading edge, so what doesn't fit runs over the
  // far end whatever the justification.
  if (free <= 0) return {0, gap};
  switch (j) {
    case Justify::Center:
      return {free / 2, gap};
    case Justify::End:
      return {free, gap};
    case Justify::Between:
      // Free space is added to the gap: 60 free among 3 items with gap 10 gives 10 + 60 / 2 = 40.
      // A single item stays at the start, which also avoids dividing by zero.
      return {0, n > 1 ? gap + free / (n - 1) : gap};
    case Justify::Start:
      break;
  }
  return {0, gap};
}

// Negative when the item is larger than the room: centring 120 in 100 gives -10, so it sticks out
// equally on both sides.
double crossOffset(Align a, double room, double size) {
  if (a == Align::Center) return (room - size) / 2;
  if (a == Align::End) return room - size;
  return 0;
}

double column(Element& e, double cw, double ch, bool commit, double ox, double oy,
              LayoutContext& ctx) {
  const Computed& s = e.rt.style;
  struct Item {
    Element* el;
    double w, h;
  };
  std::vector<Item> items;
  double total = 0, grows = 0;
  for (const auto& c : e.children()) {
    if (!inFlow(*c)) continue;
    const Align a = alignOf(e, *c);
    const double w = widthIn(*c, cw, a == Align::Stretch, ctx);
    const double h = heightFor(*c, w, ch, ctx);
    items.push_back({c.get(), w, h});
    total += h + c->rt.style.margin.v();
    grows += c->rt.style.grow;
  }
  if (items.size() > 1) total += s.gap * double(items.size() - 1);
  // Measuring ends here. The total is taken before growth, so it is the height the content needs
  // and not what it was given.
  if (!commit) return total;
  double free = ch >= 0 ? ch - total : 0;
  if (free > 0 && grows > 0) {
    // Shares by weight: 100 free between weights 1 and 3 adds 25 and 75. What a maximum cuts from
    // one share isn't handed to the others. Items never shrink here; a column that is too tall
    // overflows.
    for (Item& it : items) {
      const double g = it.el->rt.style.grow;
      if (g > 0) it.h = clampH(*it.el, it.h + free * g / grows, ch);
    }
    free = 0;
  }
  auto [lead, between] = justify(s.justify, free, int(items.size()), s.gap);
  double y = oy + lead;
  for (const Item& it : items) {
    const Edges& m = it.el->rt.style.margin;
    const double x = ox + m.left + crossOffset(alignOf(e, *it.el), cw - m.h(), it.w);
    place(*it.el, x, y + m.top, it.w, it.h, ctx);
    y += m.v() + it.h + between;
  }
  return total;
}

// Widths are settled first, by growing or shrinking, and heights follow from them. The result is
// the tallest item with its margins.
double row(Element& e, double cw, double ch, bool commit, double ox, double oy,
           LayoutContext& ctx) {
  const Computed& s = e.rt.style;
  struct Item {
    Element* el;
    double w, h;
    bool autoW;
  };
  std::vector<Item> items;
  double used = 0, grows = 0, shrinkable = 0;
  for (const auto& c : e.children()) {
    if (!inFlow(*c)) continue;
    const Computed& cs = c->rt.style;
    double w;
    const bool autoW = cs.width.isAuto();
    if (!autoW) {
      w = clampW(*c, cs.width.resolve(cw, 0), cw);
    } else if (cs.grow > 0) {
      w = clampW(*c, 0, cw);  // shares start from nothing, as flex: 1
    } else {
      w = maxContentW(*c, ctx);
      shrinkable += w;
    }
    // Only content-sized items are flagged, because shrinking below must leave widths set by the
    // style, and growing items, as they are.
    items.push_back({c.get(), w, 0, autoW && cs.grow <= 0});
    used += w + cs.margin.h();
    grows += cs.grow;
  }
  if (items.size() > 1) used += s.gap * double(items.size() - 1);
  double free = cw - used;
  if (free > 0 && grows > 0) {
    // For example, in 300 with gap 10, a 90 wide item and two of weight 1 use 110, so the 190 left
    // gives each of the two 95.
    for (Item& it : items) {
      const double g = it.el->rt.style.grow;
      if (g > 0) it.w = clampW(*it.el, it.w + free * g / grows, cw);
    }
    free = 0;
  } else if (free < 0 && shrinkable > 0) {
    // Content-sized items give way, in proportion to their size.
    const double k = std::max(0.0, 1 + free / shrinkable);
    // Two items of 200 in a row of 300 give free -100 and k = 1 - 100 / 400 = 0.75, so each
    // becomes 150. A minimum width can still hold an item wider, and the row then overflows.
    for (Item& it : items) {
      if (it.autoW) it.w = clampW(*it.el, it.w * k, cw);
    }
    free = 0;
  }
  double tall = 0;
  for (Item& it : items) {
    // Has to wait for the final widths, since text wraps to them and its height depends on that.
    it.h = heightFor(*it.el, it.w, ch, ctx);
    tall = std::max(tall, it.h + it.el->rt.style.margin.v());
  }
  if (!commit) return tall;
  // With a known height the line fills the container, so stretching and centring use all of it;
  // otherwise the tallest item sets the line.
  const double lineH = ch >= 0 ? ch : tall;
  auto [lead, between] = justify(s.justify, free, int(items.size()), s.gap);
  double x = ox + lead;
  for (Item& it : items) {
    const Edges& m = it.el->rt.style.margin;
    const Align a = alignOf(e, *it.el);
    if (a == Align::Stretch && it.el->rt.style.height.isAuto()) {
      it.h = clampH(*it.el, lineH - m.v(), ch);
    }
    const double y = oy + m.top + crossOffset(a, lineH - m.v(), it.h);
    place(*it.el, x + m.left, y, it.w, it.h, ctx);
    x += m.h() + it.w + between;
  }
  return tall;
}

std::vector<double> gridColumns(Element& e, double cw, LayoutContext& ctx) {
  const Computed& s = e.rt.style;
  std::vector<double> cols;
  // Fits as many equal columns as the minimum allows, ahead of any listed tracks. One gap is added
  // to cw because n columns have n - 1 gaps: cw 320, minimum 100 and gap 10 give 330 / 110 = 3
  // columns of 100.
  if (s.grid.autoFillMin > 0 || s.grid.tracks.empty()) {
    const double min = std::max(1.0, s.grid.autoFillMin);
    const int n = std::max(1, int(std::floor((cw + s.gap) / (min + s.gap))));
    cols.assign(n, (cw - s.gap * (n - 1)) / n);
    return cols;
  }
  const size_t n = s.grid.tracks.size();
  cols.assign(n, 0);
  double fixed = s.gap * double(n - 1), fr = 0;
  for (size_t i = 0; i < n; ++i) {
    const Track& t = s.grid.tracks[i];
    if (t.kind == Track::Kind::Px) cols[i] = t.value;
    if (t.kind == Track::Kind::Fr) fr += t.value;
  }
  // Auto columns fit their widest single-column child.
  size_t col = 0;
  for (const auto& c : e.children()) {
    if (!inFlow(*c)) continue;
    const int span = std::clamp(c->rt.style.span, 1, int(n));
    // Follows the same wrapping as grid(), and the two must stay in step, or auto columns would be
    // sized by children that land in other columns.
    if (col + span > n) col = 0;
    // A child that spans several columns widens none of them.
    if (span == 1 && s.grid.tracks[col].kind == Track::Kind::Auto) {
      cols[col] = std::max(cols[col], maxContentW(*c, ctx) + c->rt.style.margin.h());
    }
    col = (col + span) % n;
  }
  for (double w : cols)
    fixed += w;
  // Fractions share what gaps, pixel and auto columns leave: 300 left for 1fr and 2fr gives 100
  // and 200. When nothing is left they become 0 wide.
  const double rest = std::max(0.0, cw - fixed);
  for (size_t i = 0; i < n; ++i) {
    if (s.grid.tracks[i].kind == Track::Kind::Fr)
      cols[i] = fr > 0 ? rest * s.grid.tracks[i].value / fr : 0;
  }
  return cols;
}

double grid(Element& e, double cw, double ch, bool commit, double ox, double oy,
            LayoutContext& ctx) {
  const Computed& s = e.rt.style;
  const std::vector<double> cols = gridColumns(e, cw, ctx);
  const int n = int(cols.size());
  std::vector<double> colX(n, 0);
  for (int i = 1; i < n; ++i)
    colX[i] = colX[i - 1] + cols[i - 1] + s.gap;
  struct Cell {
    Element* el;
    int row, col, span;
    double w, h;
  };
  std::vector<Cell> cells;
  std::vector<double> rowH;
  int r = 0, col = 0;
  for (const auto& c : e.children()) {
    if (!inFlow(*c)) continue;
    const int span = std::clamp(c->rt.style.span, 1, n);
    // A child that doesn't fit in the rest of the row moves to the next one and leaves the
    // remaining cells empty. The clamped span ensures that it fits there.
    if (col + span > n) {
      col = 0;
      ++r;
    }
    // Includes the gaps a child spans: two columns of 100 with gap 10 make a cell of 210.
    const double cellW = colX[col + span - 1] + cols[col + span - 1] - colX[col];
    const double w = widthIn(*c, cellW, alignOf(e, *c) == Align::Stretch, ctx);
    // Row heights come from their children and not from the container, so a percentage height
    // falls back to the content here.
    const double h = heightFor(*c, w, -1, ctx);
    cells.push_back({c.get(), r, col, span, w, h});
    if (int(rowH.size()) <= r) rowH.resize(r + 1, 0);
    rowH[r] = std::max(rowH[r], h + c->rt.style.margin.v());
    col += span;
    if (col >= n) {
      col = 0;
      ++r;
    }
  }
  double total = 0;
  for (double h : rowH)
    total += h;
  if (rowH.size() > 1) total += s.gap * double(rowH.size() - 1);
  (void)ch;
  if (!commit) return total;
  std::vector<double> rowY(rowH.size(), 0);
  for (size_t i = 1; i < rowH.size(); ++i)
    rowY[i] = rowY[i - 1] + rowH[i - 1] + s.gap;
  for (Cell& cell : cells) {
    const Edges& m = cell.el->rt.style.margin;
    const Align a = alignOf(e, *cell.el);
    if (a == Align::Stretch && cell.el->rt.style.height.isAuto()) cell.h = rowH[cell.row] - m.v();
    const double cellW =
        colX[cell.col + cell.span - 1] + cols[cell.col + cell.span - 1] - colX[cell.col];
    const double x = ox + colX[cell.col] + m.left + crossOffset(a, cellW - m.h(), cell.w);
    // One alignment serves both axes in a grid, so a centred child is centred across and down its
    // cell.
    const double y = oy + rowY[cell.row] + m.top + crossOffset(a, rowH[cell.row] - m.v(), cell.h);
    place(*cell.el, x, y, cell.w, cell.h, ctx);
  }
  return total;
}

double layoutChildren(Element& e, double cw, double ch, bool commit, double ox, double oy,
                      LayoutContext& ctx) {
  switch (e.rt.style.flow) {
    case Flow::Row:
      return row(e, cw, ch, commit, ox, oy, ctx);
    case Flow::Grid:
      return grid(e, cw, ch, commit, ox, oy, ctx);
    case Flow::Column:
      break;
  }
  return column(e, cw, ch, commit, ox, oy, ctx);
}

// An empty rectangle is ignored and not taken as a point, so a child of no size doesn't stretch
// the bounds to its corner.
Rect unite(const Rect& a, const Rect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Works from the parent's border box, padding included, so the parent's box must be set already.
// The child's margins play no part.
void placeAbsolute(Element& parent, Element& c, LayoutContext& ctx) {
  const Rect& p = parent.rt.box;
  const Computed& s = c.rt.style;
  double w;
  if (!s.width.isAuto()) {
    w = s.width.resolve(p.w, 0);
  } else if (!s.left.isAuto() && !s.right.isAuto()) {
    // Two set edges define the width: left 10 and right 20 in a parent of 400 give 370.
    w = p.w - s.left.resolve(p.w, 0) - s.right.resolve(p.w, 0);
  } else {
    w = std::min(maxContentW(c, ctx), p.w);
  }
  w = clampW(c, w, p.w);
  double h;
  if (s.height.isAuto() && !s.top.isAuto() && !s.bottom.isAuto()) {
    h = clampH(c, p.h - s.top.resolve(p.h, 0) - s.bottom.resolve(p.h, 0), p.h);
  } else {
    h = heightFor(c, w, p.h, ctx);
  }
  // Left wins when both edges are set; with neither, the child sits at the parent's left edge. Top
  // and bottom work the same way.
  const double x = !s.left.isAuto()    ? p.x + s.left.resolve(p.w, 0)
                   : !s.right.isAuto() ? p.x + p.w - s.right.resolve(p.w, 0) - w
                                       : p.x;
  const double y = !s.top.isAuto()      ? p.y + s.top.resolve(p.h, 0)
                   : !s.bottom.isAuto() ? p.y + p.h - s.bottom.resolve(p.h, 0) - h
                                        : p.y;
  place(c, x, y, w, h, ctx);
}

// Order matters: the box comes first because absolute children refer to it, and the bounds come
// last because they gather the children's finished bounds.
void place(Element& e, double x, double y, double w, double h, LayoutContext& ctx) {
  e.rt.box = {x, y, w, h};
  const Computed& s = e.rt.style;
  const double bw = s.border.width;
  const double cx = x + s.padding.left + bw, cy = y + s.padding.top + bw;
  const double cw = std::max(0.0, w - frameW(s)), chh = std::max(0.0, h - frameH(s));
  if (e.kind() == Kind::Text || e.kind() == Kind::Link) {
    // Measuring may have left the lines broken for another width, or unbroken, so the text is laid
    // out again for the width it really got.
    e.rt.text.layout(ctx.text, e.text(), s, cw, false, e.strong());
  }
  if (e.kind() == Kind::Field) {
    e.rt.text.layout(ctx.text, e.edit().value, s, -1, s.upper);
    e.rt.subText.layout(ctx.text, e.placeholder(), s, -1);
  }
  if (container(e.kind())) {
    const bool scrolls = e.kind() == Kind::Scroll;
    // A scroller gives its children an open height, so they keep their natural size and neither
    // grow nor fill it.
    const double inner = layoutChildren(e, cw, scrolls ? -1 : chh, true, cx, cy, ctx);
    if (scrolls) {
      e.rt.contentH = inner + frameH(s);
      // Keeps the position in range after content or box changed: content 500 in a box of 200
      // scrolls at most 300, and content that fits goes back to 0.
      e.rt.scrollY = std::clamp(e.rt.scrollY, 0.0, std::max(0.0, e.rt.contentH - h));
    }
  }
  for (const auto& c : e.children()) {
    if (!c->hidden() && c->rt.style.absolute) placeAbsolute(e, *c, ctx);
  }
  // What painting touches: the box, its outer shadows, and children unless clipped.
  Rect b = e.rt.box;
  for (const Shadow& sh : s.shadows) {
    if (sh.inset) continue;
    // Spread 2 and blur 10 reach 2 + 15 = 17 past the box on each side, before the shadow's own
    // offset.
    const double grow = sh.spread + sh.blur * 1.5;
    b = unite(b, {x + sh.x - grow, y + sh.y - grow, w + 2 * grow, h + 2 * grow});
  }
  if (!s.clip) {
    for (const auto& c : e.children()) {
      if (!c->hidden()) b = unite(b, c->rt.bounds);
    }
  }
  e.rt.bounds = b;
}

}  // namespace

// Styles the element before its children, because each child is computed against its parent's
// stored style. Tweens are then aimed at the new values from ctx.now.
void styleTree(Element& e, const Computed* parent, LayoutContext& ctx) {
  Style merged = kindDefaults(e.kind());
  unsigned states = e.rt.states;
  if (e.disabled()) states |= S_DISABLED;
  if (e.selected()) states |= S_SELECTED;
  ctx.sheet.resolve(e.classes(), states).mergeInto(merged);
  e.inlineStyle().mergeInto(merged);
  // Colour variables are filled in on the merged style before compute() reads it.
  if (ctx.colors && !ctx.colors->empty()) {
    if (merged.background_) applyVariables(*merged.background_, *ctx.colors);
    if (merged.textFill_) applyVariables(*merged.textFill_, *ctx.colors);
  }
  Computed c = compute(merged, parent);

  const bool first = !e.rt.styled;
  const Easing ez = c.transition.easing;
  auto dur = [&](unsigned prop) {
    // The first styling jumps straight to its values, so a new element doesn't fade in from
    // defaults. Reduced motion, or a property not listed in the transition, also means no
    // duration.
    return first || ctx.reducedMotion || !(c.transition.props & prop) ? 0.0 : c.transition.ms;
  };
  e.rt.opacity.retarget({c.opacity}, ctx.now, dur(T_OPACITY), ez);
  e.rt.transform.retarget({c.translateX, c.translateY, c.scale}, ctx.now, dur(T_TRANSFORM), ez);
  // Other fills have no single colour to blend, so the tween is left as it was.
  if (c.background.kind == Fill::Kind::Solid) {
    e.rt.bg.retarget(rgba(c.background.solidColor()), ctx.now, dur(T_COLORS), ez);
  }
  e.rt.borderColor.retarget(rgba(c.border.color), ctx.now, dur(T_COLORS), ez);
  e.rt.fg.retarget(rgba(c.textColor), ctx.now, dur(T_COLORS), ez);
  e.rt.knob.retarget({e.selected() ? 1.0 : 0.0}, ctx.now, dur(T_ALL), ez);
  e.rt.style = std::move(c);
  e.rt.styled = true;
  for (const auto& child : e.children())
    styleTree(*child, &e.rt.style, ctx);
}

void layoutTree(Element& root, double width, double height, LayoutContext& ctx, double minHeight) {
  // Must come before any measuring, as it is what makes the cached sizes of the last pass stale.
  // The measuring and placing below then share one pass.
  ++ctx.pass;
  double h = height;
  if (h < 0) h = std::max(minHeight, heightFor(root, width, -1, ctx));
  // Position transitions start from where each element was.
  std::vector<std::pair<Element*, Rect>> before;
  auto collect = [&](auto&& self, Element& e) -> void {
    if (e.rt.style.transition.props & T_POSITION) before.emplace_back(&e, e.rt.box);
    for (const auto& c : e.children())
      self(self, *c);
  };
  // Old boxes have to be gathered before place() overwrites them.
  collect(collect, root);
  place(root, 0, 0, width, h, ctx);
  for (auto& [e, old] : before) {
    const Rect& now = e->rt.box;
    // An all-zero box counts as not placed before, so new elements don't slide in from the corner.
    // A change of size alone starts no movement.
    if (old == Rect{} || (old.x == now.x && old.y == now.y) || ctx.reducedMotion) continue;
    const auto cur = e->rt.offset.at(ctx.now);
    // Begins where the element was last seen, even in the middle of a move: from x 100 to 40 with
    // 5 of an earlier offset left starts at 65, which puts it at 105 as before, and runs to 0.
    e->rt.offset.from = {old.x - now.x + cur[0], old.y - now.y + cur[1]};
    e->rt.offset.to = {0, 0};
    e->rt.offset.start = ctx.now;
    e->rt.offset.ms = e->rt.style.transition.ms;
    e->rt.offset.easing = e->rt.style.transition.easing;
  }
}

}  // namespace ui
