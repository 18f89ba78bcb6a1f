/*
 * Builds the interface's stylesheet from scratch and returns it by value, keeping nothing between
 * calls. A base class such as .button carries the full look, while its kinds, sizes and states
 * name just the properties that differ, so an element is meant to carry the base class along with
 * them. A value changed in a base rule therefore reaches the variants that leave it out, and those
 * that restate it need checking by hand. Colours are fixed strings except in the two seasonal
 * gradients, which refer to colour variables.
 */
#include "ui/theme.h"

namespace ui {

using namespace palette;

Stylesheet houseStyle() {
  Stylesheet s;
  const std::string fredoka = "Fredoka, sans-serif";
  // Shared by the plain and pressed button looks: its offset of 4 is the figure the pressed rule
  // has to add up to.
  const Shadow ledge = shadow(0, 4, 0, 0, "#0a0d16");
  const Transition quick{T_TRANSFORM | T_OPACITY | T_COLORS, 120, Easing::easeOut()};

  // Typeface, size, weight and colour start here, at the root of a layer; later rules name no
  // family, and the tooltip's separate layer takes this class for the same reason.
  s.add(".layer", Style().family(fredoka).fontSize(15).weight(600).textColor(color(TEXT)));
  s.add(".row", Style().row().align(Align::Center).gap(8));
  s.add(".fill", Style().grow(1));
  // Full width up to a cap: a 400 px parent gives a 400 px column, a 1280 px one gives 520 px,
  // centred. The height is a minimum, so long content can make the column taller.
  s.add(".screen", Style()
                       .width(pct(100))
                       .maxWidth(px(520))
                       .minHeight(pct(100))
                       .padding({14, 18, 22, 18})
                       .gap(12)
                       .alignSelf(Align::Center));
  s.add(".h1", Style().fontSize(30).weight(700));
  s.add(".subline", Style().fontSize(15).textColor(color(MUTED)).wrap(Wrap::Wrap));
  s.add(".small", Style().fontSize(13).textColor(color(MUTED)));
  s.add(".muted", Style().textColor(color(MUTED)));
  // Centres twice: the text within its box, and the box within its parent.
  s.add(".center", Style().textAlign(TextAlign::Center).alignSelf(Align::Center));

  // Buttons: a dark gradient on a ledge; pressed they sink onto it.
  s.add(".button", Style()
                       .minHeight(px(48))
                       .radius(16)
                       .pad(8, 16)
                       .fontSize(17)
                       .weight(700)
                       .textAlign(TextAlign::Center)
                       .background(linear(180, {"#2f3a57", "#232c42"}))
                       .border(border(2, "#0a0d16"))
                       .shadows({ledge})
                       .transition(quick));
  // A brightness factor instead of a new background, so one rule serves every gradient the kinds
  // below set.
  s.add(".button:hover", Style().brightness(1.1));
  // The two numbers belong together: moving down 3 and leaving a ledge of 1 makes 4, the resting
  // ledge's offset, so the ledge's lower edge stays put while the face sinks.
  s.add(".button:pressed", Style().translateY(3).shadows({shadow(0, 1, 0, 0, "#0a0d16")}));
  s.add(".button:disabled", Style().opacity(0.45));
  s.add(".button.big", Style().minHeight(px(62)).radius(20).fontSize(24));
  // The minimum is lowered together with the height, since the 48 px minimum of .button would
  // otherwise still apply to a 38 px button.
  s.add(".button.small", Style().minHeight(px(38)).height(px(38)).fontSize(15).pad(0, 12));
  // The empty fill and empty shadow list are set on purpose, to replace the gradient and ledge of
  // .button.
  s.add(".button.ghost", Style().background(Fill{}).border(border(2, LINE)).shadows({}));
  // Needed besides the rule above, because .button:pressed sets a shadow of its own.
  s.add(".button.ghost:pressed", Style().shadows({}));
  s.add(".button.primary", Style().background(linear(180, {"#ffe48a", "#e0a225"})).text("#3a2300"));
  // Each stop pairs a variable's name with its start value, so the gradient can follow the season
  // without a new stylesheet.
  s.add(".button.season-button",
        Style().background(linear(135, {colorVar(seasonal::BASE, seasonal::BASE_START),
                                        colorVar(seasonal::DEEP, seasonal::DEEP_START)})));
  // Just the first stop is a variable; the far end stays the same gold in every season.
  s.add(".track-fill",
        Style().background(
            linear(90, {colorVar(seasonal::ACCENT, seasonal::ACCENT_START), seasonal::TRACK_END})));
  s.add(".button.daily", Style().background(linear(180, {"#8ff0d0", "#20b98a"})).text("#053d2c"));
  // Mutes whatever colours the button has, so it combines with another kind.
  s.add(".button.done", Style().saturation(0.55));
  s.add(".button.two", Style().background(linear(180, {"#8fc2ff", "#2a6fc2"})).text("#0b2a55"));
  s.add(".button.online", Style().background(linear(180, {"#c9a8ff", "#6a3fc2"})).text("#22104a"));
  s.add(".button.pair", Style().fontSize(16).grow(1));
  s.add(".button.red", Style().text(RED));
  s.add(".caption", Style().wrap(Wrap::Ellipsis));
  // Dimmed by opacity and given no colour, so the line suits dark text on a bright button as well
  // as light text on a dark one.
  s.add(".sub", Style().fontSize(13).weight(600).opacity(0.8).wrap(Wrap::Ellipsis));

  s.add(".toggle", Style()
                       .bg("rgba(255,255,255,0.18)")
                       .accent(color(GREEN))
                       .transition({T_COLORS, 200, Easing::ease()}));
  s.add(".field", Style()
                      .height(px(44))
                      .radius(12)
                      .pad(0, 12)
                      .fontSize(16)
                      .bg("rgba(0,0,0,0.3)")
                      .border(border(2, LINE))
                      .accent(color(GOLD))
                      .placeholderColor(color("rgba(170,182,208,0.6)"))
                      .transition({T_COLORS, 150, Easing::ease()}));
  // Same 2 px width as the unfocused border: only the colour changes, and the text doesn't shift
  // on focus.
  s.add(".field:focused", Style().border(border(2, GOLD)));
  s.add(".link",
        Style().textColor(color("#9fd8ff")).fontSize(14).weight(600).alignSelf(Align::Center));

  s.add(".toast", Style()
                      .radius(14)
                      .pad(10, 16)
                      .bg("rgba(20,26,43,0.92)")
                      .border(border(1.5, LINE))
                      .fontSize(15)
                      .weight(600)
                      .textAlign(TextAlign::Center)
                      .wrap(Wrap::Wrap)
                      .shadows({shadow(0, 8, 24, 0, "rgba(0,0,0,0.45)")})
                      .transition({T_POSITION, 250, Easing::easeOut()}));
  // The hover text the stack shows near the pointer (Element::hint).
  s.add(".tooltip", Style()
                        .radius(8)
                        .pad(5, 10)
                        .bg("rgba(8,11,20,0.94)")
                        .border(border(1, LINE))
                        .fontSize(13)
                        .weight(600)
                        .textColor(color(TEXT))
                        .wrap(Wrap::Wrap)
                        .shadows({shadow(0, 4, 12, 0, "rgba(0,0,0,0.4)")}));
  s.add(".card", Style()
                     .radius(18)
                     .pad(14)
                     .background(linear(180, {PANEL, PANEL2}))
                     .border(border(2, LINE))
                     .fontSize(14.5)
                     .textColor(color(MUTED))
                     .wrap(Wrap::Wrap));
  // The radius far exceeds half the height of such a small box, which gives round ends whatever
  // the text size.
  s.add(".pill", Style()
                     .row()
                     .align(Align::Center)
                     .gap(6)
                     .pad(5, 12)
                     .radius(999)
                     .bg("rgba(0,0,0,0.3)")
                     .fontSize(15)
                     .weight(700)
                     .textColor(color(GOLD)));
  // Capped at its parent's full height as well as at 460 px wide, so a panel with much content
  // doesn't outgrow the space it's given.
  s.add(".panel", Style()
                      .width(pct(100))
                      .maxWidth(px(460))
                      .maxHeight(pct(100))
                      .radius(22)
                      .pad(16)
                      .gap(12)
                      .background(linear(180, {"#1c2440", "#131a30"}))
                      .border(border(2, "rgba(255,255,255,0.12)"))
                      .shadows({shadow(0, 24, 60, 0, "rgba(0,0,0,0.6)")})
                      .textColor(color("#eef2ff"))
                      .alignSelf(Align::Center));
  // The transparent border holds 2 px of room for the one .tile:selected colours in, so selecting
  // a tile doesn't move its content.
  s.add(".tile", Style()
                     .radius(16)
                     .pad(8)
                     .gap(6)
                     .align(Align::Center)
                     .bg("rgba(255,255,255,0.06)")
                     .border(border(2, "rgba(0,0,0,0)"))
                     .fontSize(13));
  s.add(".tile:selected", Style().border(border(2, "#ffd166")));
  s.add(".tile:disabled", Style().opacity(0.45));
  // Placed out of the flow, 6 px beyond the top right corner. Minimum width equals height and the
  // radius is half of it, 22 and 11, so a short count sits in a circle and a longer one stretches
  // it sideways.
  s.add(".badge", Style()
                      .absolute(true)
                      .top(px(-6))
                      .right(px(-6))
                      .minWidth(px(22))
                      .height(px(22))
                      .radius(11)
                      .pad(0, 6)
                      .bg("#ff4d5e")
                      .fontSize(13)
                      .weight(700)
                      .textColor(color("#ffffff"))
                      .textAlign(TextAlign::Center));
  return s;
}

}  // namespace ui
