/*
 * Builds a full main menu from fixed texts and numbers, so it needs no game state. sampleMenu
 * first fills a column with the heading, the buttons and a totals line, then moves it into the
 * screen between a top row and a closing line. winPill supplies the counter in the top row and
 * hands cup over as the painter of its small picture.
 */
#include "ui/sample.h"

#include <cmath>
#include <numbers>

#include "ui/theme.h"

namespace ui {

namespace {

// A trophy-ish cup for the win pill.
void cup(canvas::Canvas& ctx, double w, double h) {
  // Coordinates are fractions of w and h, so the drawing fits any surface; at winPill's 16 x 16
  // the rim runs from x 3.2 to 12.8 at y 1.6.
  ctx.setFillStyle(palette::GOLD);
  ctx.beginPath();
  ctx.moveTo(w * 0.2, h * 0.1);
  ctx.lineTo(w * 0.8, h * 0.1);
  ctx.quadraticCurveTo(w * 0.8, h * 0.6, w * 0.5, h * 0.65);
  ctx.quadraticCurveTo(w * 0.2, h * 0.6, w * 0.2, h * 0.1);
  ctx.fill();
  // The stem starts at 0.6 of the height, above the bowl's lowest point at 0.65, so the two
  // overlap without a gap.
  ctx.fillRect(w * 0.42, h * 0.6, w * 0.16, h * 0.2);
  ctx.fillRect(w * 0.28, h * 0.8, w * 0.44, h * 0.12);
}

Node winPill(int wins) {
  return box("pill", surface(cup).style(Style().size(16, 16)), text(std::to_string(wins)))
      .label("Wins");
}

}  // namespace

// Append order is tree order, which is also the order in which Tab walks the buttons.
Node sampleMenu(bool withContinue) {
  auto logo = text("caromi").style(Style()
                                       .fontSize(84)
                                       .weight(700)
                                       .letterSpacing(-0.02)
                                       .textFill(linear(180, {"#ffffff", "#d9ffe9", "#2fbf71"}))
                                       .textShadow({shadow(0, 4, 12, 0, "rgba(47,191,113,0.45)")})
                                       .alignSelf(Align::Center));
  auto column = box("", std::move(logo),
                    text("8-Ball Pool")
                        .style(Style()
                                   .fontSize(15)
                                   .weight(700)
                                   .upper(true)
                                   .letterSpacing(0.28)
                                   .text("#f2b705")
                                   .alignSelf(Align::Center)),
                    text("Aim. Pull. Pot.", "muted center").style(Style().fontSize(17)));
  column->setStyle(Style().gap(12).justify(Justify::Center).grow(1));
  if (withContinue) {
    column.ptr->append(
        button("Continue", "resume", "", "big primary").sub("Medium · your turn · 5 left").ptr);
  }
  // Just one button is the big primary: this one loses those classes when Continue was added above
  // it.
  column.ptr->append(button("Play the computer", "levels", "", withContinue ? "" : "big primary")
                         .sub("12 wins")
                         .ptr);
  column.ptr->append(
      box("row", button("2 players", "two", "", "two pair").sub("Take turns on this device"),
          button("Daily challenge", "daily", "", "daily pair done").sub("Today: 14 shots"))
          .style(Style().align(Align::Stretch))
          .ptr);
  column.ptr->append(button("Practice", "practice").sub("Clear all 15 · best 31 shots").ptr);
  column.ptr->append(box("row", button("How to play", "how", "", "small ghost pair"),
                         button("Tables", "themes", "", "small ghost pair"),
                         button("Settings", "settings", "", "small ghost pair"))
                         .ptr);
  column.ptr->append(text("48 games · 1,204 balls potted · 12 wins", "small center").ptr);

  auto brand = linkTo("a ludeva game · by harlund", "brand")
                   .style(Style().textColor(color(palette::MUTED)).underline(false).fontSize(14));
  // The column is moved from here, so its children must be appended before.
  return box("screen", box("row", std::move(brand), box("fill"), winPill(12)), std::move(column),
             text("Free to play. Fair to play. No ads, ever.", "center")
                 .style(Style().fontSize(13).weight(600).text(palette::BRAND_HI)));
}

}  // namespace ui
