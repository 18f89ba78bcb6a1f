/*
 * Shows and hides a waiting notice that covers the window: a turning ring, the given text and a
 * fixed line below it. showNotice creates the layer on first use and fills it anew on each call;
 * hideNotice only hides it, so the next notice finds the same layer again.
 */
#include "meta/notice.h"

#include <numbers>

#include "ui/build.h"
#include "ui/stack.h"

namespace caromi {

namespace {

using ui::Style;

constexpr const char* VEIL = "rgba(5,8,18,0.85)";  // #050812 at 85 %
constexpr const char* RING = "rgba(255,255,255,0.2)";
constexpr const char* RING_TOP = "#ffd166";
constexpr const char* LINE_COLOUR = "#aab4d8";
constexpr double SPINNER_PX = 36;
constexpr double RING_PX = 4;
constexpr double TURN_MS = 1000;
constexpr double FULL_TURN_DEG = 360;

// A ring with its top quarter in the accent colour.
void paintSpinner(canvas::Canvas& c, double w, double h) {
  // A stroke lies half on each side of its path, so the line width comes off first. A 36 px box
  // gives a radius of 16, and the ring's outer edge lands at 18, just inside the box.
  const double r = (std::min(w, h) - RING_PX) / 2;
  c.save();
  c.setLineWidth(RING_PX);
  c.setStrokeStyle(RING);
  c.beginPath();
  c.arc(w / 2, h / 2, r, 0, 2 * std::numbers::pi);
  c.stroke();
  c.setStrokeStyle(RING_TOP);
  c.beginPath();
  // From -135 to -45 degrees, which is the top quarter because y points down.
  c.arc(w / 2, h / 2, r, -0.75 * std::numbers::pi, -0.25 * std::numbers::pi);
  c.stroke();
  c.restore();
}

}  // namespace

void showNotice(ui::Stack& stack, const std::string& text) {
  ui::Layer* layer = stack.layer(NOTICE_LAYER);
  if (!layer) layer = &stack.add({.name = NOTICE_LAYER, .order = NOTICE_ORDER, .label = text});
  // The duration equals the repeat interval and the easing is linear, so one turn runs into the
  // next without a pause or a change of speed.
  ui::Animation turn{.from = {},
                     .to = {.rotate = FULL_TURN_DEG},
                     .ms = TURN_MS,
                     .repeatMs = TURN_MS,
                     .easing = ui::Easing::linear()};
  layer->setContent(
      ui::box(
          "", ui::surface(paintSpinner).style(Style().size(SPINNER_PX, SPINNER_PX)).animate(turn),
          ui::text(text).style(Style().weight(700).fontSize(18).textAlign(ui::TextAlign::Center)),
          ui::text(NOTICE_LINE)
              .style(Style()
                         .fontSize(14)
                         .textColor(ui::color(LINE_COLOUR))
                         .textAlign(ui::TextAlign::Center)))
          .style(Style()
                     .width(ui::pct(100))
                     .height(ui::pct(100))
                     .gap(14)
                     .align(ui::Align::Center)
                     .justify(ui::Justify::Center)
                     .pad(24)
                     .bg(VEIL)
                     .textColor(ui::color("#ffffff"))));
  layer->show();
}

void hideNotice(ui::Stack& stack) {
  // Does nothing when no notice was ever shown, so callers need not check first.
  if (ui::Layer* layer = stack.layer(NOTICE_LAYER)) layer->hide();
}

}  // namespace caromi
