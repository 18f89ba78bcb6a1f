// The screens controller (app/ui.h). In order: small builders (back bar,
// brand line, logo, paired buttons); the layers and the game's actions
// (handleAction, perform and the steps they take); the screen layer's frame
// (setScreen); then each screen: menu, levels, tables, how to play,
// settings, pause and results; last, the buttons built from actions. The
// replay screens are in ui_replays.cpp, the HUD and controls in ui_hud.cpp.
#include "app/ui.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <locale>
#include <string_view>

#include "ai/planner.h"
#include "app/save_data.h"
#include "app/ui_parts.h"
#include "caromi_version.h"
#include "core/overloaded.h"
#include "platform/sites.h"
#include "resources/resources.h"
#include "ui/theme.h"
#include "view/theme.h"

namespace caromi {

using namespace ui;

namespace {

// Names the scope set on the layers and the one the action handler is registered for; the two must
// agree for a control's action to reach handleAction.
constexpr const char* SCOPE = "game";

// Calls a hook if one is set and does nothing otherwise, so the owner may leave out any of the
// UiActions called through here. An empty std::function would throw if called directly.
template <class F, class... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// The device's date in its own time zone, so the day turns at local midnight. The text takes 10
// characters and a terminator, which fits the 16 bytes. Year first, with zeros filled in, makes
// equal days equal strings, as showMenu's comparison needs.
std::string localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Takes long long so that the int and long figures of the screens all pass without narrowing. No
// digit grouping; groupDigits does that.
std::string str(long long n) {
  return std::to_string(n);
}

// Clamps before indexing, so a level of -1 names the first entry and 7 the third.
std::string levelName(int level) {
  return std::string(LEVELS[std::size_t(std::clamp(level, 0, 2))].name);
}

// The trophy is a drawn surface without words, so the label carries the meaning: 12 wins show as
// the drawing and "12" and are labelled "Wins: 12".
Node winPill(int wins) {
  return box("pill", surface(paintTrophy).style(Style().size(16, 16)), ui::text(str(wins)))
      .label("Wins: " + str(wins));
}

// The box with class "fill" stands between the button and the pill to take up the free width. Back
// sends the same Menu action that Escape has on the screens using this bar.
Node backBar(int wins) {
  return box("row", actionButton("← Back", screen_action::Menu{}, "small ghost"), box("fill"),
             winPill(wins));
}

Node heading(std::string t) {
  return ui::text(std::move(t), "h1");
}

Node subline(std::string t) {
  return ui::text(std::move(t), "subline");
}

// The brand line of the menu: mark, "a ludeva game · by harlund", a link home.
Node brandLine() {
  // One muted style for the texts around the highlighted word. The row's gap is set to 0 below
  // because the spaces between the words are already in the strings.
  const Style muted = Style().fontSize(14).textColor(color(palette::MUTED));
  return withAction(
             box("row",
                 image(canvas::Image::fromPng(res::find(res::BRAND_MARK_PNG)))
                     .style(Style().size(36, 17)),
                 ui::text("a ").style(muted),
                 ui::text("ludeva").style(Style().fontSize(14).weight(700).text(palette::BRAND_HI)),
                 ui::text(" game · by harlund").style(muted)),
             screen_action::Brand{})
      .role("link")
      .label("a ludeva game · by harlund")
      .style(Style().gap(0).pad(4, 0));
}

// Title size follows the window at 15% of its width, within 52 to 84: a width of 400 gives 60,
// widths under about 347 stay at 52 and those over 560 at 84.
Node logo(double windowW) {
  const double size = std::clamp(windowW * 0.15, 52.0, 84.0);
  return ui::text("caromi").style(Style()
                                      .fontSize(size)
                                      .weight(700)
                                      .letterSpacing(-0.02)
                                      .lineHeight(1.05)
                                      .textFill(linear(180, {"#ffffff", "#d9ffe9", "#2fbf71"}))
                                      .textShadow({shadow(0, 4, 14, 0, "rgba(47,191,113,0.45)")})
                                      .alignSelf(Align::Center));
}

// Side-by-side buttons keep their words whole on narrow windows: less
// padding, and second lines that wrap.
Node paired(Node b) {
  // Changes the node in place and hands it back, so calls can nest inside sideBySide or a row.
  // Captions without a second line only get the padding.
  b->setStyle(Style().padding({8, 6, 8, 6}));
  for (const auto& c : b->children())
    if (c->hasClass("sub")) c->setStyle(Style().wrap(Wrap::Wrap).textAlign(TextAlign::Center));
  return b;
}

// Stretch gives both buttons the height of the taller one, which matters once a second line wraps
// in only one of them.
Node sideBySide(Node a, Node b) {
  return box("row", std::move(a), std::move(b)).style(Style().align(Align::Stretch));
}

}  // namespace

// Writes a number with the separators of the user's locale. Digits are taken from the right, and a
// separator goes in before the digit that would overfill the current group. With groups of 3,
// 1234567 becomes "1,234,567". The sign is kept out of the count and put back last, so -1234 gives
// "-1,234".
std::string groupDigits(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  char sep = ',';
  std::string grouping = "\3";
  try {
    // The empty name asks for the locale set in the user's environment. The constructor throws if
    // that locale isn't available; the catch then keeps the comma and groups of three.
    const std::locale user("");
    const auto& np = std::use_facet<std::numpunct<char>>(user);
    // The C locale groups nothing; the game's texts are English, so it
    // groups by thousands there.
    if (!np.grouping().empty()) {
      // Each char of a grouping string is a group size, from the right, not a printable digit.
      // "\3" means threes throughout.
      grouping = np.grouping();
      sep = np.thousands_sep();
    }
  } catch (const std::exception&) {
  }
  std::string out;
  std::size_t gi = 0;
  // A first size of zero or less would mean no usable group, so it falls back to 3.
  int size = grouping[0] > 0 ? grouping[0] : 3;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // Tested before the digit is added, so a separator is only written when another digit follows:
    // 123 stays "123" and never becomes ",123".
    if (count == size) {
      out.insert(out.begin(), sep);
      count = 0;
      // Moves on to the next group size if there is one; the last size repeats. With "\3\2",
      // 1234567 comes out as 12,34,567: one group of three, then twos.
      if (gi + 1 < grouping.size() && grouping[gi + 1] > 0) size = grouping[++gi];
    }
    out.insert(out.begin(), *it);
    ++count;
  }
  return n < 0 ? "-" + out : out;
}

// Draws the cup in fractions of the given box, so it fits any size: bowl, two handles, stem, then
// foot. save and restore keep its colours and line width from leaking into whatever is painted
// next.
void paintTrophy(canvas::Canvas& ctx, double w, double h) {
  ctx.save();
  ctx.setFillStyle(palette::GOLD);
  ctx.beginPath();
  ctx.moveTo(w * 0.2, h * 0.08);
  ctx.lineTo(w * 0.8, h * 0.08);
  ctx.quadraticCurveTo(w * 0.8, h * 0.6, w * 0.5, h * 0.64);
  ctx.quadraticCurveTo(w * 0.2, h * 0.6, w * 0.2, h * 0.08);
  ctx.fill();
  ctx.setStrokeStyle(palette::GOLD);
  // At a width of 16 the handles are 1.44 thick; below about 13 the floor of 1.2 keeps them
  // visible.
  ctx.setLineWidth(std::max(1.2, w * 0.09));
  ctx.beginPath();
  // The angles are close to a quarter and three quarters of a turn, which gives the half circle
  // bulging left; the second arc mirrors it on the right.
  ctx.arc(w * 0.2, h * 0.3, w * 0.14, 1.57, 4.71);
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(w * 0.8, h * 0.3, w * 0.14, -1.57, 1.57);
  ctx.stroke();
  ctx.fillRect(w * 0.43, h * 0.6, w * 0.14, h * 0.2);
  ctx.fillRect(w * 0.27, h * 0.8, w * 0.46, h * 0.13);
  ctx.restore();
}

// Adds the layers, fills those with fixed content and starts listening for actions. The order
// value, not the sequence of these calls, ranks the layers: the viewer is added last but its 7
// puts it between the controls at 6 and the toasts at 8. The screen at 10 ranks above the match's
// layers, and the splash at 50 above them all.
Ui::Ui(ui::Stack& stack, SaveData& save, UiActions act, SharedLayer& shared)
    : s_(std::make_unique<State>(stack, save, std::move(act), shared)) {
  State& s = *s_;
  s.board = &stack.add({.name = "board", .order = 0, .passThrough = true, .label = "caromi board"});
  s.hud = &stack.add({.name = "hud", .order = 5, .passThrough = true, .hidden = true});
  s.controls = &stack.add({.name = "controls", .order = 6, .passThrough = true, .hidden = true});
  s.toasts = &stack.add({.name = "toasts", .order = 8, .passThrough = true, .polite = true});
  s.screen = &stack.add({.name = "screen", .order = 10, .scroll = true, .hidden = true});
  s.splash = &stack.add({.name = "splash", .order = 50});
  s.viewer = &stack.add({.name = "replay", .order = 7, .passThrough = true, .hidden = true});
  for (Layer* l : {s.hud, s.controls, s.toasts, s.screen, s.splash, s.viewer})
    l->root().addClass("layer");
  // The screen, the viewer and the HUD carry the game's scope, so their controls' names are read
  // by parseScreenAction.
  s.screen->root().setScope(SCOPE);
  s.viewer->root().setScope(SCOPE);
  s.hud->root().setScope(SCOPE);
  // During a match Escape pauses, as the pause button does.
  s.hud->setEscape(screenActionText(screen_action::Pause{}).name);
  // These builders come after all the layers exist, since the state's layer pointers are set
  // above.
  s.buildHud();
  s.buildControls();
  s.buildToasts();
  s.buildSplash();

  // The handler keeps a pointer to this object, so the Ui must stay at its address for as long as
  // the stack can deliver actions.
  stack.onAction(SCOPE, [this](const Action& a) { handleAction(a); });
}

// Entry point for every action in the game's scope. A disabled control is dropped before the click
// sound, which is how locked levels and tables stay silent and inert though they still carry an
// action. A name that parses to nothing clicks but does nothing more. The parsed action owns its
// strings, so they outlive the control when a step below replaces the screen's content.
void Ui::handleAction(const Action& a) {
  if (a.source && a.source->disabled()) return;
  State& st = *s_;
  call(st.act.clickSound);
  if (auto action = parseScreenAction(a.name, a.arg)) perform(*action, a.source);
}

// Carries out one action. There is no catch-all lambda, so an alternative added to the variant
// won't compile until it is handled here. The source may be null, and it belongs to the current
// content: use it only before anything that rebuilds or closes the screen.
void Ui::perform(const ScreenAction& action, Element* source) {
  namespace sa = screen_action;
  State& st = *s_;
  std::visit(
      Overloaded{
          [this](const sa::Levels&) { showLevels(); },
          [this](const sa::Cpu& a) { startCpu(a.level); },
          [this, &st](const sa::Two&) { closeThen(st.act.two); },
          [this, &st](const sa::Practice&) { closeThen(st.act.practice); },
          [this, &st](const sa::Daily&) { closeThen(st.act.daily); },
          [this, &st](const sa::Resume&) { closeThen(st.act.resume); },
          [&st](const sa::Menu&) { call(st.act.menu); },
          [this](const sa::Themes&) { showThemes(); },
          [this](const sa::How&) { showHow(); },
          [this](const sa::Settings&) { showSettings(); },
          [this](const sa::Theme& a) { chooseTheme(a.id); },
          [this](const sa::Toggle& a) { toggleSetting(a.setting); },
          [this, source](const sa::Reset&) { resetRecord(source); },
          [this, &st](const sa::Pause&) {
            // The game is told to pause before the screen goes up; Close undoes the two in the
            // matching way, screen first and then the hook with false.
            call(st.act.pause, true);
            showPause();
          },
          [this, &st](const sa::Close&) {
            close();
            call(st.act.pause, false);
          },
          [this, &st](const sa::Retry&) { closeThen(st.act.retry); },
          [&st](const sa::Brand&) { call(st.act.open, builtInSiteSettings().homeSite + "/"); },
          [this](const sa::Replays&) { showReplays(); },
          [this](const sa::Watch& a) { watch(a.id); },
          [this](const sa::Star& a) { star(a.id, true); },
          [this](const sa::Unstar& a) { star(a.id, false); },
          [this](const sa::Online&) { showOnline(); },
          [&st](const sa::Say& a) {
            // Keeps the index inside the message list, as the text argument can hold any number:
            // -1 sends the first message and a number past the end the last.
            call(st.act.say, std::clamp(a.message, 0, int(ONLINE_MESSAGES.size()) - 1));
          },
          [this, &st](const sa::Mute&) {
            call(st.act.mute);
            // The flag is turned before showPause rebuilds the screen, so the button's caption
            // there shows the new state.
            if (st.online) st.online->muted = !st.online->muted;
            showPause();
          },
          [&st, source](const sa::Leave&) {
            // First tap: arm and change the caption in place. Rebuilding through showPause here
            // would clear the flag again, and the second tap would never leave.
            if (!st.leaveArmed) {
              st.leaveArmed = true;
              if (source) source->setText(LEAVE_CONFIRM);
              return;
            }
            st.leaveArmed = false;
            call(st.act.leave);
          },
          [this, &st](const sa::OnlineAgain&) { closeThen(st.act.onlineAgain); },
          [this](const sa::Viewer& a) { viewerCommand(a.command); },
      },
      action);
}

// Closes before calling, so a hook that opens a screen of its own isn't undone by the close. With
// no hook set, the screen still closes.
void Ui::closeThen(const std::function<void()>& hook) {
  close();
  call(hook);
}

// Takes the level as read from the argument, which may be any int; 9 starts level 2 and -4 level
// 0.
void Ui::startCpu(int level) {
  close();
  call(s_->act.cpu, std::clamp(level, 0, 2));
}

// Applies a table only if it exists and enough games are won. The screen is shown again either
// way, so its marks follow the saved choice.
void Ui::chooseTheme(const std::string& id) {
  State& st = *s_;
  const Theme& t = themeById(id);
  // themeById gives a theme for any id, so comparing ids keeps an unknown one from selecting a
  // different table. The wins are compared here too, not just on the tile: a table asking for 10
  // is refused at 9.
  if (t.id == id && t.wins <= st.save.totalWins()) {
    st.save.cloth = t.id;
    // Saving and redrawing both read the save, so they follow the assignment.
    call(st.act.persist);
    call(st.act.setTheme);
  }
  showThemes();
}

// Turns one setting over, saves, and redraws the screen with the new state. The names are the
// arguments that showSettings gives its rows; a new setting needs its name in both places.
void Ui::toggleSetting(const std::string& name) {
  State& st = *s_;
  Settings& set = st.save.settings;
  bool* flag = name == "sound"   ? &set.sound
               : name == "music" ? &set.music
               : name == "guide" ? &set.guide
                                 : nullptr;
  // An unknown name leaves the pointer null: nothing changes and nothing is saved.
  if (flag) {
    *flag = !*flag;
    call(st.act.persist);
  }
  showSettings();
}

// Erases the record on the second tap. The first only arms it and changes the button's words;
// showSettings disarms it, so flipping a switch in between means starting again with two taps.
void Ui::resetRecord(Element* source) {
  State& st = *s_;
  if (!st.resetArmed) {
    st.resetArmed = true;
    if (source) source->setText("Tap again to erase everything");
    return;
  }
  st.resetArmed = false;
  // Assigns over the save rather than replacing the object, so references to it stay valid.
  // Settings and the chosen table go back to their defaults with the record, which is why the
  // theme is applied again below, before the menu is asked for.
  st.save = SaveData{};
  call(st.act.persist);
  call(st.act.setTheme);
  call(st.act.menu);
}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
Ui::~Ui() = default;

// True while the screen layer shows, which covers the pause screen as well as the menu and
// results. The replay viewer has its own layer and doesn't count.
bool Ui::open() const {
  return !s_->screen->hidden();
}

// Takes down whatever the screen layer holds. Escape goes first so that it no longer triggers the
// old screen's action; emptying the content drops its nodes, so any Element pointer into it is
// dead after this call.
void Ui::close() {
  s_->screen->setEscape("");
  s_->screen->hide();
  s_->screen->setContent(box(""));
  s_->screen->setBackdrop(0, Color{0, 0, 0, 0});
}

namespace {

// How a screen sits over the table: plain covers it with a solid colour, menuBg lets it show
// through a gradient, modal puts it behind a tinted backdrop, and modalPop adds an entrance
// animation to modal.
enum class ScreenStyle { plain, menuBg, modal, modalPop };

// `back` is what Escape does on the screen: none, or an action of the screen's own.
void setScreen(Layer& layer, Node content, ScreenStyle style,
               std::optional<ScreenAction> back = std::nullopt) {
  // With no way back the empty text still gets set, which clears the Escape left by the screen
  // before. The menu and the results rely on this.
  ActionText escape = back ? screenActionText(*back) : ActionText{};
  layer.setEscape(std::move(escape.name), std::move(escape.arg));
  Style root;
  if (style == ScreenStyle::menuBg) {
    root.background(linear(180, {Stop("rgba(8,14,26,0.35)", 0), Stop("rgba(5,8,16,0.86)", 0.6)}));
  } else if (style == ScreenStyle::plain) {
    root.background(solid(palette::BG));
  } else {
    root.background(Fill{});
  }
  // Set for every style, the empty fill included, so the last screen's background never stays
  // behind a modal.
  layer.root().setStyle(root);
  if (style == ScreenStyle::modal || style == ScreenStyle::modalPop) {
    layer.setBackdrop(4, color("rgba(8,11,19,0.72)"));
    // The backdrop is refreshed on each modal screen, while the other styles switch it off, so
    // going from pause to the menu leaves no tint.
    layer.refreshBackdrop();
  } else {
    layer.setBackdrop(0, Color{0, 0, 0, 0});
  }
  // Has to come before the move on the next step, after which content no longer holds the node.
  if (style == ScreenStyle::modalPop) content->animate(motion::popIn());
  layer.setContent(std::move(content));
  // The layer is reused by all screens, so without this a short screen could open at the scroll
  // position of a long one.
  layer.scrollTo(0);
  layer.show();
}

}  // namespace

// The main menu. A caption for Continue means there is a game to go back to; it becomes the
// button's second line, and an empty one leaves the button out.
void Ui::showMenu(const std::string& continueCaption) {
  State& s = *s_;
  hideHud();
  const SaveData& sv = s.save;
  const int wins = sv.totalWins();
  // The hook's date wins over the device's. It has to be in the form used for daily.last, or
  // today's run would never count as done.
  const std::string today = s.act.today ? s.act.today() : localToday();
  const bool doneToday = !sv.daily.last.empty() && sv.daily.last == today;
  const bool withContinue = !continueCaption.empty();

  Node column = box("").style(Style().gap(12).justify(Justify::Center).grow(1));
  column.add(logo(s.stack.width()));
  column.add(ui::text("8-Ball Pool")
                 .style(Style()
                            .fontSize(15)
                            .weight(700)
                            .upper(true)
                            .letterSpacing(0.28)
                            .text("#f2b705")
                            .alignSelf(Align::Center)));
  column.add(ui::text("Aim. Pull. Pot.", "muted center").style(Style().fontSize(17)));
  // An empty box that only marks a place by its id; the shared layer fills it at the end of this
  // method.
  column.add(box("").id(MENU_BAR_SLOT));
  if (withContinue) {
    column.add(
        actionButton("Continue", screen_action::Resume{}, "big primary").sub(continueCaption));
  }
  // Just one button gets the big primary look: Continue if present, otherwise this one.
  column.add(
      actionButton("Play the computer", screen_action::Levels{}, withContinue ? "" : "big primary")
          .sub(wins > 0 ? str(wins) + " wins" : "Easy, Medium or Hard"));
  column.add(actionButton("Play online", screen_action::Online{}, "online")
                 .sub("Quick match, or invite a friend"));
  std::string dailySub = "New table every day";
  // Today's result comes before the streak: with a best of 23 done today the line reads "Today: 23
  // shots", and a streak of 4 shows only while today's table is still to be played.
  if (doneToday) {
    dailySub = "Today: " + str(sv.daily.best) + " shots";
  } else if (sv.daily.streak > 0) {
    dailySub = str(sv.daily.streak) + " day streak";
  }
  column.add(sideBySide(paired(actionButton("2 players", screen_action::Two{}, "two pair")
                                   .sub("Take turns on this device")),
                        paired(actionButton("Daily challenge", screen_action::Daily{},
                                            doneToday ? "daily pair done" : "daily pair")
                                   .sub(dailySub))));
  column.add(
      sideBySide(paired(actionButton("Practice", screen_action::Practice{}, "pair")
                            .sub(sv.best > 0 ? "Clear all 15 · best " + str(sv.best) + " shots"
                                             : "Clear all 15 balls, no opponent")),
                 paired(actionButton("Replays", screen_action::Replays{}, "pair")
                            .sub("Watch your games again"))));
  column.add(box("row",
                 paired(actionButton("How to play", screen_action::How{}, "small ghost pair")),
                 paired(actionButton("Tables", screen_action::Themes{}, "small ghost pair")),
                 paired(actionButton("Settings", screen_action::Settings{}, "small ghost pair"))));
  column.add(ui::text(
      str(sv.games) + " games · " + groupDigits(sv.pots) + " balls potted · " + str(wins) + " wins",
      "small center"));

  setScreen(*s.screen,
            box("screen", box("row", brandLine(), box("fill"), winPill(wins)), std::move(column),
                ui::text("Free to play. Fair to play. No ads, ever.", "center")
                    .style(Style().fontSize(13).weight(600).text(palette::BRAND_HI))),
            ScreenStyle::menuBg);
  // Runs after setScreen because the slot is looked up by id in the stack, and the box is only
  // part of it once the content is set.
  s.shared.fillMenuBar(s.stack, MENU_BAR_SLOT);
}

// One button per level. The loop's index is the level that goes into Cpu, so the second button
// carries "cpu" with "1" and reaches startCpu as 1.
void Ui::showLevels() {
  State& s = *s_;
  const SaveData& sv = s.save;
  Node screen = box("screen", backBar(sv.totalWins()), heading("Play the computer"),
                    subline("You break first. Pot your group, then the 8-ball."));
  for (int i = 0; i < int(LEVELS.size()); ++i) {
    const auto& lv = LEVELS[std::size_t(i)];
    const int won = sv.wins[std::size_t(i)];
    const Style left =
        Style().align(Align::Start).textAlign(TextAlign::Left).padding({8, 20, 8, 20});
    Node b = actionButton(std::string(lv.name), screen_action::Cpu{i}).style(left);
    // An open level shows its description and any wins on it. A closed one names the level before
    // it, so level 2 points to the entry at index 1, and is disabled so that handleAction ignores
    // it.
    if (sv.levelOpen(i)) {
      std::string sub(lv.description);
      if (won > 0) sub += " · " + str(won) + " won";
      b = std::move(b).sub(sub);
    } else {
      b = std::move(b)
              .sub("Win once on " + levelName(i - 1) + " to open")
              .disabled()
              .style(Style(left).opacity(0.5));
    }
    screen.add(std::move(b));
  }
  setScreen(*s.screen, std::move(screen), ScreenStyle::plain, screen_action::Menu{});
}

// A tile for each table, marked by whether it is in use, open or still locked.
void Ui::showThemes() {
  State& s = *s_;
  const SaveData& sv = s.save;
  const int wins = sv.totalWins();
  Node tiles = grid("").style(Style().grid(autoFill(100)).gap(8));
  for (const Theme& t : THEMES) {
    // Compares with what themeById returns for the saved id, not with the id itself, so a tile is
    // still marked if the save holds an id that resolves to another table.
    const bool chosen = themeById(sv.cloth).id == t.id;
    const bool isOpen = t.wins <= wins;
    const std::string cloth = t.cloth, rail = t.rail;
    // Captures copies of the colours, as it is called for painting after this loop has moved on.
    // On the 84 by 50 surface the cloth is inset by 6 on each side, leaving 72 by 38 inside the
    // rail.
    auto swatch = [cloth, rail](canvas::Canvas& ctx, double w, double h) {
      ctx.save();
      ctx.setFillStyle(rail);
      ctx.beginPath();
      ctx.roundRect(0, 0, w, h, 10);
      ctx.fill();
      ctx.setFillStyle(cloth);
      ctx.beginPath();
      ctx.roundRect(6, 6, w - 12, h - 12, 5);
      ctx.fill();
      ctx.restore();
    };
    // A chosen table says so even if the wins no longer open it; a locked one gives its price,
    // such as "10 wins".
    const std::string line = chosen ? "In use" : isOpen ? "Use" : str(t.wins) + " wins";
    Node tile =
        withAction(box("tile", surface(swatch).style(Style().size(84, 50)),
                       ui::text(t.name).style(Style().weight(700)), ui::text(line, "small")),
                   screen_action::Theme{t.id})
            .label(t.name + ", " + line)
            .selected(chosen)
            .disabled(!isOpen);
    if (chosen) tile = std::move(tile).style(Style().border(border(2, palette::GOLD)));
    tiles.add(std::move(tile));
  }
  setScreen(*s.screen,
            box("screen", backBar(wins), heading("Tables"),
                subline("Win games against the computer to open new table colours. Season tables "
                        "and cues are in the ludeva shop."),
                std::move(tiles)),
            ScreenStyle::plain, screen_action::Menu{});
}

// Lead and body are joined into one text so that they wrap as a single paragraph.
void Ui::showHow() {
  State& s = *s_;
  static const std::pair<const char*, const char*> CARDS[] = {
      {"Aim:",
       "touch or drag on the table. The white line shows where the balls will go. Use ‹ › for "
       "tiny turns."},
      {"Shoot:",
       "pull the power bar and let go. A longer pull hits harder. On a computer you can also use "
       "the arrow keys and Space."},
      {"Spin:",
       "tap the top of the spin ball to make the cue ball roll on after the hit, the bottom to "
       "bring it back."},
      {"8-ball:",
       "the first ball you pot sets your group, solids (1–7) or stripes (9–15). Pot all of "
       "yours, then the 8-ball to win. Pot the 8 too early and you lose."},
      {"Fouls",
       "give your opponent the cue ball in hand: potting the cue ball, hitting the wrong ball "
       "first, hitting nothing, or no ball touching a cushion after the hit."},
      {"Ball in hand:", "drag the white ball to any free spot (behind the line for the break)."},
  };
  Node screen = box("screen", backBar(s.save.totalWins()), heading("How to play"));
  for (const auto& [lead, body] : CARDS) {
    const std::string leadText(lead);
    // The strong part is given as a length from the start, "Aim:" being 4. The leads are plain
    // ASCII, so the byte count is also the number of characters.
    screen.add(box("card", ui::text(leadText + " " + std::string(body))
                               .strong(leadText.size())
                               .style(Style().wrap(Wrap::Wrap))));
  }
  setScreen(*s.screen, std::move(screen), ScreenStyle::plain, screen_action::Menu{});
}

void Ui::showSettings() {
  State& s = *s_;
  // The screen is rebuilt with the reset button's first caption, so the flag has to go back with
  // it; otherwise a single tap would erase everything.
  s.resetArmed = false;
  const Settings& set = s.save.settings;
  // Builds a whole row as one control: the switch is only drawn, and the tap belongs to the card.
  // The state is given in the hint and as selected as well as by the switch.
  auto row = [](const char* label, const char* arg, bool on) {
    return withAction(box("card row",
                          ui::text(label).style(
                              Style().grow(1).fontSize(16).text(palette::TEXT).wrap(Wrap::None)),
                          toggle(on)),
                      screen_action::Toggle{arg})
        .label(label)
        .hint(std::string(label) + (on ? ": on" : ": off"))
        .selected(on)
        .style(Style().wrap(Wrap::None));
  };
  setScreen(*s.screen,
            box("screen", backBar(s.save.totalWins()), heading("Settings"),
                row("Sound effects", "sound", set.sound), row("Music", "music", set.music),
                row("Long guide line", "guide", set.guide),
                subline("Progress is saved on this device. Gems and looks follow your ludeva key."),
                actionButton("Reset progress", screen_action::Reset{}, "small ghost red")
                    .id("reset")
                    .style(Style().alignSelf(Align::Start)),
                ui::text(std::string("caromi v") + VERSION, "small")),
            ScreenStyle::plain, screen_action::Menu{});
}

// Shows one of two menus over the table, by whether an online match is on. In both, Escape does
// the same as Keep playing.
void Ui::showPause() {
  State& s = *s_;
  if (s.online) {
    // An online game goes on while this shows: it is the match's menu.
    s.leaveArmed = false;
    // Two equal columns of messages. Each button sends its index in ONLINE_MESSAGES, not its
    // words, so both sides of the action depend on that list's order. The tap doesn't rebuild the
    // screen.
    Node says = grid("").style(Style().grid(columns({colFr(), colFr()})).gap(8));
    for (std::size_t i = 0; i < ONLINE_MESSAGES.size(); ++i)
      says.add(actionButton(std::string(ONLINE_MESSAGES[i]), screen_action::Say{int(i)}, "small"));
    setScreen(
        *s.screen,
        box("screen",
            box("", ui::text("Match", "h1 center"),
                actionButton("Keep playing", screen_action::Close{}, "big primary"),
                std::move(says),
                actionButton(s.online->muted ? "Show their messages" : "Mute their messages",
                             screen_action::Mute{}, "small ghost"),
                actionButton("Leave the match", screen_action::Leave{}, "ghost red").id("leave"))
                .style(Style().gap(12).maxWidth(px(360)).width(pct(100)).alignSelf(Align::Center)))
            .style(Style().justify(Justify::Center)),
        ScreenStyle::modal, screen_action::Close{});
    return;
  }
  setScreen(
      *s.screen,
      box("screen",
          box("", ui::text("Paused", "h1 center"),
              actionButton("Keep playing", screen_action::Close{}, "big primary"),
              actionButton("Start over", screen_action::Retry{}),
              actionButton("Main menu", screen_action::Menu{}, "ghost"))
              .style(Style().gap(12).maxWidth(px(360)).width(pct(100)).alignSelf(Align::Center)))
          .style(Style().justify(Justify::Center)),
      ScreenStyle::modal, screen_action::Close{});
}

// Builds the screen after a game: title and reason, figures, then what can be done next. An online
// game takes its own branch with rating and rematch and returns early, so it gets none of the
// sharing, replay or board parts further down.
void Ui::showResults(const GameResult& r) {
  State& s = *s_;
  hideHud();
  const SaveData& sv = s.save;
  // In these modes the number of shots is the score, so it is also shown large.
  const bool solo = r.mode == Mode::practice || r.mode == Mode::daily;
  std::string title, sub;
  // The modes differ in what counts as news: games against someone name the result, solo ones say
  // whether it is a new best.
  switch (r.mode) {
    case Mode::cpu:
      title = r.won ? "You win!" : "You lose";
      sub = levelName(r.level) + " · " + r.reason;
      break;
    case Mode::two:
      title = r.online ? (r.won ? "You win!" : "You lose") : r.winner + " wins!";
      sub = r.reason;
      break;
    case Mode::practice:
      title = r.best ? "New best!" : "Table cleared!";
      sub = "Practice";
      break;
    case Mode::daily:
      title = r.best ? "New best!" : "Table cleared!";
      sub = "Daily challenge · " + str(sv.daily.streak) + " day streak";
      break;
  }
  Style titleStyle =
      Style().fontSize(42).weight(700).alignSelf(Align::Center).textAlign(TextAlign::Center);
  if (r.won) {
    titleStyle.text(palette::GOLD).textShadow({shadow(0, 3, 8, 0, "rgba(0,0,0,0.55)")});
  } else {
    titleStyle.text("#ff9b9b");
  }
  Node col =
      box("").style(Style().gap(12).maxWidth(px(420)).width(pct(100)).alignSelf(Align::Center));
  col.add(ui::text(title).id("title").style(titleStyle));
  col.add(ui::text(sub, "subline center").id("sub").style(Style().textAlign(TextAlign::Center)));
  if (solo) {
    col.add(box("row", ui::text(str(r.shots)).style(Style().fontSize(56).weight(700).lineHeight(1)),
                ui::text(" shots").style(Style().fontSize(20).text(palette::MUTED)))
                .id("score")
                .style(Style().gap(0).align(Align::End).alignSelf(Align::Center)));
  }
  Node figures = grid("").style(Style().grid(columns({colFr(), colFr(), colFr()})).gap(8));
  for (const auto& [label, value] :
       {std::pair{"Shots", r.shots}, std::pair{"Potted", r.pots}, std::pair{"Fouls", r.fouls}}) {
    figures.add(box("", ui::text(label).style(Style().fontSize(13).text(palette::MUTED)),
                    ui::text(str(value)).style(Style().fontSize(24).weight(700)))
                    .label(std::string(label) + ": " + str(value))
                    .style(Style()
                               .radius(16)
                               .pad(10, 12)
                               .gap(2)
                               .align(Align::Center)
                               .background(linear(180, {palette::PANEL, palette::PANEL2}))
                               .border(border(2, palette::LINE))));
  }
  col.add(std::move(figures));
  if (r.online) {
    // Both ratings are rounded before subtracting, so the three numbers shown always agree. From
    // 1499.6 to 1510.4 reads 1500 → 1510 (+10), where rounding the real difference of 10.8 would
    // have said +11.
    const long before = std::lround(r.ratingBefore), after = std::lround(r.ratingAfter);
    const long change = after - before;
    // The sign is written by hand and the amount made positive, since the text uses a true minus
    // sign. No change counts as a gain and reads "+0".
    col.add(ui::text("Rating " + str(before) + " → " + str(after) + " (" +
                         (change >= 0 ? "+" : "−") + str(std::labs(change)) + ")",
                     "center")
                .id("rating")
                .style(Style().weight(700).text(change >= 0 ? palette::GOLD : palette::MUTED)));
    col.add(ui::text("+" + str(r.points) + " season points", "small center").id("points"));
    if (r.rematch) col.add(actionButton("Rematch", screen_action::OnlineAgain{}, "big primary"));
    // With no rematch on offer, Menu takes the primary look, so one button always stands out.
    col.add(actionButton("Menu", screen_action::Menu{}, r.rematch ? "" : "big primary"));
    setScreen(*s.screen, box("screen", std::move(col)).style(Style().justify(Justify::Center)),
              ScreenStyle::modalPop);
    return;
  }
  if (!r.newCloth.empty()) {
    col.add(ui::text("New table open: " + r.newCloth, "center")
                .style(Style().weight(700).text(palette::GOLD)));
  }
  // Daily is tested first, so it says "Try again" whatever the result; a lost or drawn-out game in
  // the other modes falls to "Rematch".
  col.add(actionButton(r.mode == Mode::daily ? "Try again"
                       : r.won               ? "Play again"
                                             : "Rematch",
                       screen_action::Retry{}, "big primary"));
  if (r.mode == Mode::daily) col.add(box("").id(RESULTS_BOARD_SLOT));
  col.add(box("").id(RESULTS_SHARE_SLOT));
  // The column count has to match the buttons added below. Menu is always there, a computer game
  // adds Levels, and a watchable game on s.desk adds Watch again: 3 columns at most, 1 at least.
  Node row = grid("").style(Style().gap(8).grid(columns(std::vector<Track>(
      (r.mode == Mode::cpu ? 2 : 1) + (r.watchable && s.desk ? 1 : 0), colFr()))));
  if (r.watchable && s.desk) row.add(actionButton("Watch again", screen_action::Watch{}));
  if (r.mode == Mode::cpu) row.add(actionButton("Levels", screen_action::Levels{}));
  row.add(actionButton("Menu", screen_action::Menu{}));
  col.add(std::move(row));
  col.add(box("").id(RESULTS_GAMES_SLOT));

  setScreen(*s.screen, box("screen", std::move(col)).style(Style().justify(Justify::Center)),
            ScreenStyle::modalPop);
  // Stays empty for practice, two players and a lost computer game; it is passed on even so, and
  // the games slot is filled by the same call.
  std::string share;
  if (r.mode == Mode::daily) {
    share = "I cleared today's caromi table in " + str(r.shots) + " shots. Can you beat me?";
  } else if (r.mode == Mode::cpu && r.won) {
    share = "I beat the " + levelName(r.level) + " computer at caromi 8-Ball Pool. Your turn!";
  }
  // The slots are in the stack only since setScreen, so both fills wait until here. The daily
  // board also needs the run's document; without one its box stays empty.
  s.shared.fillResults(s.stack, RESULTS_SHARE_SLOT, RESULTS_GAMES_SLOT, share);
  if (r.mode == Mode::daily && !r.runDocument.empty())
    s.shared.fillDailyBoard(s.stack, RESULTS_BOARD_SLOT, r.runDocument, s.desk);
}

// The game only supplies the frame and the way back; the shared layer puts the online content into
// the slot once the screen is set.
void Ui::showOnline() {
  State& s = *s_;
  setScreen(*s.screen,
            box("screen", backBar(s.save.totalWins()), heading("Play online"),
                subline("Eight-ball against people, on the two-player rules. Wins count for "
                        "your rating."),
                box("").id(ONLINE_SLOT)),
            ScreenStyle::plain, screen_action::Menu{});
  s.shared.fillOnline(s.stack, ONLINE_SLOT);
}

// Takes the action as a value and lets screenActionText spell it, so a button can't carry a name
// that parseScreenAction doesn't know.
Node actionButton(std::string caption, const ScreenAction& a, std::string_view classes) {
  ActionText t = screenActionText(a);
  return button(std::move(caption), std::move(t.name), std::move(t.arg), classes);
}

// Gives any node an action, for tiles, cards and links that aren't buttons. Takes the node by
// value and returns it, so callers go on chaining from the result.
Node withAction(Node node, const ScreenAction& a) {
  ActionText t = screenActionText(a);
  return std::move(node).action(std::move(t.name), std::move(t.arg));
}

}  // namespace caromi
