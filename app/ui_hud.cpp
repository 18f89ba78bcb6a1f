// The HUD (pause button, player cards, status line), the controls' looks,
// the game's toasts and the splash.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "ai/planner.h"
#include "app/ui.h"
#include "app/ui_parts.h"
#include "resources/resources.h"
#include "ui/theme.h"
#include "view/colors.h"

namespace caromi {

using namespace ui;

namespace {

// `toast` sets up its fade-out with 2200 and 400, which add up to 2600 ms. `tick` removes the
// toast at 2700 ms, just after that, so a change to one of these numbers must keep the removal
// last or the fade is cut short.
constexpr double TOAST_FADE_MS = 2200;
constexpr double TOAST_GONE_MS = 2700;
constexpr double TAU = 2 * std::numbers::pi;

// A row of mini balls, spaced closer when the row would not fit.
Node ballRow(std::vector<std::pair<int, bool>> balls) {
  // The size and the label are both read before `balls` is moved into the paint lambda; after the
  // move the vector can no longer be relied on to hold them.
  const double count = double(balls.size());
  std::string label = "Balls on the table:";
  for (const auto& [n, on] : balls)
    if (on) label += " " + std::to_string(n);
  auto paint = [balls = std::move(balls)](canvas::Canvas& ctx, double w, double h) {
    if (balls.empty()) return;
    const double r = 7.5;
    // Centres sit 18 px apart unless the row is too narrow. Seven balls in 99 px get (99 - 15) / 6
    // = 14 px, so they overlap slightly. A single ball takes step 0, which avoids dividing by
    // zero.
    const double step =
        balls.size() > 1 ? std::min(18.0, (w - 2 * r) / double(balls.size() - 1)) : 0;
    // A ball that is off the table is still drawn, at 0.18 alpha, so the others keep their places
    // as the row is cleared.
    for (std::size_t i = 0; i < balls.size(); ++i)
      paintMiniBall(ctx, r + step * double(i), h / 2, r, balls[i].first,
                    balls[i].second ? 1 : 0.18);
  };
  // The row takes the card's width up to 18 px per ball. The height and the minimum width of 15 px
  // are one ball's diameter, 2 * 7.5.
  return surface(paint).label(label).style(
      Style().height(px(15)).width(pct(100)).maxWidth(px(count * 18)).minWidth(px(15)));
}

Node smallMuted(std::string t) {
  return ui::text(std::move(t))
      .style(Style().fontSize(12).textColor(color(palette::MUTED)).wrap(Wrap::Ellipsis));
}

Node avatar(const std::string& letter, bool cpu, int player, bool highlighted) {
  // The computer's gold wins over the seat colour; only human players are told apart by `player`.
  const char* bg = cpu ? palette::GOLD : player == 0 ? "#3f7fe0" : "#d9434b";
  Node a = box("", ui::text(letter).style(Style()
                                              .fontSize(cpu ? 14 : 16)
                                              .weight(700)
                                              .text(cpu ? "#3a2300" : "#ffffff")
                                              .lineHeight(1)))
               .style(Style()
                          .size(34, 34)
                          .radius(17)
                          .bg(bg)
                          .align(Align::Center)
                          .justify(Justify::Center)
                          .shadow(shadow(0, 2, 4, 0, "rgba(0,0,0,0.4)")));
  if (highlighted) {
    // The ring is 38 px wide and starts 2 px outside the 34 px disc on each side, so both share
    // one centre. It is absolute and so does not push the letter aside.
    a.add(box("")
              .style(Style().absolute(true).left(px(-2)).top(px(-2)).size(38, 38).radius(19).border(
                  border(2, palette::GOLD)))
              .animate(motion::pulse(1600)));
  }
  return a;
}

Style cardStyle(bool highlighted) {
  // Both states use a border 1.5 px wide, so lighting a card changes its colours and glow but not
  // its size.
  Style s = Style()
                .row()
                .align(Align::Center)
                .gap(8)
                .pad(5, 8)
                .minHeight(px(46))
                .radius(14)
                .background(linear(180, {"rgba(28,34,52,0.94)", "rgba(12,16,28,0.94)"}))
                .border(border(1.5, "rgba(255,255,255,0.12)"))
                .transition({T_COLORS, 200, Easing::ease()});
  if (highlighted) {
    s.border(border(1.5, palette::GOLD)).shadows({shadow(0, 0, 14, 0, "rgba(243,200,107,0.45)")});
  } else {
    s.shadows({});
  }
  return s;
}

// The shooter's clock: a ring that empties as the seconds go, red at the end.
constexpr double CLOCK_RING_PX = 30;
constexpr double CLOCK_RING_LINE_PX = 3;
constexpr int CLOCK_WARN_SECONDS = 10;
// The number of seconds at which the ring is drawn full; a longer clock stays full until it falls
// below this.
constexpr int CLOCK_FULL_SECONDS = 45;

Node shotClock(const std::string& who, int seconds) {
  const bool warn = seconds <= CLOCK_WARN_SECONDS;
  // The conversion to double avoids integer division. 15 seconds give a third of the ring, while
  // 60 seconds are clamped to a full one.
  const double share = std::clamp(double(seconds) / CLOCK_FULL_SECONDS, 0.0, 1.0);
  auto ring = [share, warn](canvas::Canvas& ctx, double w, double h) {
    // The stroke straddles its path, so the radius is drawn in by half the line: 30 / 2 - 1.5 =
    // 13.5 keeps the whole ring inside its box.
    const double r = std::min(w, h) / 2 - CLOCK_RING_LINE_PX / 2;
    ctx.save();
    ctx.setLineWidth(CLOCK_RING_LINE_PX);
    ctx.setStrokeStyle("rgba(255,255,255,0.16)");
    ctx.beginPath();
    ctx.arc(w / 2, h / 2, r, 0, TAU);
    ctx.stroke();
    ctx.setStrokeStyle(warn ? palette::RED : palette::GOLD);
    ctx.beginPath();
    // Angle 0 points right on a canvas, so -TAU / 4 starts the arc at the top. It runs clockwise
    // from there: a share of 1/3 ends 120 degrees past the top.
    ctx.arc(w / 2, h / 2, r, -TAU / 4, -TAU / 4 + TAU * share);
    ctx.stroke();
    ctx.restore();
  };
  // The ring is absolute, which leaves the number as the one child in the flow, centred over it.
  // The id is fixed, so only one clock may be in the HUD at a time; `updateHud` ensures this by
  // adding it to the lit card alone.
  return box("",
             surface(ring).style(
                 Style().absolute(true).left(px(0)).top(px(0)).size(CLOCK_RING_PX, CLOCK_RING_PX)),
             ui::text(std::to_string(seconds))
                 .style(Style().fontSize(12).weight(700).text(warn ? palette::RED : palette::TEXT)))
      .id(CLOCK_ID)
      .label(who + "'s shot clock: " + std::to_string(seconds) + " seconds")
      .style(
          Style().size(CLOCK_RING_PX, CLOCK_RING_PX).align(Align::Center).justify(Justify::Center));
}

Style nameStyle() {
  return Style().fontSize(14).weight(700).text(palette::TEXT).wrap(Wrap::Ellipsis);
}

}  // namespace

// Draws one ball: the body, a thin rim and a highlight towards the upper left. Numbers from 9 up
// get a pale body with a coloured band, the others a plain coloured one. The save and restore keep
// the alpha and the stripe's clip from leaking into the next ball of the row.
void paintMiniBall(canvas::Canvas& ctx, double cx, double cy, double r, int n, double alpha) {
  ctx.save();
  ctx.setGlobalAlpha(alpha);
  const std::string body(ballColor(n));
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, TAU);
  if (n >= 9) {
    ctx.setFillStyle("#f4f1e8");
    ctx.fill();
    // The clip must come after the pale fill and before the band, since the band is a plain
    // rectangle whose corners would otherwise stick out of the circle.
    ctx.clip();
    ctx.setFillStyle(body);
    // The band is centred on the ball: it starts 0.48 r above the centre and is 0.96 r high. With
    // r = 7.5 that is 3.6 px each way.
    ctx.fillRect(cx - r, cy - r + 2 * r * 0.26, 2 * r, 2 * r * 0.48);
  } else {
    ctx.setFillStyle(body);
    ctx.fill();
  }
  // A faint rim keeps the black 8 visible on the dark cards.
  ctx.beginPath();
  // At r - 0.4 with a line of 0.8 the rim's outer edge falls exactly on r, so the clip still
  // active for striped balls does not cut it.
  ctx.arc(cx, cy, r - 0.4, 0, TAU);
  ctx.setStrokeStyle("rgba(255,255,255,0.22)");
  ctx.setLineWidth(0.8);
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(cx - r * 0.35, cy - r * 0.38, r * 0.32, 0, TAU);
  ctx.setFillStyle("rgba(255,255,255,0.55)");
  ctx.fill();
  ctx.restore();
}

// ---- HUD ----

void Ui::State::buildHud() {
  auto bars = [](canvas::Canvas& ctx, double w, double h) {
    ctx.save();
    ctx.setFillStyle("#ffffff");
    for (int i = -1; i <= 1; ++i) {
      ctx.beginPath();
      // The three bars are centred at h / 2 - 6, h / 2 and h / 2 + 6; the 1.25 taken off is half a
      // bar's height.
      ctx.roundRect((w - 18) / 2, h / 2 + i * 6 - 1.25, 18, 2.5, 1.25);
      ctx.fill();
    }
    ctx.restore();
  };
  Node pause =
      withAction(box("", surface(bars).style(Style().size(44, 42))), screen_action::Pause{})
          .label("Pause")
          .hint("Pause")
          .id("pause-button")
          .style(Style()
                     .size(44, 42)
                     .radius(14)
                     .bg("rgba(12,16,28,0.72)")
                     .border(border(1.5, "rgba(255,255,255,0.16)"))
                     .transition({T_TRANSFORM, 120, Easing::easeOut()}));
  Node c0 = box("").id("p0").style(cardStyle(false));
  Node c1 = box("").id("p1").style(cardStyle(false));
  // The raw pointers are taken before the nodes are moved into the grid. The layer's content owns
  // the elements from then on, so these pointers, like `status`, are usable only as long as that
  // content stays in place; `updateHud` refills the cards rather than replacing them.
  cards[0] = c0.ptr.get();
  cards[1] = c1.ptr.get();
  // The line spans the full width and lies outside the grid's flow, so its text never moves the
  // cards. It ignores the pointer because it would otherwise take input meant for whatever lies
  // under that strip.
  Node line =
      ui::text("").id("status").style(Style()
                                          .absolute(true)
                                          .left(px(0))
                                          .top(px(64))
                                          .width(pct(100))
                                          .fontSize(14)
                                          .weight(700)
                                          .textAlign(TextAlign::Center)
                                          .wrap(Wrap::None)
                                          .pointerEvents(false)
                                          .textShadow({shadow(0, 2, 4, 0, "rgba(0,0,0,0.8)")}));
  status = line.ptr.get();
  hud->setContent(box("",
                      grid("", std::move(pause), std::move(c0), std::move(c1))
                          .style(Style()
                                     .grid(columns({colPx(48), colFr(), colFr()}))
                                     .gap(6)
                                     .margin({8, 10, 0, 10})),
                      std::move(line))
                      .style(Style().height(pct(100))));
}

void Ui::showHud(const Game& game) {
  close();
  s_->hud->show();
  s_->controls->show();
  // A built signature always contains separators and so never equals an empty string. Clearing it
  // forces `updateHud` to rebuild the cards even when the game looks the same as the last one
  // shown.
  s_->lastHud.clear();
  updateHud(game, s_->status->text());
}

void Ui::hideHud() {
  s_->hud->hide();
  s_->controls->hide();
}

// Rebuilds the cards only when a signature of the game's state differs from the last one, which
// makes frequent calls cheap. A value left out of the signature is refreshed only together with
// one that is in it, or after `showHud` has cleared it, so a new item on the cards usually needs a
// place here too.
void Ui::updateHud(const Game& game, const std::string& statusText) {
  State& s = *s_;
  std::string sig;
  sig.reserve(64 + statusText.size());
  for (const Ball& b : game.balls)
    sig += b.on ? '1' : '0';
  sig += '|' + std::to_string(game.turn) + '|' + std::string(groupName(game.players[0].group)) +
         '|' + std::string(groupName(game.players[1].group)) + '|' + std::to_string(game.shots[0]) +
         '|' + std::to_string(game.shots[1]) + '|' + statusText + '|' + (game.over ? '1' : '0');
  // Ratings enter as the rounded numbers the cards show: a move from 1500.2 to 1500.4 causes no
  // rebuild. The extra fields also make the signature change when online data appears or goes
  // away.
  if (s.online)
    sig += '|' + std::to_string(s.online->clockSeconds) + '|' +
           std::to_string(std::lround(s.online->ratings[0])) + '|' +
           std::to_string(std::lround(s.online->ratings[1]));
  if (sig == s.lastHud) return;
  s.lastHud = std::move(sig);
  ++s.hudBuilds;
  s.status->setText(statusText);

  // A solo game has no opponent, so the two cards take other roles: the first shows the title,
  // shots and record, the second the balls still on the table. This branch returns before the code
  // for two players.
  if (game.solo()) {
    const bool daily = game.mode == Mode::daily;
    const SaveData& sv = s.save;
    std::string line = std::to_string(game.shots[0]) + " shots";
    // The saved daily record counts only if it belongs to this game's day; a best of 0 means there
    // is none to show.
    if (daily && sv.daily.bestDay == game.day && sv.daily.best > 0) {
      line += " · best " + std::to_string(sv.daily.best);
    } else if (!daily && sv.best > 0) {
      line += " · best " + std::to_string(sv.best);
    }
    Element& c0 = *s.cards[0];
    c0.clear();
    c0.setStyle(cardStyle(true));
    c0.append(box("", ui::text(daily ? "Daily challenge" : "Practice").style(nameStyle()),
                  smallMuted(line))
                  .style(Style().grow(1).gap(2))
                  .ptr);
    std::vector<std::pair<int, bool>> left;
    for (int n = 1; n <= 15; ++n)
      if (game.ball(n).on) left.push_back({n, true});
    // Counted before `left` is moved into the row of balls.
    const std::size_t count = left.size();
    Element& c1 = *s.cards[1];
    c1.clear();
    c1.setStyle(cardStyle(false));
    c1.append(box("", ballRow(std::move(left)), smallMuted(std::to_string(count) + " left"))
                  .style(Style().grow(1).gap(3))
                  .ptr);
    return;
  }

  for (int t = 0; t < 2; ++t) {
    const Player& p = game.players[std::size_t(t)];
    // Once the game is over neither card is lit, which also takes the shot clock away.
    const bool lit = t == game.turn && !game.over;
    Element& card = *s.cards[t];
    card.clear();
    card.setStyle(cardStyle(lit));
    std::string letter = "?";
    if (!p.name.empty()) {
      // `std::toupper` is undefined for negative values, and a plain char may be negative, hence
      // the cast. A player without a name gets "?".
      letter = std::string(1, char(std::toupper(static_cast<unsigned char>(p.name[0]))));
    }
    card.append(avatar(p.cpu ? "AI" : letter, p.cpu, t, lit).ptr);

    Node nameLine = box("row", ui::text(p.cpu ? "Computer" : p.name).style(nameStyle()))
                        .style(Style().gap(6).align(Align::End));
    if (p.group != Group::none) {
      std::string word(groupName(p.group));
      word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
      nameLine.add(smallMuted(word));
    } else if (p.cpu) {
      // The level is clamped before it indexes `LEVELS`, so a level of 5 reads entry 2. The tag is
      // built even in portrait, only hidden, so that `setPortrait` can find it by id and show it
      // without a rebuild. The ratings below work the same way.
      nameLine.add(smallMuted(std::string(LEVELS[std::size_t(std::clamp(game.level, 0, 2))].name))
                       .id("tag")
                       .hidden(s.portrait));
    }
    if (s.online)
      nameLine.add(smallMuted(std::to_string(std::lround(s.online->ratings[std::size_t(t)])))
                       .id("rating-" + std::to_string(t))
                       .hidden(s.portrait));
    // A minimum width of 0 lets this column shrink below the width of its text, so a long name is
    // cut with an ellipsis instead of widening the card.
    Node info = box("", std::move(nameLine)).style(Style().grow(1).gap(3).minWidth(px(0)));
    if (p.group != Group::none) {
      std::vector<std::pair<int, bool>> balls;
      // Solids are balls 1 to 7 and stripes 9 to 15, so seven numbers from `first` cover either
      // group and skip the 8.
      const int first = p.group == Group::solids ? 1 : 9;
      for (int n = first; n < first + 7; ++n)
        balls.push_back({n, game.ball(n).on});
      // The 8 joins the row as an eighth ball at full strength, next to the group's own balls.
      if (game.onTheEight(t)) balls.push_back({8, true});
      info.add(ballRow(std::move(balls)));
    } else if (game.broke) {
      // The order matters: after the break both players without a group read "Open table"; before
      // it only the breaker gets a note.
      info.add(smallMuted("Open table"));
    } else if (t == game.breaker) {
      info.add(smallMuted("Breaks"));
    }
    card.append(info.ptr);
    if (s.online && lit && s.online->clockSeconds >= 0)
      card.append(shotClock(p.name, s.online->clockSeconds).ptr);
  }
}

void Ui::setOnlineHud(std::optional<OnlineHud> hud) {
  // Only stores the data. The cards change at the next `updateHud`, which sees the new ratings and
  // clock in its signature.
  s_->online = hud;
}

// ---- controls ----

void Ui::State::buildControls() {
  using platform::PointerPhase;
  auto box_ = [](const Rect& b) { return ControlBox{b.x, b.y, b.w, b.h}; };

  // The 12 px dot starts 20 px into the 52 px ball, (52 - 12) / 2, which centres it at spin 0.
  // `paintSpin` moves it from there by translation only.
  Node dot = box("").style(Style()
                               .absolute(true)
                               .left(px(20))
                               .top(px(20))
                               .size(12, 12)
                               .radius(6)
                               .bg("#d8282f")
                               .border(border(2, "#ffffff"))
                               .transition({T_TRANSFORM, 150, Easing::ease()}));
  spinDot = dot.ptr.get();
  Node ball = box("", std::move(dot))
                  .label("Spin: tap top or bottom")
                  .hint("Spin: tap top or bottom")
                  .role("button")
                  .onPointer([this, box_](const platform::PointerEvent& e, const Rect& b) {
                    // The click counts on release and only over the ball, so a press that slides
                    // off before letting go sets no spin.
                    if (e.phase == PointerPhase::Up && b.contains(e.x, e.y) && hooks.spinClick)
                      hooks.spinClick(e.x, e.y, box_(b));
                  });
  spinBall = ball.ptr.get();

  auto nudge = [this](const char* arrow, const char* label, int dir) {
    return box("", ui::text(arrow).style(Style().fontSize(24).weight(700).lineHeight(1)))
        .label(label)
        .hint(label)
        .role("button")
        .style(Style()
                   .size(44, 40)
                   .radius(12)
                   .bg("rgba(12,16,28,0.72)")
                   .border(border(1.5, "rgba(255,255,255,0.22)"))
                   .align(Align::Center)
                   .justify(Justify::Center))
        .onPointer([this, dir](const platform::PointerEvent& e, const Rect& b) {
          if (e.phase == PointerPhase::Down) {
            if (hooks.nudgeDown) hooks.nudgeDown(dir);
          } else if (e.phase != PointerPhase::Move || !b.contains(e.x, e.y)) {
            if (hooks.nudgeUp) hooks.nudgeUp();
          }
        });
  };
  Node pair = box("", nudge("‹", "Turn left", -1), nudge("›", "Turn right", +1));
  nudgePair = pair.ptr.get();

  auto ticks = [this](canvas::Canvas& ctx, double w, double h) {
    ctx.save();
    ctx.setStrokeStyle("rgba(255,255,255,0.08)");
    ctx.setLineWidth(1);
    for (int i = 1; i < 10; ++i) {
      ctx.beginPath();
      // `portrait` is read when the ticks are painted, not when the bar is built, so the same
      // surface serves both orientations.
      if (portrait) {
        // The half pixel centres the 1 px line on a pixel column, which keeps it sharp: at a width
        // of 420 the first tick is at 42.5.
        const double x = std::round(w * i / 10) + 0.5;
        ctx.moveTo(x, 6);
        ctx.lineTo(x, h - 6);
      } else {
        const double y = std::round(h * i / 10) + 0.5;
        ctx.moveTo(6, y);
        ctx.lineTo(w - 6, y);
      }
      ctx.stroke();
    }
    ctx.restore();
  };
  Node fill = box("");
  powerFill = fill.ptr.get();
  Node label = ui::text("Pull");
  powerLabel = label.ptr.get();
  Node bar = box("",
                 surface(ticks).style(
                     Style().absolute(true).left(px(0)).top(px(0)).size(pct(100), pct(100))),
                 std::move(fill), std::move(label))
                 .label("Power: pull and let go")
                 .role("slider")
                 .onPointer([this, box_](const platform::PointerEvent& e, const Rect& b) {
                   // Unlike the spin ball and the nudges, the bar does no bounds check: moves
                   // outside it are forwarded too, and the hook works out the pull from the
                   // position and the box. Up and Cancel go to separate hooks so that an
                   // interrupted pull can be told from a release.
                   switch (e.phase) {
                     case PointerPhase::Down:
                       if (hooks.powerDown) hooks.powerDown(e.x, e.y, box_(b));
                       break;
                     case PointerPhase::Move:
                       if (hooks.powerMove) hooks.powerMove(e.x, e.y, box_(b));
                       break;
                     case PointerPhase::Up:
                       if (hooks.powerUp) hooks.powerUp();
                       break;
                     case PointerPhase::Cancel:
                       if (hooks.powerCancel) hooks.powerCancel();
                       break;
                   }
                 });
  powerBar = bar.ptr.get();
  Node all = box("", std::move(ball), std::move(pair), std::move(bar));
  controlsBox = all.ptr.get();
  controls->setContent(std::move(all));
  // Comes last because it styles the elements through the pointers stored above, so all of them
  // must be set by now.
  arrangeControls();
}

void Ui::State::arrangeControls() {
  Element& root = controls->root();
  Style box = Style().gap(12).align(Align::Center);
  // The dimming goes on the box around all the controls, so one style covers the ball, the nudges
  // and the bar.
  if (off) box.opacity(0.35).pointerEvents(false);
  // In portrait the controls form a row at the bottom, otherwise a column at the right edge. The
  // row's limit comes to 592 px: the ball's 52, two nudges of 44 with a gap of 8, the bar's 420
  // and two gaps of 12.
  if (portrait) {
    root.setStyle(Style().justify(Justify::End).align(Align::Center).padding({0, 12, 12, 12}));
    // Spin ball, nudge pair, the longest bar and the gaps: centred as one row.
    controlsBox->setStyle(box.row().width(pct(100)).maxWidth(px(52 + 96 + 420 + 2 * 12)));
    nudgePair->setStyle(Style().row().gap(8));
  } else {
    root.setStyle(Style().justify(Justify::Center).align(Align::End).padding({0, 10, 0, 0}));
    controlsBox->setStyle(box.column());
    nudgePair->setStyle(Style().column().gap(8));
  }
  // Both repaints are needed here, as the bar's size, its gradients and the label's place depend
  // on the orientation or the stack's height.
  paintSpin();
  paintPower();
}

void Ui::State::paintPower() {
  // Above 85 % the bar glows. The border shows the pull first: while `pulling` it stays gold even
  // when hot, and the red border appears only without a pull.
  const bool hot = power > 0.85;
  Style bar =
      Style()
          .radius(20)
          .clip(true)
          .background(linear(portrait ? 90 : 180, {"rgba(10,14,24,0.78)", "rgba(24,30,46,0.7)"}))
          .border(border(2, pulling ? palette::GOLD
                            : hot   ? "#ff6b4a"
                                    : "rgba(255,255,255,0.18)"))
          .shadow(insetShadow(0, 3, 8, 0, "rgba(0,0,0,0.55)"))
          .transition({T_COLORS, 120, Easing::easeOut()});
  if (hot) bar.shadow(shadow(0, 0, 18, 2, "rgba(255,90,50,0.55)"));
  if (portrait) {
    bar.height(px(60)).grow(1).maxWidth(px(420)).minWidth(px(80));
  } else {
    // The bar takes 58 % of the height up to 330 px: a height of 500 gives 290, while 720 would
    // give 417.6 and is held at 330.
    bar.width(px(58)).height(px(std::min(0.58 * stack.height(), 330.0)));
  }
  powerBar->setStyle(bar);

  // The fill and the label use the clamped value, so power outside 0 to 1 cannot overflow the bar
  // or show more than 100 %.
  const double p = std::clamp(power, 0.0, 1.0);
  Style fill = Style().absolute(true).left(px(0)).top(px(0)).radius(18).background(
      linear(portrait ? 90 : 180, {Stop("#ffe48a", 0), Stop("#ff8a3c", 0.6), Stop("#ff4d4d", 1)}));
  if (p > 0) fill.shadow(shadow(0, 0, 12, 0, "rgba(255,138,60,0.6)"));
  // The fill is anchored at the top left, so it grows to the right in portrait and downwards in
  // landscape, the same way its gradient runs.
  if (portrait) {
    fill.height(pct(100)).width(pct(p * 100));
  } else {
    fill.width(pct(100)).height(pct(p * 100));
  }
  powerFill->setStyle(fill);
  powerFill->setHidden(p <= 0);

  // Up to 2 % the label keeps its prompt, so a tiny pull does not make it flicker. Beyond that it
  // is rounded: 0.555 reads "56%".
  powerLabel->setText(p > 0.02 ? std::to_string(int(std::lround(p * 100))) + "%" : "Pull");
  Style label = Style()
                    .absolute(true)
                    .left(px(0))
                    .width(pct(100))
                    .fontSize(14)
                    .weight(700)
                    .textAlign(TextAlign::Center)
                    .text("#ffffff")
                    .pointerEvents(false)
                    .textShadow({shadow(0, 1, 3, 0, "rgba(0,0,0,0.85)")});
  if (portrait) {
    label.top(pct(50)).translateY(-8.5);
  } else {
    label.bottom(px(10));
  }
  powerLabel->setStyle(label);
}

void Ui::State::paintSpin() {
  Style ball = Style()
                   .size(52, 52)
                   .radius(26)
                   .background(radial({"#ffffff", Stop("#f1ede2", 0.45), "#a39d8d"}, 0.38, 0.32))
                   .border(border(2, spin != 0 ? palette::GOLD : "rgba(255,255,255,0.7)"))
                   .shadow(shadow(0, 3, 8, 0, "rgba(0,0,0,0.45)"))
                   .transition({T_COLORS, 150, Easing::ease()});
  spinBall->setStyle(ball);
  spinBall->setSelected(spin != 0);
  // Starts from the dot's present style and changes only the shift, which keeps the size, colour
  // and transition given in `buildControls`. Positive spin moves the dot up: 0.5 gives -7.5 px.
  Style dot = spinDot->inlineStyle();
  dot.translateY(-spin * 15);
  spinDot->setStyle(dot);
}

void Ui::showControls(bool shown) {
  if (shown) {
    s_->controls->show();
  } else {
    s_->controls->hide();
  }
}

void Ui::setControlsOff(bool off) {
  if (off == s_->off) return;
  s_->off = off;
  s_->arrangeControls();
}

void Ui::setPortrait(bool portrait) {
  State& s = *s_;
  s.portrait = portrait;
  // There is no early return for an unchanged orientation, because the layout also depends on the
  // window's height.
  s.arrangeControls();
  // In portrait the toasts must clear the row of controls at the bottom: the 60 px bar and 12 px
  // of padding take 72, so 96 leaves 24 px above them.
  s.toasts->root().setStyle(Style()
                                .justify(Justify::End)
                                .align(Align::Center)
                                .padding({0, 0, portrait ? 96.0 : 24.0, 0}));
  // The computer's level tag and online ratings are shown in landscape only.
  for (int t = 0; t < 2; ++t) {
    // Either element may be absent, depending on the kind of game. Cards built later read
    // `s.portrait` themselves.
    if (Element* tag = s.cards[t]->find("tag")) tag->setHidden(portrait);
    if (Element* rating = s.cards[t]->find("rating-" + std::to_string(t)))
      rating->setHidden(portrait);
  }
}

void Ui::setPowerShown(double power, bool pulling) {
  // Skips the restyling when nothing changed, so callers may pass the current power as often as
  // they like.
  if (power == s_->power && pulling == s_->pulling) return;
  s_->power = power;
  s_->pulling = pulling;
  s_->paintPower();
}

void Ui::setSpinShown(double spin) {
  if (spin == s_->spin) return;
  s_->spin = spin;
  s_->paintSpin();
}

void Ui::setControlsHooks(ControlsHooks hooks) {
  s_->hooks = std::move(hooks);
}

// ---- toasts ----

void Ui::State::buildToasts() {
  Node col = box("").style(Style().width(pct(92)).maxWidth(px(460)).gap(6));
  toastColumn = col.ptr.get();
  toasts->setContent(std::move(col));
  toasts->root().setStyle(
      Style().justify(Justify::End).align(Align::Center).padding({0, 0, TOASTS_BOTTOM, 0}));
}

void Ui::toast(const std::string& t) {
  State& s = *s_;
  // Makes room before adding, so at most two toasts are shown. Each one leaves the column and the
  // list together; the two must stay in step.
  while (s.toastList.size() >= 2) {
    s.toastColumn->remove(s.toastList.front().el.get());
    s.toastList.pop_front();
  }
  Node n = ui::text(t, "toast");
  n->animate(motion::dropIn(-14, 350));
  n->animate(motion::fadeOut(TOAST_FADE_MS, 8, 400));
  // The time comes from the stack's clock, so `tick` must be given the same clock or toasts leave
  // too early or too late.
  s.toastList.push_back({n.ptr, s.stack.now()});
  s.toastColumn->append(n.ptr);
}

int Ui::toastCount() const {
  return int(s_->toastList.size());
}

void Ui::tick(double nowMs) {
  State& s = *s_;
  // Toasts are added at the back with the current time, so the front one is the oldest and the
  // loop can stop at the first that is still due. One added at 1000 goes at 3700.
  while (!s.toastList.empty() && nowMs - s.toastList.front().added >= TOAST_GONE_MS) {
    s.toastColumn->remove(s.toastList.front().el.get());
    s.toastList.pop_front();
  }
}

const std::string& Ui::hudSignature() const {
  return s_->lastHud;
}

int Ui::hudBuilds() const {
  return s_->hudBuilds;
}

// ---- splash ----

void Ui::State::buildSplash() {
  const Style line =
      Style().fontSize(15).upper(true).letterSpacing(0.12).text("#98a2b3").wrap(Wrap::None);
  Style hi = line;
  hi.text("#5cbde0");
  splash->root().setStyle(
      Style().background(solid(palette::BG)).justify(Justify::Center).align(Align::Center));
  splash->setContent(
      box("",
          image(canvas::Image::fromPng(res::find(res::BRAND_LOGO_PNG)))
              .label("ludeva")
              .style(Style().width(pct(62)).maxWidth(px(340)).alignSelf(Align::Center)),
          box("row", ui::text("a ludeva game").style(line), ui::text(" by harlund").style(hi))
              .style(Style().gap(0).justify(Justify::Center)))
          .style(Style().width(pct(100)).align(Align::Center).gap(18)));
}

void Ui::fadeSplash() {
  State& s = *s_;
  // Input passes through from the start of the fade, so what lies below can be used at once. The
  // fade alone does not take the layer away; `removeSplash` hides it.
  s.splash->setPassThrough(true);
  s.splash->root().animate(motion::fade(450));
}

void Ui::removeSplash() {
  s_->splash->hide();
}

}  // namespace caromi
