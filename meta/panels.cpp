// The shared layer's menu bar and panels (meta/panels.h). Sections:
//   icons           the gem, gift, bag and tick painted beside captions
//   buttons         the big, small and choice buttons and links, built from actions
//   set-up          the panel layer, the menu bar's slot, showing and hiding, tiles
//   the menu bar    season tile, progress, daily gift and shop buttons
//   panels          the frame and head, the daily gift and the season track
//   the shop        item tiles and grids, the looks, seasons, effects and key tabs
#include "meta/panels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "meta/board_part.h"
#include "meta/daily_board.h"
#include "meta/key.h"
#include "meta/meta.h"
#include "meta/meta_net.h"
#include "meta/motif.h"
#include "meta/panel_style.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {

using namespace ui;

namespace {

using namespace panel_style;
namespace pa = panel_action;

// A control's name and argument for the shared layer's action `a` (an
// action without an argument is its name alone).
PanelActionText named(const PanelAction& a) {
  // Buttons take an action as a name and an argument, so the typed action is turned into that pair
  // here and its two strings are then moved into the control.
  return panelActionText(a);
}
// The network part's own actions, which it reads (parseNetAction).
PanelActionText netAction(const NetAction& a) {
  return netActionText(a);
}

// Season points for taking the daily gift are the controller's; the panel
// only shows what the record says.

std::string str(long long n) {
  return std::to_string(n);
}

// The base for body text. It wraps by default, and users that need something else copy it and
// override one setting, as mixedLine does with wrapping and seasonPanel with the font size.
Style subLine() {
  return Style().fontSize(TEXT_BODY_PX).textColor(color(SUB_TEXT)).wrap(Wrap::Wrap);
}

Node sub(std::string t) {
  return ui::text(std::move(t)).style(subLine());
}

Node heading(std::string t) {
  return ui::text(std::move(t)).style(Style().fontSize(TEXT_LEAD_PX).weight(700).wrap(Wrap::Wrap));
}

// A line with a bold part in white: before, bold, after.
Node mixedLine(std::string before, std::string bold, std::string after) {
  // The three parts are separate texts in a row, so wrapping would break inside one part instead
  // of across the sentence. Wrapping is therefore off, and the spaces between parts must be in the
  // strings themselves, since the gap is 0.
  Style plain = subLine().wrap(Wrap::None);
  return box("", ui::text(std::move(before)).style(plain),
             ui::text(std::move(bold)).style(Style(plain).weight(700).text("#ffffff")),
             ui::text(std::move(after)).style(plain))
      .style(Style().row().gap(0).align(Align::Center));
}

// ---- icons ----

void paintGem(canvas::Canvas& ctx, double w, double h) {
  // Points are fractions of w and h, so the same shape serves the pill and the smaller 12 px gem
  // on the buy button. The save and restore pair keeps the fill style from leaking into later
  // painting.
  ctx.save();
  auto g = canvas::Gradient::linear(0, 0, w, h);
  g.addColorStop(0, "#b8f3ff").addColorStop(0.5, "#3fb8ff").addColorStop(1, "#2a6fd6");
  ctx.setFillStyle(g);
  ctx.beginPath();
  ctx.moveTo(w * 0.5, 0);
  ctx.lineTo(w, h * 0.42);
  ctx.lineTo(w * 0.5, h);
  ctx.lineTo(0, h * 0.42);
  ctx.closePath();
  ctx.fill();
  // The highlight covers the upper facet: its base lies on the line of the gem's widest points, at
  // 0.42 of the height, and stays inside the outline.
  ctx.setFillStyle(SPARKLE);
  ctx.beginPath();
  ctx.moveTo(w * 0.5, h * 0.08);
  ctx.lineTo(w * 0.78, h * 0.42);
  ctx.lineTo(w * 0.22, h * 0.42);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

// Painted back to front: the box from 0.42 of the height, the lid from 0.26 to 0.46 so that it
// overlaps the box's top edge, then the ribbon down over both. Another order would hide the ribbon
// or leave the lid behind the box.
void paintGift(canvas::Canvas& ctx, double w, double h) {
  ctx.save();
  ctx.setFillStyle("#ff6b8b");
  ctx.fillRect(w * 0.1, h * 0.42, w * 0.8, h * 0.52);
  ctx.setFillStyle("#ff8fa8");
  ctx.fillRect(0, h * 0.26, w, h * 0.2);
  ctx.setFillStyle(GOLD);
  ctx.fillRect(w * 0.42, h * 0.26, w * 0.16, h * 0.68);
  ctx.setStrokeStyle(GOLD);
  // A tenth of the width, but at least 1.2 so the bow stays visible on tiny icons. At the menu's
  // 18 px the line is 1.8 wide; the floor takes over below 12 px.
  ctx.setLineWidth(std::max(1.2, w * 0.1));
  ctx.beginPath();
  // The two loops mirror each other about the middle: centres at 0.33 and 0.67 of the width,
  // tilted by 0.5 and -0.5 radians.
  ctx.ellipse(w * 0.33, h * 0.16, w * 0.15, h * 0.1, 0.5, 0, 2 * std::numbers::pi);
  ctx.stroke();
  ctx.beginPath();
  ctx.ellipse(w * 0.67, h * 0.16, w * 0.15, h * 0.1, -0.5, 0, 2 * std::numbers::pi);
  ctx.stroke();
  ctx.restore();
}

// The handle comes first and the body is filled over it, which hides the handle's lower ends: the
// arc ends at 0.34 of the height and the body begins at 0.32.
void paintBag(canvas::Canvas& ctx, double w, double h) {
  ctx.save();
  ctx.setStrokeStyle("#ffe48a");
  ctx.setLineWidth(std::max(1.2, w * 0.1));
  ctx.beginPath();
  // With y growing downwards, the sweep from pi to two pi is the upper half of the circle.
  ctx.arc(w * 0.5, h * 0.34, w * 0.2, std::numbers::pi, 2 * std::numbers::pi);
  ctx.stroke();
  ctx.setFillStyle("#7ec8ff");
  ctx.beginPath();
  ctx.roundRect(w * 0.1, h * 0.32, w * 0.8, h * 0.64, w * 0.12);
  ctx.fill();
  ctx.restore();
}

void paintTick(canvas::Canvas& ctx, double w, double h) {
  ctx.save();
  ctx.setStrokeStyle("#7ee0a8");
  // The floor of 2 applies below 12.5 px. At the 16 px used for claimed rewards the line is 2.56
  // wide.
  ctx.setLineWidth(std::max(2.0, w * 0.16));
  ctx.setLineCap(canvas::LineCap::Round);
  ctx.setLineJoin(canvas::LineJoin::Round);
  ctx.beginPath();
  ctx.moveTo(w * 0.18, h * 0.55);
  ctx.lineTo(w * 0.42, h * 0.78);
  ctx.lineTo(w * 0.84, h * 0.24);
  ctx.stroke();
  ctx.restore();
}

// Wraps a painter in a square surface of fixed size, so the painter gets equal width and height
// unless the style is changed later.
Node icon(Painter p, double size) {
  return surface(std::move(p)).style(Style().size(size, size));
}

// The visible text is a bare number, so the label and hint say what it counts.
Node gemPill(long long gems) {
  return box("pill", icon(paintGem, GEM_ICON_PX), ui::text(groupEnUs(gems)))
      .label("Gems")
      .hint("Gems")
      .style(Style().textColor(color("#ffffff")).alignSelf(Align::Center));
}

// A tile surface painted later, clipped to its rounded corners.
Node tile(const char* kind, std::string arg, double size, double radius) {
  // The surface holds no painter, just a kind and an argument. The stack hands these to
  // MetaPanels::paintRequest through the painter set in create(), which looks up the season or
  // item by that argument. The box around it does the clipping, as the picture itself is painted
  // to its square edges.
  return box("", surface({}).request(kind, std::move(arg)).style(Style().size(size, size)))
      .style(Style().size(size, size).radius(radius).clip(true).alignSelf(Align::Center));
}

// ---- buttons ----

Node bigButton(std::string caption, PanelActionText action) {
  return button(std::move(caption), std::move(action.name), std::move(action.arg))
      .style(Style()
                 .width(pct(100))
                 .height(px(50))
                 .minHeight(px(50))
                 .radius(RADIUS_BIG_PX)
                 .fontSize(TEXT_BIG_BUTTON_PX)
                 .weight(700)
                 .background(linear(180, {"#ffe48a", "#e0a225"}))
                 .text("#2a1a02")
                 .shadows({shadow(0, 4, 0, 0, "#6b4708")}));
}

// Gold marks something already in use and green offers an action. Callers extend the returned
// style, as the buy button does to lay out a gem beside its price.
Style smallButton(bool gold) {
  Style s = Style()
                .height(px(30))
                .minHeight(px(30))
                .radius(RADIUS_SMALL_PX)
                .pad(0, 10)
                .fontSize(TEXT_SMALL_PX)
                .weight(700)
                .shadows({shadow(0, 2, 0, 0, SHADE_DEEP)})
                .alignSelf(Align::Center);
  if (gold) return s.bg(GOLD).text("#2a1a02");
  return s.background(linear(180, {"#7ee0a8", "#2fa86a"})).text("#052a16");
}

Node smallAction(std::string caption, PanelActionText action, bool gold = false) {
  return button(std::move(caption), std::move(action.name), std::move(action.arg))
      .style(smallButton(gold));
}

// Both states have a border of the same width, so picking another choice changes colours without
// moving the row. The growth of 1 lets neighbouring choices share the row's width.
Style choiceStyle(bool selected) {
  Style s = Style()
                .height(px(36))
                .minHeight(px(36))
                .radius(RADIUS_PX)
                .pad(0, 8)
                .fontSize(TEXT_BODY_PX)
                .weight(600)
                .shadows({})
                .grow(1)
                .textColor(color(PANEL_TEXT));
  if (selected) return s.bg(GOLD_WASH).border(border(2, GOLD));
  return s.bg(WASH).border(border(2, EDGE));
}

// The selected state is set twice on purpose: as a flag on the control and as its look. Whoever
// restyles the control must pass the same state to choiceStyle again, as shopPanel does.
Node choice(std::string caption, PanelActionText action, bool selected) {
  return button(std::move(caption), std::move(action.name), std::move(action.arg))
      .selected(selected)
      .style(choiceStyle(selected));
}

Node link(std::string t, PanelActionText action) {
  return linkTo(std::move(t), std::move(action.name), std::move(action.arg), "link")
      .style(
          Style().underline(true).textColor(color(LINK_BLUE)).fontSize(TEXT_BODY_PX).weight(600));
}

// The wide panels on narrow windows: the grid's columns at least this wide.
Columns itemColumns() {
  // The number of columns follows from the room there is, so item grids need no separate layout
  // for narrow windows.
  return autoFill(ITEM_MIN_COL_PX);
}

}  // namespace

// Groups digits in threes with commas, whatever the system's locale: 1234567 gives "1,234,567",
// 999 stays "999" and -1234 gives "-1,234".
std::string groupEnUs(long long n) {
  // Negating the lowest long long would overflow, so one is added before negating and added back
  // in unsigned arithmetic. For -1234 that is 1233 + 1 = 1234, and the lowest value gets its full
  // magnitude too.
  const std::string digits = std::to_string(n < 0 ? -(n + 1) + 1ULL : (unsigned long long)n);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // The comma goes in when a fourth digit is about to be placed, not after the third, so a
    // number of exactly three or six digits gets no leading comma.
    if (count == 3) {
      out.insert(out.begin(), ',');
      count = 0;
    }
    out.insert(out.begin(), *it);
    ++count;
  }
  // The sign is put on last so that it is not counted as a digit.
  return n < 0 ? "-" + out : out;
}

// One day alone takes the singular; 0 gives "0 days left".
std::string daysLeftText(int days) {
  return str(days) + (days == 1 ? " day left" : " days left");
}

int fillPercent(double fraction) {
  // NaN would pass through the clamp and has no defined rounding to an integer. Infinity is caught
  // here as well, so it gives 0 and not 100.
  if (!std::isfinite(fraction)) return 0;
  // Values outside 0 to 1 are held at the ends and the rest go to the nearest whole percent: 0.254
  // gives 25 and 1.7 gives 100.
  return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
}

// ---- set-up ----

MetaPanels::MetaPanels(Meta& meta) : meta_(meta) {
  // Meta gets a plain pointer to this object and this object keeps a reference to Meta, so Meta
  // must outlive the panels. The destructor takes the pointer back.
  meta_.setPanelView(this);
}

MetaPanels::~MetaPanels() {
  meta_.setPanelView(nullptr);
}

void MetaPanels::fillMenuBar(Stack& stack, const std::string& slotId) {
  // Before Meta has started the slot is left as it is; a later call is needed to fill it.
  if (!meta_.started()) return;
  for (auto& l : stack.layers()) {
    // The slot may sit in any layer, so they are searched in turn and the first match is used. If
    // no layer has the id, nothing happens.
    if (Element* slot = l->root().find(slotId)) {
      // Emptying the slot first makes the call repeatable: the bar is built anew from the present
      // state, and without this a second call would add a second bar.
      slot->clear();
      slot->append(menuBar().ptr);
      return;
    }
  }
}

// Without a stack this returns with layer_ still null, and show() tests for that. The next show()
// then tries again.
void MetaPanels::create() {
  Stack* stack = meta_.stack();
  if (!stack) return;
  // A layer of this name that is already on the stack is reused, so there is never a second one
  // added here. A new one starts hidden, and show() reveals it once it has content.
  layer_ = stack->layer(META_PANEL_LAYER);
  if (!layer_) {
    layer_ = &stack->add({.name = META_PANEL_LAYER,
                          .order = META_PANEL_ORDER,
                          .passThrough = false,
                          .scroll = true,
                          .hidden = true,
                          .label = "",
                          .polite = false});
  }
  // The scope is set on the layer's root and so covers any panel placed in it. The menu bar lives
  // in another layer and has to name the same scope itself.
  layer_->root().addClass("layer");
  layer_->root().setScope(META_PANEL_SCOPE);
  PanelActionText close = named(pa::Close{});
  // Escape runs the same close action as the panel's × button and a click on the veil, so the
  // three ways out share one path through the controller.
  layer_->setEscape(std::move(close.name), std::move(close.arg));
  // The veil is laid over the window as the layer is put together, so the
  // layer's own picture holds only the panel.
  layer_->setBackdrop(0, ui::color(VEIL));
  // This connects the surfaces made by tile() to their pictures: they carry a kind and an
  // argument, and the stack asks here when one has to be painted.
  stack->setRequestPainter([this](const PaintRequest& r, canvas::Canvas& ctx, double w, double h) {
    paintRequest(r, ctx, w, h);
  });
}

void MetaPanels::show(const std::string& name) {
  // The layer is made at first use. The second test covers the case where there is still no stack
  // to put it on.
  if (!layer_) create();
  if (!layer_) return;
  // Seven day cells fit the narrow panel; the season track and the shop need the wide one. The
  // width chosen is an upper limit, so on a smaller window the panel takes what room there is.
  const bool wide = name != "daily";
  // The panel is built from scratch at each call, which is how claimed rewards, gems and the
  // chosen tab come up to date. Nothing is patched in place.
  Node content = panel(name);
  content->setStyle(Style()
                        .width(pct(100))
                        .maxWidth(px(wide ? WIDE_PANEL_W_PX : PANEL_W_PX))
                        .alignSelf(Align::Center));
  // The veil around the panel closes it; clicks inside the dialog stay there.
  layer_->setContent(box("", std::move(content))
                         .action(named(pa::Close{}).name)
                         .role("presentation")
                         .style(Style()
                                    .absolute(true)
                                    .left(px(0))
                                    .top(px(0))
                                    .right(px(0))
                                    .bottom(px(0))
                                    .pad(PANEL_MARGIN_PX)
                                    .justify(Justify::Center)));
  // The layer is revealed after its content is set, so it does not appear with the old or empty
  // content.
  layer_->show();
}

void MetaPanels::hide() {
  if (!layer_) return;
  layer_->hide();
  // An empty box replaces the panel so its elements are not kept while hidden. The next show()
  // builds a new tree anyway.
  layer_->setContent(box(""));
}

// Works in two steps: the request is resolved to a look (palette, motif and style), then that look
// is copied from the cache or painted into it. The look, not the id, makes the cache key, so two
// tiles that look alike at one size share a picture.
void MetaPanels::paintRequest(const PaintRequest& r, canvas::Canvas& ctx, double w, double h) {
  // What the tile shows: a season's motif in its colours, or a look.
  std::optional<TileLook> look;
  if (r.kind == TILE_MOTIF) {
    for (const Season& s : meta_.seasonsFile().seasons) {
      if (s.id == r.arg) {
        look = tileLook(s);
        break;
      }
    }
  } else if (r.kind == TILE_ITEM) {
    // An item id that Meta does not know leaves the look empty, the same as a season id with no
    // match above.
    if (const Item* it = meta_.item(r.arg)) look = tileLook(*it);
  }
  if (!look || w <= 0 || h <= 0) return;  // an unknown id leaves the tile blank
  // This points into the local look, which lives to the end of the call.
  const Palette* palette = &look->palette;
  // Panels are built again after every action: a tile already painted at
  // this size is copied, not painted again.
  const std::string key = look->motif + "|" + look->style + "|" + palette->base + palette->deep +
                          palette->light + palette->accent + palette->glow + "|" +
                          std::to_string(ctx.width()) + "x" + std::to_string(ctx.height());
  // The size in the key is the canvas's size in pixels, not w and h, so a change of display scale
  // gives a new entry instead of a blurred copy.
  auto found = tileCache_.find(key);
  if (found == tileCache_.end()) {
    // When the cache is full it is emptied whole, which bounds its memory without tracking which
    // tiles were used last. Tiles still needed are painted again as they are asked for.
    if (tileCache_.size() >= TILE_CACHE_MAX) tileCache_.clear();
    canvas::Image img(ctx.width(), ctx.height());
    canvas::Canvas tile(img);
    // Painting uses layout units while the image is in pixels. A tile 50 units wide on a canvas of
    // 100 pixels gets a scale of 2. The earlier return for sizes of 0 or less keeps this division
    // valid.
    tile.scale(ctx.width() / w, ctx.height() / h);
    paintTile(tile, w, h, *palette, look->motif, look->style);
    ++tilesPainted_;
    // The iterator has to be set again here: it was the end iterator, and the clear above may have
    // made it invalid.
    found = tileCache_.emplace(key, img).first;
  }
  ctx.save();
  // The cached image is already in canvas pixels, so it is copied with no transform. Keeping the
  // caller's scale would enlarge it a second time. The restore then gives the caller its transform
  // back.
  ctx.resetTransform();
  ctx.drawImage(found->second, 0, 0);
  ctx.restore();
}

// ---- the menu bar ----

Node MetaPanels::menuBar() {
  // The bar is placed in a slot of some other layer, outside the panel layer's root, so it carries
  // the panel scope itself.
  Node bar = box("").scope(META_PANEL_SCOPE).style(Style().gap(8));
  const auto& season = meta_.season();
  MetaStore* store = meta_.profile();
  // Without a running season there is no season button, while the gift, shop and gems below are
  // still built.
  if (season) {
    // Counts the rewards that can be taken now, and is 0 while no profile is loaded. The number
    // feeds both the badge and the spoken label, so the two agree.
    const int claimable = store ? int(store->claimable(season->key, meta_.track()).size()) : 0;
    Node b =
        box("button season-button", tile(TILE_MOTIF, season->id, SEASON_TILE_PX, 12),
            box("", ui::text(season->name).style(Style().fontSize(TEXT_SEASON_PX).weight(700)),
                ui::text(season->tagline + " · " + daysLeftText(season->daysLeft))
                    .style(Style().fontSize(TEXT_CAPTION_PX).weight(600).opacity(0.9)))
                .style(Style().gap(2).grow(1).align(Align::Start)))
            .action(named(pa::Open{"season"}).name)
            .label(season->name + ", " + season->tagline + " · " + daysLeftText(season->daysLeft) +
                   (claimable > 0 ? ", " + str(claimable) + " rewards to claim" : ""))
            .style(Style()
                       .row()
                       .gap(12)
                       .pad(8, 12)
                       .radius(RADIUS_PANEL_PX)
                       .align(Align::Center)
                       .textColor(color("#ffffff"))
                       .textAlign(TextAlign::Left)
                       .border(border(2, EDGE_SEASON)));
    // The badge is left out at 0 instead of showing an empty count.
    if (claimable > 0) b.add(box("badge", ui::text(str(claimable))).id("season-badge"));
    bar.add(std::move(b));
  }
  // With no profile the gift counts as not ready, so the button gets neither its gold edge nor the
  // dot.
  const bool ready = store && store->dailyReady(meta_.now());
  Style side = Style()
                   .height(px(40))
                   .minHeight(px(40))
                   .radius(RADIUS_TILE_PX)
                   .pad(0, 10)
                   .grow(1)
                   .row()
                   .gap(8)
                   .justify(Justify::Center)
                   .align(Align::Center)
                   .bg(MENU_BUTTON_BG)
                   .border(border(2, EDGE_MENU))
                   .shadows({})
                   .fontSize(TEXT_MENU_PX)
                   .weight(600)
                   .textColor(color("#ffffff"));
  // A copy is changed, as the shop button below uses the plain style. The gold border has the same
  // width as the plain one, so being ready does not move the row.
  Style dailyStyle = side;
  if (ready) {
    dailyStyle.border(border(2, GOLD)).shadows({shadow(0, 0, 0, 3, GOLD_GLOW)});
  }
  Node daily = box("button", icon(paintGift, 18), ui::text("Daily gift"))
                   .action(named(pa::Open{"daily"}).name)
                   .label(ready ? "Daily gift, ready" : "Daily gift")
                   .id("daily-gift")
                   .style(dailyStyle);
  if (ready) {
    // The dot is placed absolutely in the corner, so it takes no room from the icon and caption.
    daily.add(box("")
                  .id("daily-dot")
                  .style(Style()
                             .absolute(true)
                             .top(px(6))
                             .right(px(8))
                             .size(DOT_PX, DOT_PX)
                             .radius(DOT_PX / 2)
                             .bg(RED_DOT)));
  }
  Node shop = box("button", icon(paintBag, 18), ui::text("Shop"))
                  .action(named(pa::Open{"shop"}).name)
                  .style(side);
  // The balance shows as 0 until a profile is there.
  bar.add(box("row", std::move(daily), std::move(shop), gemPill(store ? store->record().gems : 0)));
  return bar;
}

// ---- panels ----

Node MetaPanels::panel(const std::string& name) {
  // Any name other than "daily" and "shop" gives the season panel, so a mistyped name does not
  // fail but opens that one.
  Node body = name == "daily" ? dailyPanel() : name == "shop" ? shopPanel() : seasonPanel();
  return body;
}

// The title takes the spare width and is cut with an ellipsis when too long, which keeps the gems
// and the close button in view at the right. The balance is read anew here for each panel built.
Node MetaPanels::head(const std::string& title) {
  const long long gems = meta_.profile() ? meta_.profile()->record().gems : 0;
  return box("row",
             ui::text(title).style(
                 Style().fontSize(TEXT_TITLE_PX).weight(700).grow(1).wrap(Wrap::Ellipsis)),
             gemPill(gems),
             button("×", named(pa::Close{}).name)
                 .label("Close")
                 .hint("Close")
                 .style(Style()
                            .size(36, 36)
                            .minHeight(px(36))
                            .radius(RADIUS_PX)
                            .pad(0)
                            .fontSize(TEXT_TITLE_PX)
                            .bg(WASH_BUTTON)
                            .border(border(2, EDGE))
                            .shadows({})))
      .style(Style().height(px(HEAD_H_PX)));
}

namespace {

// The panel: its head, and a body that scrolls inside when the window is short.
Node framed(Node head, Node body, double windowH, const std::string& title) {
  // What is left of the window for the body once the margins, padding and borders at both ends,
  // the head and the gap are taken off. If those fixed parts came to 150, a window of 600 would
  // leave 450, while one of 200 would get the floor of 120 and not 50. Anything added to the panel
  // outside the body must be subtracted here too.
  const double bodyMax = std::max(120.0, windowH - 2 * PANEL_MARGIN_PX - 2 * PANEL_PAD_PX -
                                             2 * PANEL_BORDER_PX - HEAD_H_PX - PANEL_GAP_PX);
  body->setStyle(Style()
                     .gap(12)
                     .maxHeight(px(bodyMax))
                     .clip(true)
                     .padding({2, 6, 8, 6}));  // room for the focus ring and ledges
  // The height limit that matters is the body's. The panel's own is set so high that it has no
  // effect.
  return box("panel", std::move(head), std::move(body))
      .role("dialog")
      .label(title)
      .style(Style().maxHeight(px(1e6)));
}

}  // namespace

// Draws one reward for both the daily gift and the season track. An item is shown by tile and
// name, an amount by icon and number.
Node MetaPanels::rewardView(const Reward& r) {
  if (r.kind == Reward::Kind::item) {
    const Item* it = meta_.item(r.item);
    // An item id missing from the list gives an empty box, so the surrounding cell keeps its place
    // in the grid.
    if (!it) return box("");
    return box("", tile(TILE_ITEM, it->id, REWARD_TILE_PX, 12),
               ui::text(it->name).style(Style()
                                            .fontSize(TEXT_TINY_PX)
                                            .maxWidth(px(REWARD_NAME_MAX_PX))
                                            .wrap(Wrap::Wrap)
                                            .textAlign(TextAlign::Center)
                                            .alignSelf(Align::Center)))
        .style(Style().gap(4).align(Align::Center));
  }
  // The word is not painted; it goes into the label, where the bare number would not say what is
  // given.
  const std::string what = r.kind == Reward::Kind::coins ? " coins" : " gems";
  return box("row", icon(paintGem, GEM_ICON_PX),
             ui::text(groupEnUs(r.amount)).style(Style().fontSize(TEXT_LEAD_PX).weight(700)))
      .label(groupEnUs(r.amount) + what)
      .style(Style().gap(5).justify(Justify::Center));
}

Node MetaPanels::dailyPanel() {
  MetaStore* store = meta_.profile();
  const bool ready = store && store->dailyReady(meta_.now());
  // The step comes from the stored record, so it is held to 0..6, the indices of the seven days.
  // It is clamped as a 64-bit value before the cast, so a huge number cannot wrap into a wrong
  // day.
  const int step =
      store ? static_cast<int>(std::clamp<std::int64_t>(store->record().daily.step, 0, 6)) : 0;
  // The index of today's cell. While the gift is ready that is the step itself. Once claimed, the
  // step is taken to stand at the next day already, so today is one back, with 6 added to stay
  // above zero: step 3 gives 2, which is day 3, and step 0 gives 6, which is day 7.
  const int r = ready ? step : (step + 6) % 7;
  Node body = scroll("");
  body.add(sub("A gift every day you play. Day 7 is the big one, then the week starts again."));
  // Four equal columns hold the week in two full rows: six single cells and a double one for day 7
  // make eight places.
  Node cells = grid("").style(Style().grid(columns({colFr(), colFr(), colFr(), colFr()})).gap(8));
  for (int i = 0; i < int(DAILY_GIFTS.size()); ++i) {
    // Days before today are done, and today as well once claimed. With the step at 3 and the gift
    // ready, days 1 to 3 are dimmed and day 4 is current; after a claim that moves the step to 4,
    // days 1 to 4 are dimmed and none is current.
    const bool done = i < r || (!ready && i == r);
    const bool current = ready && i == r;
    // The other cells get a border in the CLEAR colour instead of none, so the current cell's gold
    // edge does not change its size.
    Style cell = Style()
                     .radius(RADIUS_TILE_PX)
                     .pad(10, 6)
                     .gap(6)
                     .align(Align::Center)
                     .bg(i == 6 ? GOLD_WASH_FAINT : WASH)
                     .border(border(2, current ? GOLD : CLEAR));
    if (done) cell.opacity(0.45);
    if (i == 6) cell.span(2);
    cells.add(
        box("",
            ui::text("Day " + str(i + 1)).style(Style().fontSize(TEXT_CAPTION_PX).text(SUB_TEXT)),
            rewardView(DAILY_GIFTS[size_t(i)]))
            .id("day-" + str(i + 1))
            .selected(current)
            .disabled(done)
            .label("Day " + str(i + 1) +
                   (done      ? ", done"
                    : current ? ", today"
                              : ""))
            .style(cell));
  }
  body.add(std::move(cells));
  if (ready) {
    // The claim button exists just while the gift is ready; otherwise a line of text stands in its
    // place. Taking the gift goes through the controller as an action, and nothing is changed
    // here.
    body.add(bigButton("Claim today's gift", named(pa::TakeDaily{})));
  } else {
    body.add(ui::text("Claimed today. Come back tomorrow!", "center")
                 .style(Style().fontSize(TEXT_MENU_PX).weight(700).text(GOLD)));
  }
  body.add(link("Spend gems in the shop", named(pa::Open{"shop"})));
  // The body's height limit needs the window's height, so a fixed fallback stands in when there is
  // no stack.
  return framed(head("Daily gift"), std::move(body),
                meta_.stack() ? meta_.stack()->height() : FALLBACK_WINDOW_H_PX, "Daily gift");
}

Node MetaPanels::seasonPanel() {
  const double windowH = meta_.stack() ? meta_.stack()->height() : FALLBACK_WINDOW_H_PX;
  const auto& season = meta_.season();
  // Past this test both the season and the profile are present. trackRow and trackCell depend on
  // that, as trackCell reads both without checking again.
  if (!season || !meta_.profile()) {
    Node body = scroll("", sub("No season is running right now."));
    return framed(head("Seasons"), std::move(body), windowH, "Seasons");
  }
  MetaStore& store = *meta_.profile();
  const std::vector<TrackTier>& track = meta_.track();
  const SeasonProgress progress = store.season(season->key);
  const long long pts = progress.pts;
  // The last tier's points count as the full bar, so the track has to be in rising order of
  // points. The floor of 1 keeps the division below valid for an empty track or a last tier of 0
  // points.
  const int top = track.empty() ? 1 : std::max(1, track.back().pts);
  const auto claimable = store.claimable(season->key, track);
  const std::string title = season->name + " season";

  Node body = scroll("");
  // 1. The hero row.
  const int percent = fillPercent(double(pts) / top);
  // The fill's width is a percentage of this outer box, whose clipping keeps the fill within the
  // rounded ends. It is built ahead of the hero row because it is moved into it.
  Node bar =
      box("", box("track-fill")
                  .id("season-fill")
                  .style(Style().width(pct(percent)).height(pct(100)).radius(RADIUS_TRACK_PX)))
          .label(str(percent) + " %")
          .style(Style().height(px(10)).radius(RADIUS_TRACK_PX).bg(SHADE_DEEP).clip(true));
  body.add(
      box("row", tile(TILE_MOTIF, season->id, HERO_TILE_PX, 16),
          box("", ui::text(season->tagline).style(Style().weight(700).wrap(Wrap::Wrap)),
              ui::text(daysLeftText(season->daysLeft) + " · " + groupEnUs(pts) + " season points")
                  .style(Style(subLine()).fontSize(TEXT_SMALL_PX)),
              std::move(bar),
              ui::text("Play " + meta_.host().title +
                       " to earn points: finish games and levels, and claim your daily gift.")
                  .style(Style(subLine()).fontSize(TEXT_CAPTION_PX)))
              .style(Style().gap(6).grow(1)))
          .style(Style().gap(12).align(Align::Center)));
  // 2. The header row and 3. the ten tiers.
  const Columns cols = columns({colPx(30), colPx(56), colFr(), colFr()});
  // The column widths, the gap of 6 and the side padding of 8 are the same as in trackRow, which
  // is what puts the heading above its cells. A change to one must be made in the other.
  body.add(grid("", box(""), box(""),
                ui::text("Free", "center").style(Style().fontSize(TEXT_CAPTION_PX).text(SUB_TEXT)),
                box(""))
               .style(Style().grid(cols).gap(6).pad(0, 8)));
  // A tier counts as reached when the points equal its threshold, not just when they pass it. The
  // index is handed on from zero.
  for (int i = 0; i < int(track.size()); ++i)
    body.add(trackRow(i, track[size_t(i)], pts >= track[size_t(i)].pts));
  // 5. Claim all.
  if (claimable.size() > 1) body.add(bigButton("Claim all rewards", named(pa::ClaimAll{})));
  // 6. The next event.
  if (auto next = nextEvent(meta_.seasonsFile(), meta_.now())) {
    // This line is left out when nextEvent finds nothing ahead.
    body.add(
        box("", mixedLine("Next event: ", next->season.name, " in " + str(next->inDays) + " days."))
            .style(Style().alignSelf(Align::Center)));
  }
  body.add(link("Open the shop", named(pa::Open{"shop"})));
  return framed(head(title), std::move(body), windowH, title);
}

// The index from zero goes to the cells and their claim actions, while the visible number, the id
// and the label count from one: index 0 is "tier-1" and reads "Tier 1".
Node MetaPanels::trackRow(int index, const TrackTier& tier, bool reached) {
  Style disc = Style()
                   .size(28, 28)
                   .radius(RADIUS_TILE_PX)
                   .justify(Justify::Center)
                   .align(Align::Center)
                   .fontSize(TEXT_SMALL_PX)
                   .weight(700)
                   .alignSelf(Align::Center);
  // A reached tier gets a gold disc with dark text, the others a muted one.
  disc = reached ? disc.bg(GOLD).text("#2a1a02") : disc.bg(EDGE);
  return grid("", box("", ui::text(str(index + 1))).style(disc),
              ui::text(str(tier.pts) + " pts")
                  .style(Style().fontSize(TEXT_CAPTION_PX).text(SUB_TEXT).alignSelf(Align::Center)),
              trackCell(index, tier.free, false, reached),
              trackCell(index, tier.premium, true, reached))
      .id("tier-" + str(index + 1))
      .label("Tier " + str(index + 1) + (reached ? ", reached" : ""))
      .style(Style()
                 .grid(columns({colPx(30), colPx(56), colFr(), colFr()}))
                 .gap(6)
                 .pad(6, 8)
                 .radius(RADIUS_TILE_PX)
                 .bg(reached ? WASH_REACHED : WASH_FAINT));
}

// One side of a tier, free or premium. It is empty, claimed, claimable or not yet reached, and the
// caller has to make sure that a season and a profile exist.
Node MetaPanels::trackCell(int index, const std::optional<Reward>& reward, bool premium,
                           bool reached) {
  Style cell = Style()
                   .radius(RADIUS_PX)
                   .minHeight(px(64))
                   .pad(6)
                   .gap(4)
                   .align(Align::Center)
                   .justify(Justify::Center);
  if (premium) {
    cell.background(linear(180, {Stop(GOLD_WASH_STRONG), Stop(GOLD_FADE)}));
  } else {
    cell.bg(SHADE);
  }
  // A tier without a reward on this side still returns a styled box, because dropping it would
  // shift the next cell into the wrong column.
  if (!reward) return box("").style(cell);
  const SeasonProgress& progress = meta_.profile()->season(meta_.season()->key);
  // Claimed tiers are kept in two lists of indices, one for each side, so taking the free reward
  // of tier 3 (index 2) leaves its premium one open.
  const std::vector<int>& claimed = premium ? progress.prem : progress.free;
  const bool done = std::find(claimed.begin(), claimed.end(), index) != claimed.end();
  Node c = box("", rewardView(*reward));
  // Claimed is tested before reached, since a claimed tier is normally reached as well and would
  // otherwise offer its button again.
  if (done) {
    c.add(icon(paintTick, 16).label("Claimed"));
    cell.opacity(0.5);
  } else if (reached) {
    // The action carries index and side together, which is what tells the two rewards of a tier
    // apart.
    c.add(smallAction("Claim", named(pa::Claim{index, premium})));
  }
  return std::move(c).style(cell);
}

// ---- the shop ----

Node MetaPanels::itemTile(const Item& item) {
  // The profile is used without a test. shopPanel builds its tabs just when there is one, and any
  // new caller must do the same.
  MetaStore& store = *meta_.profile();
  const ProfileRecord& rec = store.record();
  const bool owned = store.owns(item.id);
  const bool isFx = item.slot == FX_SLOT;
  // An effect in use is named in the record's fx field, a look in its slot's equipped entry.
  // Ownership is required too, so an id left in the record for an item that is not owned does not
  // show as in use.
  const bool inUse = owned && (isFx ? rec.fx == item.id : rec.equipped(item.slot) == item.id);
  Node t = box("tile", tile(TILE_ITEM, item.id, ITEM_TILE_PX, 14),
               ui::text(item.name).style(Style()
                                             .fontSize(TEXT_SMALL_PX)
                                             .weight(700)
                                             .wrap(Wrap::Wrap)
                                             .textAlign(TextAlign::Center)
                                             .alignSelf(Align::Stretch)));
  // The note is for items still to be had, so it goes away once the item is owned.
  if (!owned && item.note) {
    t.add(ui::text(*item.note)
              .style(Style()
                         .fontSize(TEXT_TINY_PX)
                         .text(SUB_TEXT)
                         .wrap(Wrap::Wrap)
                         .textAlign(TextAlign::Center)
                         .alignSelf(Align::Stretch)));
  }
  // These are shown as rewards even if they have a price: the running season's own "season" and
  // "night" items, and "deluxe" items in any season. A "night" item priced at 300 has no buy
  // button during its season but gets one when a different season is running.
  const bool seasonReward = (item.season && meta_.season() && *item.season == meta_.season()->id &&
                             (item.style == "season" || item.style == "night")) ||
                            item.style == "deluxe";
  // The order of the cases matters: owned items are settled first, so an owned season reward
  // offers "Use" and not the reward text. The gold button takes the item off again by naming its
  // slot, since a slot has one item in use.
  if (owned && inUse) {
    t.add(smallAction("Using", named(pa::Unequip{item.slot}), true));
  } else if (owned) {
    t.add(smallAction("Use", named(pa::Equip{item.id})));
  } else if (seasonReward || !item.gems) {
    t.add(ui::text("Season reward").style(Style().fontSize(TEXT_TINY_PX).weight(700).text(GOLD)));
  } else {
    // The price is certain to be set here, because the case above takes every item without one.
    // The check on the balance is not made at this point: the button is built whatever the player
    // has.
    PanelActionText buy = named(pa::Buy{item.id});
    t.add(
        box("button", icon(paintGem, 12), ui::text(groupEnUs(*item.gems)))
            .action(std::move(buy.name), std::move(buy.arg))
            .label("Buy " + item.name + " for " + groupEnUs(*item.gems) + " gems")
            .style(smallButton(false).row().gap(5).justify(Justify::Center).align(Align::Center)));
  }
  // The id is built from the item's own id, so the same item has the same element id after the
  // panel is rebuilt.
  return std::move(t).id("item-" + item.id).selected(inUse);
}

Node MetaPanels::itemGrid(const std::vector<const Item*>& items) {
  Node g = grid("").style(Style().grid(itemColumns()).gap(8));
  // The pointers lead into Meta's item list and are used just during this call; tiles keep the
  // item's id, not the pointer.
  for (const Item* it : items)
    g.add(itemTile(*it));
  return g;
}

Node MetaPanels::looksTab() {
  Node tab = box("").style(Style().gap(12));
  // The game's host decides which slots there are and in what order. A slot with nothing to show
  // keeps its heading above an empty grid.
  for (const Slot& slot : meta_.host().slots) {
    std::vector<const Item*> shown;
    for (const Item& it : meta_.items()) {
      // Shop looks are listed whether owned or not, others once the player has them. A look earned
      // in a season therefore stays here after that season ends.
      if (it.slot == slot.id && (it.style == "shop" || meta_.profile()->owns(it.id)))
        shown.push_back(&it);
    }
    tab.add(heading(slot.name));
    tab.add(itemGrid(shown));
  }
  tab.add(sub("Using a look replaces the one picked in the game. Tap \"Using\" to go back to it."));
  return tab;
}

Node MetaPanels::seasonsTab() {
  Node tab = box("").style(Style().gap(12));
  const auto& season = meta_.season();
  // With no season running this block is skipped, and the looks of all seasons come under the
  // second heading.
  if (season) {
    std::vector<const Item*> now;
    for (const Item& it : meta_.items()) {
      // Each look of the running season is taken whatever its style, so "deluxe" ones appear here,
      // unlike in the list below.
      if (it.slot != FX_SLOT && it.season && *it.season == season->id) now.push_back(&it);
    }
    tab.add(heading(season->name + " (now)"));
    tab.add(itemGrid(now));
  }
  std::vector<const Item*> other;
  for (const Item& it : meta_.items()) {
    // Effects have their own tab, items without a season belong to the shop looks, and the running
    // season's are already listed above, so these are passed over to avoid showing an item twice.
    if (it.slot == FX_SLOT || !it.season || (season && *it.season == season->id)) continue;
    if (it.style == "season" || it.style == "night") other.push_back(&it);
  }
  tab.add(heading("From other seasons"));
  tab.add(sub("Missed a season? Its looks come to the shop for gems when it ends."));
  tab.add(itemGrid(other));
  return tab;
}

Node MetaPanels::fxTab() {
  // This field holds "auto", "off" or the id of an effect. With an id neither choice below is
  // selected, and the effect's own tile shows as in use instead.
  const std::string& fx = meta_.profile()->record().fx;
  Node tab = box("").style(Style().gap(12));
  tab.add(box("row", choice("This season", named(pa::ChooseFx{"auto"}), fx == "auto"),
              choice("Off", named(pa::ChooseFx{"off"}), fx == "off")));
  tab.add(sub("Effects fall gently over the game. Turn them off any time."));
  std::vector<const Item*> shown;
  for (const Item& it : meta_.items()) {
    if (it.slot != FX_SLOT) continue;
    const bool seasonFx = it.style == "season";
    // A "deluxe" effect is listed only during its own season, while "season" effects are listed
    // for every season.
    const bool golden =
        it.style == "deluxe" && meta_.season() && it.season && *it.season == meta_.season()->id;
    if (seasonFx || golden) shown.push_back(&it);
  }
  tab.add(itemGrid(shown));
  return tab;
}

Node MetaPanels::keyTab() {
  Node tab = box("").style(Style().gap(10));
  std::optional<std::string> key;
  // When keyShown is set, its answer is final: if it returns no key, the local store is not asked
  // and the offer of a new key appears.
  if (keyShown) {
    key = keyShown();
  } else if (Store* local = meta_.localStore()) {
    key = shownKey(*local);
  }
  if (key) {
    // The key's text grows with the window between a smallest and a largest size, and the text may
    // wrap if it is still too wide.
    const double width = meta_.stack() ? meta_.stack()->width() : FALLBACK_WINDOW_W_PX;
    tab.add(box("",
                ui::text("Your ludeva key")
                    .style(Style()
                               .fontSize(TEXT_TINY_PX)
                               .upper(true)
                               .letterSpacing(KEY_CAPTION_SPACING)
                               .opacity(KEY_CAPTION_OPACITY)
                               .alignSelf(Align::Center)),
                ui::text(*key)
                    .id(META_KEY_TEXT)
                    .style(Style()
                               .family(KEY_FONT)
                               .weight(700)
                               .fontSize(std::clamp(width * KEY_TEXT_PER_WIDTH, KEY_TEXT_MIN_PX,
                                                    KEY_TEXT_MAX_PX))
                               .letterSpacing(KEY_TEXT_SPACING)
                               .text(KEY_GOLD)
                               .wrap(Wrap::Wrap)
                               .textAlign(TextAlign::Center)
                               .alignSelf(Align::Center)),
                smallAction("Copy key", netAction(net_action::CopyKey{})))
                .style(Style()
                           .gap(KEY_CARD_GAP_PX)
                           .pad(KEY_CARD_PAD_PX)
                           .margin({KEY_CARD_MARGIN_TOP_PX, 0, KEY_CARD_MARGIN_BOTTOM_PX, 0})
                           .align(Align::Center)
                           .radius(RADIUS_BIG_PX)
                           .bg(WASH)
                           .border(border(1, KEY_CARD_EDGE, true))));
    // The sentence is kept in parts so that the bold range can be computed from their lengths: it
    // starts where this part ends and runs for the length of the next. Rewording either part keeps
    // the bold in place.
    static constexpr std::string_view KEY_USE =
        "Use this key on any device (browser, Windows or Android) to get your gems and season "
        "progress in every ludeva game you play. ";
    static constexpr std::string_view KEY_PRIVATE = "Keep it private";
    tab.add(ui::text(std::string(KEY_USE) + std::string(KEY_PRIVATE) +
                     ": anyone with your key gets your things.")
                .strong(KEY_USE.size(), KEY_USE.size() + KEY_PRIVATE.size())
                .style(subLine()));
  } else {
    tab.add(
        sub("Get a free ludeva key to keep your gems, looks and season progress safe and use "
            "them on any device. No email or password needed."));
    tab.add(bigButton("Get my ludeva key", netAction(net_action::MakeKey{})));
  }
  // The name can be set with or without a key, so it stands outside both branches.
  tab.add(nameSetting());
  tab.add(heading("Have a key from another device?"));
  // The field and its button share one action name, so both reach the same handler. The limit of
  // 40 leaves room beyond the 27 characters of the pattern shown, for instance for stray spaces
  // when pasting.
  tab.add(box("row",
              field("LUD-XXXXX-XXXXX-XXXXX-XXXXX", netAction(net_action::UseKey{}).name)
                  .id(META_KEY_FIELD)
                  .maxChars(40)
                  .label("Your ludeva key")
                  .style(Style()
                             .grow(1)
                             .minWidth(px(KEY_FIELD_MIN_W_PX))
                             .height(px(KEY_FIELD_H_PX))
                             .fontSize(TEXT_BODY_PX)
                             .weight(600)
                             .family(KEY_FONT)
                             .letterSpacing(KEY_FIELD_SPACING)
                             .upper(true)
                             .radius(RADIUS_PX)
                             .pad(0, KEY_FIELD_PAD_X_PX)
                             .bg(KEY_FIELD_BG)
                             .border(border(1, KEY_FIELD_EDGE))),
              smallAction("Use my key", netAction(net_action::UseKey{}))
                  .style(Style(smallButton(false)).height(px(KEY_FIELD_H_PX))))
              .style(Style().gap(KEY_CARD_GAP_PX)));
  tab.add(
      sub("Your things from that key are added to this device; your looks, season progress and "
          "gems not yet saved go along. Gems already saved under this device's key stay there."));
  return tab;
}

// The player's name, shown to opponents and on the daily boards.
Node MetaPanels::nameSetting() {
  std::string name;
  // The field starts with the saved name. It is empty when there is no local store or no name yet.
  if (Store* local = meta_.localStore()) name = playerName(*local).value_or("");
  // The button's action has an empty argument, so the name has to be taken from the field and not
  // from the button. The length limit and the rule shown below both come from proto, so they are
  // not written out a second time here.
  return box("", heading(NAME_HEADING),
             box("row",
                 field("Your name", SET_NAME_ACTION)
                     .id(META_NAME_FIELD)
                     .value(std::move(name))
                     .maxChars(proto::MAX_PLAYER_NAME)
                     .label(NAME_HEADING)
                     .style(Style()
                                .grow(1)
                                .minWidth(px(KEY_FIELD_MIN_W_PX))
                                .height(px(KEY_FIELD_H_PX))
                                .fontSize(TEXT_BODY_PX)
                                .weight(600)
                                .radius(RADIUS_PX)
                                .pad(0, KEY_FIELD_PAD_X_PX)
                                .bg(KEY_FIELD_BG)
                                .border(border(1, KEY_FIELD_EDGE))),
                 smallAction("Save name", {SET_NAME_ACTION, ""})
                     .style(Style(smallButton(false)).height(px(KEY_FIELD_H_PX))))
                 .style(Style().gap(KEY_CARD_GAP_PX)),
             sub(std::string("Shown to other players and on the daily board: ") +
                 proto::PLAYER_NAME_RULE + "."))
      .style(Style().gap(KEY_CARD_GAP_PX));
}

Node MetaPanels::shopPanel() {
  // The second string does three jobs: it is the tab action's argument, the value compared with
  // Meta's current tab, and the end of the element's id. It must match the names tested below,
  // where the "Seasons" tab is "season".
  static const std::pair<const char*, const char*> TABS[] = {
      {"Looks", "looks"}, {"Seasons", "season"}, {"Effects", "fx"}, {"My key", "key"}};
  const std::string& current = meta_.shopTab();
  // Without a stack the width is unknown and the normal tab size is used.
  const bool compact = meta_.stack() && meta_.stack()->width() < COMPACT_TABS_BELOW_PX;
  Node tabs = box("row").style(Style().gap(compact ? COMPACT_TAB_GAP_PX : 6));
  for (const auto& [caption, id] : TABS) {
    Node tab = choice(caption, named(pa::Tab{id}), current == id).id(std::string("tab-") + id);
    // The style is built again from choiceStyle with the same selected state, then made smaller,
    // so that four captions fit a narrow row and the current tab still stands out.
    if (compact)
      tab = std::move(tab).style(Style(choiceStyle(current == id))
                                     .fontSize(COMPACT_TAB_FONT_PX)
                                     .pad(0, COMPACT_TAB_PAD_PX));
    tabs.add(std::move(tab));
  }
  Node body = scroll("");
  body.add(std::move(tabs));
  // The tabs dereference the profile freely, so this test guards them all. The row of tabs is
  // already in the body and stays visible meanwhile.
  if (!meta_.profile()) {
    body.add(sub("The shop opens once your profile is loaded."));
  } else if (current == "season") {
    body.add(seasonsTab());
  } else if (current == "fx") {
    body.add(fxTab());
  } else if (current == "key") {
    body.add(keyTab());
  } else {
    // The looks tab is also the fallback for an unknown tab name.
    body.add(looksTab());
  }
  return framed(head("Shop"), std::move(body),
                meta_.stack() ? meta_.stack()->height() : FALLBACK_WINDOW_H_PX, "Shop");
}

}  // namespace caromi
