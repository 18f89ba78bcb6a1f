// The person's shot controls: aiming and ball in hand on the table, the
// nudge buttons, the spin ball, the power bar and the keyboard.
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
};

// The spin a click at height y of the spin ball's box sets: -1, -0.5, 0, 0.5 or 1.
double spinFromClick(double y, const ControlBox& box);

}  // namespace caromi
