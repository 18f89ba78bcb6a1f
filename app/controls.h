// The person's shot controls: aiming and ball in hand on the table, the
// nudge buttons, the spin ball, the power bar, the keyboard and a game
// controller.
//
// A game controller at the table (what the interface leaves over, see
// ui::Stack::gamepad): the left stick points the cue where it points on the
// screen, the right stick turns the aim slowly, a trigger pulls the power bar
// (the deepest pull is the shot's power; letting the trigger go strikes), or A
// held pulls it over PAD_PULL_FULL_MS and letting A go strikes; X steps
// through the spins, the d-pad turns the aim by the arrow keys' step, and
// while the cue ball is in hand the d-pad moves it instead.
#pragma once

#include <cstdint>
#include <optional>

#include "app/controller.h"
#include "app/ui.h"
#include "platform/input.h"
#include "platform/loop.h"

namespace caromi {

inline constexpr double NUDGE_STEP_DEG = 0.15;
inline constexpr double NUDGE_REPEAT_MS = 70;
inline constexpr double KEY_NUDGE_DEG = 0.8;

inline constexpr double PAD_AIM_REACH = 0.5;      // the left stick aims once pushed this far
inline constexpr double PAD_FINE_DEAD = 0.15;     // the right stick's rest
inline constexpr double PAD_FINE_DEG_PER_S = 6;   // the right stick pushed all the way
inline constexpr double PAD_PULL_FULL_MS = 1200;  // A held this long pulls to full power
inline constexpr double PAD_TRIGGER_REST = 0.05;  // a trigger below this is let go
inline constexpr double PAD_HAND_STEP_PX = 6;     // a d-pad press moves the ball in hand
inline constexpr double PAD_FRAME_MAX_S = 0.1;    // a stalled frame turns the aim no further
// X steps through the spin ball's settings in this order.
inline constexpr double PAD_SPINS[] = {0, 0.5, 1, -0.5, -1};

class Controls {
 public:
  explicit Controls(Controller& controller) : c_(controller) {}
  ~Controls() { nudgeTimer_.cancel(); }
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;

  // Hooks for the screens controller's controls.
  ControlsHooks hooks();

  // A pointer event that the interface layers did not take, or one this
  // board captured earlier. Returns true while the board holds the pointer.
  void boardPointer(const platform::PointerEvent& e);
  bool boardHolds(std::int64_t id) const { return mode_ != Drag::none && pointer_ == id; }
  // Returns true when the key was used.
  bool key(const platform::KeyEvent& e);
  // A game controller's button or axis; true when it was used.
  bool gamepad(const platform::GamepadEvent& e);
  // Each display frame: the right stick's turn and A's pull.
  void padFrame(double nowMs);
  // The controller went: a pull ends without a shot, the sticks are at rest.
  void padGone();

  void aimAt(double x, double y);
  void setPower(double p);
  void setSpin(double s);
  void nudge(double degrees);

  void powerDown(double x, double y, ControlBox box);
  void powerMove(double x, double y, ControlBox box);
  void powerUp();
  void powerCancel();
  void spinClick(double x, double y, ControlBox box);
  void nudgeDown(int direction);
  void nudgeUp();

  enum class Drag { none, aim, hand };
  Drag drag() const { return mode_; }
  bool pulling() const { return powerStart_.has_value(); }
  // A pull by a trigger or by A held is under way.
  bool padPulling() const { return pad_.trigger || pad_.held; }
  double keyboardPower() const { return keyboardPower_; }

 private:
  Controller& c_;
  Drag mode_ = Drag::none;
  std::int64_t pointer_ = 0;
  struct Point {
    double x, y;
  };
  std::optional<Point> powerStart_;
  double keyboardPower_ = 0;
  platform::Handle nudgeTimer_;
  int nudgeCount_ = 0;

  struct Pad {
    double lx = 0, ly = 0, rx = 0, lt = 0, rt = 0;
    bool trigger = false;  // a trigger pull under way
    double peak = 0;       // its deepest pull
    bool held = false;     // A held to pull
    double heldSince = 0;
    double lastFrame = -1;
    bool aimMoved = false;  // the left stick moved since the last frame
  };
  Pad pad_;
  void padAim();
  void padTrigger();
  void padHoldStart();
  void padHoldEnd();
  double heldPower() const;
  void padEndPull();
  void padStep(double dx, double dy);
};

// The spin a click at height y of the spin ball's box sets: -1, -0.5, 0, 0.5 or 1.
double spinFromClick(double y, const ControlBox& box);

}  // namespace caromi
