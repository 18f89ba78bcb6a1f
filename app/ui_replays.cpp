// The replay screens: the list of kept replays (from the menu), the viewer's
// bar over the board, and the note after a replay file was written.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "app/ui.h"
#include "app/ui_parts.h"
#include "ui/theme.h"

namespace caromi {

using namespace ui;

namespace {

constexpr const char* SCOPE = "game";

// Wraps a command as the ScreenAction that the bar's buttons carry. viewerName reads the name of
// that same action, so Escape and the Back button stay tied to one command.
ScreenAction viewer(ReplayCommand command) {
  return screen_action::Viewer{command};
}

std::string viewerName(ReplayCommand command) {
  return screenActionText(viewer(command)).name;
}

// %g drops trailing zeros, so 1.0 reads "×1" and 0.5 reads "×0.5"; snprintf cuts a longer result
// to fit the buffer instead of running past it.
std::string speedText(double speed) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\u00d7%g", speed);
  return buf;
}

// A bar of `fraction` filled in the brand colour.
Painter barPainter(double fraction, const char* fill) {
  return [fraction, fill](canvas::Canvas& ctx, double w, double h) {
    const double r = h / 2;
    ctx.save();
    ctx.setFillStyle(palette::LINE);
    ctx.beginPath();
    ctx.roundRect(0, 0, w, h, r);
    ctx.fill();
    const double fw = std::clamp(fraction, 0.0, 1.0) * w;
    if (fw > 0) {
      ctx.setFillStyle(fill);
      ctx.beginPath();
      // The fill is at least as wide as it is high, so its rounded ends keep their shape: on a 200
      // by 14 bar, 1% would be 2 wide and is drawn 14 wide. At exactly 0 no fill is drawn.
      ctx.roundRect(0, 0, std::max(fw, h), h, r);
      ctx.fill();
    }
    ctx.restore();
  };
}

}  // namespace

// Only the pointer is kept, so the desk must outlive its use here. While it is null, watch, star,
// viewerCommand and showReplays return without doing anything.
void Ui::setReplayDesk(ReplayDesk* desk) {
  s_->desk = desk;
}

void Ui::watch(const std::string& id) {
  State& s = *s_;
  if (!s.desk) return;
  // Closing comes first, so that whatever the desk shows in answer to watch is not closed again.
  close();
  s.desk->watch(id);
}

void Ui::star(const std::string& id, bool on) {
  State& s = *s_;
  if (!s.desk) return;
  // The desk is changed before the list is rebuilt, because showReplays reads the starred flags
  // back from it. The rebuilt list starts at the top.
  s.desk->star(id, on);
  showReplays();
}

void Ui::viewerCommand(ReplayCommand command) {
  State& s = *s_;
  if (!s.desk) return;
  // The folder button sits on the "Replay saved" note, so that note goes away with this command;
  // the others reach the desk with the current screen left alone.
  if (command == ReplayCommand::openFolder) close();
  s.desk->command(command);
}

void Ui::showReplays() {
  State& s = *s_;
  if (!s.desk) return;
  Node screen = box(
      "screen",
      box("row", actionButton("\u2190 Back", screen_action::Menu{}, "small ghost"), box("fill")),
      ui::text("Replays", "h1"),
      ui::text("Your last 50 games. Star a game to keep it for good; drop a "
               ".caromi-replay file on the window to watch it.",
               "subline"));
  const std::vector<ShelvedReplay> list = s.desk->replays();
  if (list.empty()) screen.add(ui::text("No games yet: finish one and it appears here.", "muted"));
  for (const ShelvedReplay& r : list) {
    const std::string title = replayTitle(r.game), outcome = replayOutcome(r.game);
    const std::string when = replayWhen(r.wallMs);
    // The whole text block acts as one button: the action name says what to do, r.id says to which
    // replay, and the label joins title, time and outcome, which are shown on two lines.
    Node watch = box("", ui::text(title).style(Style().weight(700).wrap(Wrap::Wrap)),
                     ui::text(when + " \u00b7 " + outcome, "small"))
                     .action(screenActionText(screen_action::Watch{r.id}).name, r.id)
                     .role("button")
                     .label("Watch " + title + ", " + when + ", " + outcome)
                     .style(Style().grow(1).gap(2));
    // Star and Unstar are different types, so both arms are wrapped in ScreenAction to give the
    // conditional one common type. The action is the opposite of the present state.
    Node star = actionButton(r.starred ? "\u2605" : "\u2606",
                             r.starred ? ScreenAction(screen_action::Unstar{r.id})
                                       : ScreenAction(screen_action::Star{r.id}),
                             "small ghost")
                    .label(r.starred ? "Starred: tap to unstar" : "Star to keep")
                    .selected(r.starred);
    if (r.starred) star = std::move(star).style(Style().text(palette::GOLD));
    screen.add(box("card row", std::move(watch), std::move(star)).style(Style().gap(8)));
  }
  close();
  s.screen->setEscape(screenActionText(screen_action::Menu{}).name);
  // This layer is shared with showExported, which clears the background and tints the backdrop, so
  // both are set again here.
  s.screen->root().setStyle(Style().background(solid(palette::BG)));
  s.screen->setBackdrop(0, Color{0, 0, 0, 0});
  s.screen->setContent(std::move(screen));
  s.screen->scrollTo(0);
  s.screen->show();
}

void Ui::showViewer(const ViewerShown& v) {
  State& s = *s_;
  // The signature covers what the bar displays, so a call with nothing new skips rebuilding the
  // nodes. Video progress enters as a whole percent: 0.451 and 0.459 both give 45 and cause one
  // rebuild, not two. A new field shown in the bar has to be added here, or a change in it alone
  // won't appear.
  const std::string sig = v.title + "|" + std::to_string(v.at) + "/" + std::to_string(v.count) +
                          (v.playing ? "p" : "-") + speedText(v.speed) +
                          (v.encoding ? std::to_string(int(*v.encoding * 100)) : "");
  if (sig == s.viewerSig && !s.viewer->hidden()) return;
  s.viewerSig = sig;
  // Shot 3 of 12 fills a quarter; a count of 0 gives an empty bar instead of a division by zero.
  const double fraction = v.count > 0 ? double(v.at) / double(v.count) : 0;
  ReplayDesk* desk = s.desk;
  Node timeline =
      surface(barPainter(fraction, palette::BRAND))
          .label("Timeline: shot " + std::to_string(v.at) + " of " + std::to_string(v.count))
          .onPointer([desk](const platform::PointerEvent& e, const Rect& box) {
            if (!desk || box.w <= 0) return;
            if (e.phase == platform::PointerPhase::Up) return;
            // Position along the bar as a fraction: with the bar at x 100 and 400 wide, a pointer
            // at 200 seeks to 0.25.
            desk->seek((e.x - box.x) / box.w);
          })
          .style(Style().height(px(14)).width(pct(100)));
  Node top = box("row", actionButton("\u2190 Back", viewer(ReplayCommand::close), "small ghost"),
                 ui::text(v.title).style(Style().weight(700).grow(1).wrap(Wrap::Wrap)),
                 actionButton("Export", viewer(ReplayCommand::exportFile), "small ghost"));
  Node column = box("").style(Style().gap(8).width(pct(100)).maxWidth(px(720)));
  if (v.encoding) {
    column.add(
        box("row",
            ui::text("Saving video\u2026 " + std::to_string(int(*v.encoding * 100)) + "%", "small"),
            surface(barPainter(*v.encoding, palette::GOLD)).style(Style().height(px(10)).grow(1)),
            actionButton("Cancel", viewer(ReplayCommand::cancelVideo), "small ghost")));
  }
  column.add(std::move(timeline));
  column.add(box(
      "row",
      actionButton("\u2039 Shot", viewer(ReplayCommand::previous), "small").label("Previous shot"),
      actionButton(v.playing ? "Pause" : "Play", viewer(ReplayCommand::playPause), "small primary")
          .label(v.playing ? "Pause" : "Play"),
      actionButton("Shot \u203a", viewer(ReplayCommand::next), "small").label("Next shot"),
      box("fill"),
      ui::text("Shot " + std::to_string(v.at) + " / " + std::to_string(v.count), "small")));
  Node speedAndVideo = box(
      "row", actionButton("\u2212", viewer(ReplayCommand::slower), "small ghost").label("Slower"),
      ui::text(speedText(v.speed), "small").label("Speed " + speedText(v.speed)),
      actionButton("+", viewer(ReplayCommand::faster), "small ghost").label("Faster"), box("fill"));
  // While a video is written its bar takes the place of the video buttons.
  if (!v.encoding) {
    speedAndVideo.add(actionButton("Shot video", viewer(ReplayCommand::videoShot), "small ghost")
                          .label("Save this shot as a video"));
    speedAndVideo.add(actionButton("Game video", viewer(ReplayCommand::videoGame), "small ghost")
                          .label("Save the whole game as a video"));
  }
  column.add(std::move(speedAndVideo));
  Node panel = box("", std::move(column))
                   .style(Style()
                              .width(pct(100))
                              .align(Align::Center)
                              .pad(10, 12)
                              .background(solid("rgba(8,11,19,0.82)")));
  Node head =
      box("", std::move(top))
          .style(Style().width(pct(100)).pad(8, 12).background(solid("rgba(8,11,19,0.82)")));
  s.viewer->setContent(
      box("", std::move(head), box("fill"), std::move(panel))
          .style(Style().width(pct(100)).height(pct(100)).justify(Justify::Between)));
  s.viewer->root().setScope(SCOPE);
  s.viewer->setEscape(viewerName(ReplayCommand::close));
  s.viewer->show();
  // Lifts the toasts clear of the bar; hideViewer has to put the lower padding back.
  s.toasts->root().setStyle(
      Style().justify(Justify::End).align(Align::Center).padding({0, 0, TOASTS_ABOVE_VIEWER, 0}));
}

void Ui::hideViewer() {
  State& s = *s_;
  s.viewer->setEscape("");
  s.viewer->hide();
  // Replacing the content drops the timeline's handler and with it the copy of the desk pointer it
  // holds.
  s.viewer->setContent(box(""));
  s.viewerSig.clear();
  s.toasts->root().setStyle(
      Style().justify(Justify::End).align(Align::Center).padding({0, 0, TOASTS_BOTTOM, 0}));
}

bool Ui::viewerShown() const {
  return !s_->viewer->hidden();
}

void Ui::showExported(const std::string& path, bool canOpenFolder) {
  State& s = *s_;
  Node col = box("", ui::text("Replay saved", "h1 center"),
                 ui::text(path, "small center").style(Style().wrap(Wrap::Wrap)))
                 .style(Style().gap(12).maxWidth(px(420)).width(pct(100)).alignSelf(Align::Center));
  if (canOpenFolder)
    col.add(actionButton("Open the folder", viewer(ReplayCommand::openFolder), "big primary"));
  col.add(actionButton("Close", screen_action::Close{}, "ghost"));
  s.screen->setEscape(screenActionText(screen_action::Close{}).name);
  // An empty fill removes the solid colour that showReplays gave this shared layer, so that the
  // tinted backdrop can show through.
  s.screen->root().setStyle(Style().background(Fill{}));
  s.screen->setBackdrop(4, color("rgba(8,11,19,0.72)"));
  s.screen->refreshBackdrop();
  s.screen->setContent(box("screen", std::move(col)).style(Style().justify(Justify::Center)));
  s.screen->show();
}

}  // namespace caromi
