// Shared between the screens (ui.cpp) and the HUD, controls, toasts and
// splash (ui_hud.cpp): the screens controller's state and small painters.
#pragma once

#include <deque>
#include <string>

#include "app/save_data.h"
#include "app/ui.h"
#include "ui/build.h"
#include "ui/stack.h"

namespace caromi {

struct Ui::State {
  ui::Stack& stack;
  SaveData& save;
  UiActions act;
  SharedLayer& shared;
  ControlsHooks hooks;

  ui::Layer* board = nullptr;
  ui::Layer* hud = nullptr;
  ui::Layer* controls = nullptr;
  ui::Layer* toasts = nullptr;
  ui::Layer* screen = nullptr;
  ui::Layer* splash = nullptr;
  ui::Layer* viewer = nullptr;
  ReplayDesk* desk = nullptr;
  std::string viewerSig;

  bool resetArmed = false;
  bool leaveArmed = false;
  std::optional<OnlineHud> online;
  std::string lastHud;
  int hudBuilds = 0;
  bool portrait = false;

  // HUD pieces, rebuilt in place.
  ui::Element* cards[2] = {nullptr, nullptr};
  ui::Element* status = nullptr;

  // Controls.
  ui::Element* controlsBox = nullptr;
  ui::Element* spinBall = nullptr;
  ui::Element* spinDot = nullptr;
  ui::Element* nudgePair = nullptr;
  ui::Element* powerBar = nullptr;
  ui::Element* powerFill = nullptr;
  ui::Element* powerLabel = nullptr;
  double power = 0;
  bool pulling = false;
  double spin = 0;
  bool off = false;

  // Toasts, oldest first.
  struct Toast {
    ui::ElementPtr el;
    double added = 0;
  };
  ui::Element* toastColumn = nullptr;
  std::deque<Toast> toastList;

  State(ui::Stack& st, SaveData& sv, UiActions a, SharedLayer& sh)
      : stack(st), save(sv), act(std::move(a)), shared(sh) {}

  void buildHud();
  void buildControls();
  void arrangeControls();
  void paintPower();
  void paintSpin();
  void buildToasts();
  void buildSplash();
};

// Room under the toasts: the window's edge, or the replay viewer's bar.
inline constexpr double TOASTS_BOTTOM = 24;
inline constexpr double TOASTS_ABOVE_VIEWER = 150;

// A button, and any node, carrying the game's action `a`.
ui::Node actionButton(std::string caption, const ScreenAction& a, std::string_view classes = "");
ui::Node withAction(ui::Node node, const ScreenAction& a);

// Mini balls (HUD): a 15 px disc of ball n centred at (cx, cy).
void paintMiniBall(canvas::Canvas& ctx, double cx, double cy, double r, int n, double alpha = 1);

// The trophy of the win pill, filling w x h.
void paintTrophy(canvas::Canvas& ctx, double w, double h);

// "1,204": digits grouped the way the user's locale writes them.
std::string groupDigits(long long n);

}  // namespace caromi
