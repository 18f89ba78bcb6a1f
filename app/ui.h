// The screens controller: the layers around the board (HUD, controls,
// toasts, screens, splash), the screens themselves, and the controls' looks.
// It turns clicks into the match controller's actions and redraws the HUD
// when asked. One instance for the program.
//
// The constructor adds its layers to the stack: "board" (0), "hud" (5),
// "controls" (6), "toasts" (8), "screen" (10) and "splash" (50). The stack's
// clock (ui::Stack::advance) is the caller's; `tick` takes the same time.
// Actions of the screens and the HUD carry the scope "game"; they are the
// game's own (ScreenAction, app/screen_action.h).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/meta_host.h"
#include "app/replays.h"
#include "app/screen_action.h"
#include "core/game.h"

namespace ui {
class Element;
class Stack;
struct Action;
}  // namespace ui

namespace caromi {

struct SaveData;

// What a finished game hands to the results screen.
struct GameResult {
  Mode mode = Mode::cpu;
  bool won = false;
  std::string winner{};  // winning player's name, or empty
  std::string reason{};  // the game's end reason
  int shots = 0;
  int pots = 0;
  bool best = false;  // a previous record was beaten
  int level = 0;
  std::string newCloth{};  // name of a theme opened by this game, or empty
  int fouls = 0;
  bool watchable = false;     // kept as a replay: "Watch again" plays it
  std::string runDocument{};  // a daily challenge's replay document, for its board
  // An online game: this seat's rating before and after it and the season
  // points it earned.
  bool online = false;
  double ratingBefore = 0, ratingAfter = 0;
  int points = 0;
  bool rematch = true;  // offered unless someone left the match
};

// What the HUD adds for an online game: each seat's rating, the seat at
// this table and the shooter's clock.
struct OnlineHud {
  std::array<double, 2> ratings{};
  int seat = 0;
  int clockSeconds = -1;  // the shooter's seconds left, -1 while none runs
  bool muted = false;     // the opponent's messages are not shown
};

// What the replay viewer's bar shows.
struct ViewerShown {
  std::string title;
  std::size_t at = 0, count = 0;  // shots finished, of all
  bool playing = false;
  double speed = 1;
  std::optional<double> encoding;  // the share of a video written, while one is
};

// What the replay screens ask of the game.
class ReplayDesk : public ReplayOpener {
 public:
  virtual ~ReplayDesk() = default;
  // The kept replays, newest first.
  virtual std::vector<ShelvedReplay> replays() = 0;
  // Opens the viewer on a kept replay; an empty id: the game just finished.
  virtual void watch(const std::string& id) = 0;
  virtual void star(const std::string& id, bool starred) = 0;
  virtual void command(ReplayCommand command) = 0;
  // The timeline: the board after this share of the shots.
  virtual void seek(double fraction) = 0;
  // A replay document from elsewhere (the daily board): checked as a dropped
  // file is, then watched, or refused with a toast.
  void openReplay(std::string_view document) override = 0;
};

// The match controller's hooks for the screens.
struct UiActions {
  std::function<void(int level)> cpu;
  std::function<void()> two;
  std::function<void()> practice;
  std::function<void()> daily;
  std::function<void()> resume;
  std::function<void()> persist;
  std::function<void()> menu;
  std::function<void()> retry;
  std::function<void()> setTheme;
  std::function<void(bool)> pause;
  // Sound for clicks: unlock the engine and play the `ui` effect.
  std::function<void()> clickSound;
  // Opens an address in the system browser (the brand line of the menu).
  std::function<void(const std::string& url)> open;
  // Today's local date as YYYY-MM-DD; the system clock's when not given.
  std::function<std::string()> today;
  // An online match: a quick message by index, the opponent's messages off
  // or on, leaving (a forfeit) and a rematch offer after the game.
  std::function<void(int message)> say;
  std::function<void()> mute;
  std::function<void()> leave;
  std::function<void()> onlineAgain;
};

// Element ids of the places the shared layer fills.
inline constexpr const char* MENU_BAR_SLOT = "menu-bar";
inline constexpr const char* RESULTS_SHARE_SLOT = "results-share";  // the share button
inline constexpr const char* RESULTS_GAMES_SLOT = "results-games";  // the other-games row
inline constexpr const char* RESULTS_BOARD_SLOT = "results-board";  // the daily board
inline constexpr const char* ONLINE_SLOT = "online-play";           // the Play online screen

// What the online screens and the HUD say.
inline constexpr const char* LEAVE_CONFIRM = "Tap again to leave: you lose this game";
inline constexpr const char* CLOCK_ID = "shot-clock";

// The controls' behaviour lives with the input handlers; the screens
// controller only builds and paints them and forwards their pointer input.
// Positions are window positions in logical pixels; `box` is the control's
// on-screen box at the time of the event.
struct ControlBox {
  double x = 0, y = 0, w = 0, h = 0;
};

struct ControlsHooks {
  std::function<void(double x, double y, ControlBox box)> powerDown;
  std::function<void(double x, double y, ControlBox box)> powerMove;
  std::function<void()> powerUp;
  std::function<void()> powerCancel;
  std::function<void(double x, double y, ControlBox box)> spinClick;
  std::function<void(int direction)> nudgeDown;  // -1 left, +1 right
  std::function<void()> nudgeUp;                 // release, leave or cancel
};

class Ui {
 public:
  // The shared layer fills its places in the main menu and the results
  // screens (MENU_BAR_SLOT, RESULTS_SHARE_SLOT, RESULTS_GAMES_SLOT).
  Ui(ui::Stack& stack, SaveData& save, UiActions act, SharedLayer& shared = noSharedLayer());
  ~Ui();

  // Screen layer.
  bool open() const;  // a screen is showing
  void close();
  void showMenu(const std::string& continueCaption);
  void showLevels();
  void showThemes();
  void showHow();
  void showSettings();
  void showPause();
  void showResults(const GameResult& result);
  // Play online: the online part fills the screen's slot (ONLINE_SLOT).
  void showOnline();

  // Replays (ui_replays.cpp): the list from the menu, the viewer's bar on
  // its own layer ("replay", 7) and the note after an export.
  void setReplayDesk(ReplayDesk* desk);
  void showReplays();
  void showViewer(const ViewerShown& shown);  // shows or updates the bar
  void hideViewer();
  bool viewerShown() const;
  void showExported(const std::string& path, bool canOpenFolder);

  // HUD and controls.
  void showHud(const Game& game);
  void hideHud();
  void updateHud(const Game& game, const std::string& status);
  // An online game's ratings and clock on the HUD (none: a game at this
  // device); the pause button then opens the match's menu.
  void setOnlineHud(std::optional<OnlineHud> hud);
  void showControls(bool shown);
  void setControlsOff(bool off);  // dimmed to 35 % and ignoring the pointer
  // Call after every resize of the stack, even when the orientation stays:
  // the power bar's length follows the window's height.
  void setPortrait(bool portrait);
  void setPowerShown(double power, bool pulling);  // fill, label, hot mark
  void setSpinShown(double spin);                  // dot offset and set mark
  void setControlsHooks(ControlsHooks hooks);

  void toast(const std::string& text);
  int toastCount() const;

  // Splash: visible at start; fade() starts the 0.45 s fade, remove() drops it.
  void fadeSplash();
  void removeSplash();

  // Drops toasts whose time is up at `nowMs` (the stack's clock).
  void tick(double nowMs);

  // The last HUD signature (for tests: equal while nothing changed).
  const std::string& hudSignature() const;
  int hudBuilds() const;  // how many times the cards were rebuilt

 private:
  struct State;

  // A click on a screen or the HUD, by the action's name.
  void handleAction(const ui::Action& a);
  void perform(const ScreenAction& action, ui::Element* source);
  void closeThen(const std::function<void()>& hook);
  void startCpu(int level);
  void chooseTheme(const std::string& id);
  void toggleSetting(const std::string& name);
  // The first press arms the reset (the button says so), the second erases
  // the record.
  void resetRecord(ui::Element* source);
  // The replay screens' and viewer's actions.
  void watch(const std::string& id);
  void star(const std::string& id, bool on);
  void viewerCommand(ReplayCommand command);

  std::unique_ptr<State> s_;
};

}  // namespace caromi
