/*
 * Builds the two things a finished game's screen gains, a button that sends a challenge and a grid
 * of other games, and hangs them into places the screen left for them. completeResults drives it:
 * it looks up each place by id across the stack's layers and fills it only while it has no
 * children, so calling it again adds nothing twice. When the caller gives no share text, one is
 * read out of the element tree the place sits in. Clicks are not handled here; the built nodes
 * only carry an action name and argument from netActionText.
 */
#include "meta/results.h"

#include "meta/meta_net.h"
#include "ui/stack.h"

namespace caromi {

namespace {

using ui::Align;
using ui::Style;

constexpr const char* SEND_GREEN = "#25d366";
constexpr const char* SEND_GREEN_SOFT = "rgba(37,211,102,0.14)";
constexpr const char* CHALLENGE_TEXT = "#eafff2";
constexpr double CHALLENGE_HEIGHT_PX = 46;
constexpr double ARROW_PX = 18;
constexpr const char* MUTED = "#aab6d0";
constexpr const char* TILE_BG = "rgba(20,26,48,0.7)";
constexpr const char* TILE_LINE = "rgba(255,255,255,0.14)";
constexpr double SWATCH_PX = 30;

// A send arrow: an arrow-head pointing right.
void paintArrow(canvas::Canvas& c, double w, double h) {
  c.save();
  c.setFillStyle(SEND_GREEN);
  c.beginPath();
  c.moveTo(w * 0.08, h * 0.12);
  c.lineTo(w * 0.95, h * 0.5);
  c.lineTo(w * 0.08, h * 0.88);
  c.lineTo(w * 0.25, h * 0.5);
  c.closePath();
  c.fill();
  c.restore();
}

ui::Node tile(const BrandGame& g) {
  const std::string colour = g.color.empty() ? std::string(DEFAULT_GAME_COLOR) : g.color;
  const PanelActionText open = netActionText(net_action::OpenGame{g.id});
  return ui::box("", ui::box("").style(Style().size(SWATCH_PX, SWATCH_PX).radius(9).bg(colour)),
                 ui::box("", ui::text(g.id).style(Style().fontSize(15).weight(700)),
                         ui::text(g.title).style(Style().fontSize(12).textColor(ui::color(MUTED))))
                     .style(Style().gap(0)))
      .action(open.name, open.arg)
      .label(g.id + ": " + g.title)
      .style(Style()
                 .row()
                 .gap(10)
                 .align(Align::Center)
                 .pad(8, 10)
                 .radius(14)
                 .bg(TILE_BG)
                 .border(ui::border(1.5, TILE_LINE))
                 .textColor(ui::color("#ffffff")));
}

// Every text of the tree, the other-games row left out.
void collectText(const ui::Element& e, std::string& out) {
  // Returns before the children are visited, so the whole row is skipped and the names of other
  // games never reach the challenge text.
  if (e.hasClass(MORE_GAMES_CLASS)) return;
  for (const std::string* t : {&e.text(), &e.sub()}) {
    if (t->empty()) continue;
    // Adds a space only where neither side has one: "Score" then "120" gives "Score 120", while
    // "Score " then "120" gains no second space. Empty texts were skipped above, which front()
    // relies on.
    if (!out.empty() && out.back() != ' ' && t->front() != ' ') out += ' ';
    out += *t;
  }
  for (const auto& child : e.children())
    collectText(*child, out);
}

// A null element gives an empty string, so a screen without a score element can be passed straight
// through.
std::string allText(const ui::Element* e) {
  std::string out;
  if (e) collectText(*e, out);
  return out;
}

// Layers are searched in the stack's order and the first match wins, so an id used in two layers
// resolves to the earlier one.
ui::Element* findInStack(ui::Stack& stack, const std::string& id) {
  for (const auto& layer : stack.layers())
    if (ui::Element* e = layer->root().find(id)) return e;
  return nullptr;
}

}  // namespace

ui::Node challengeButton(const std::string& text) {
  // The text is fixed into the action here; later changes to the screen do not alter what the
  // button shares.
  const PanelActionText share = netActionText(net_action::Share{text});
  return ui::box("", ui::surface(paintArrow).style(Style().size(ARROW_PX, ARROW_PX)),
                 ui::text(CHALLENGE_CAPTION))
      .cls(CHALLENGE_CLASS)
      .action(share.name, share.arg)
      .label(CHALLENGE_CAPTION)
      .role("button")
      .style(Style()
                 .row()
                 .gap(8)
                 .align(Align::Center)
                 .justify(ui::Justify::Center)
                 .width(ui::pct(100))
                 .height(ui::px(CHALLENGE_HEIGHT_PX))
                 .margin(ui::Edges::xy(0, 2))
                 .radius(16)
                 .bg(SEND_GREEN_SOFT)
                 .border(ui::border(2, SEND_GREEN))
                 .textColor(ui::color(CHALLENGE_TEXT))
                 .fontSize(16)
                 .weight(700));
}

ui::Node moreGamesRow(const std::vector<BrandGame>& games) {
  ui::Node grid = ui::grid("").style(Style().grid(ui::columns({ui::colFr(), ui::colFr()})).gap(8));
  for (const BrandGame& g : games)
    grid.add(tile(g));
  return ui::box(
             "",
             ui::text(MORE_GAMES_HEADING)
                 .style(Style().fontSize(13).weight(600).upper(true).letterSpacing(0.08).textColor(
                     ui::color(MUTED))),
             std::move(grid))
      .cls(MORE_GAMES_CLASS)
      .style(Style().gap(8).margin(ui::Edges{10, 0, 0, 0}));
}

std::string screenChallengeText(const ui::Element& screen, std::string_view title) {
  // The cast serves the find calls; the elements found are only read.
  auto& s = const_cast<ui::Element&>(screen);
  return challengeText(title, allText(s.find(RESULTS_TITLE_ID)), allText(s.find(RESULTS_SCORE_ID)),
                       allText(&screen));
}

void completeResults(ui::Stack& stack, const std::string& shareSlot, const std::string& gamesSlot,
                     const std::string& shareText, std::string_view game, std::string_view title,
                     std::string_view date) {
  if (ui::Element* slot = findInStack(stack, shareSlot); slot && slot->children().empty()) {
    // Read before the button is appended, so the button's own caption is not part of the text.
    const std::string text =
        shareText.empty() ? screenChallengeText(*slot->root(), title) : shareText;
    slot->append(challengeButton(text).ptr);
  }
  if (ui::Element* slot = findInStack(stack, gamesSlot); slot && slot->children().empty())
    slot->append(moreGamesRow(moreGames(brandGames(), game, date)).ptr);
}

}  // namespace caromi
