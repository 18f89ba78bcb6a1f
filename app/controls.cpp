/*
 * Turns pointer, on-screen button, keyboard and game controller input into the view's aim, power
 * and spin, and strikes through the controller's fire. The view holds the three values, so every
 * device edits the same shot and one can finish what another began. Gestures that last (a board
 * drag, a power pull, a held A or trigger) keep their own state between events and check human()
 * again before striking, since the turn may pass meanwhile. Game controller events mostly record
 * state that padFrame applies once a frame.
 */
#include "app/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sound.h"

namespace caromi {

// Maps the box's top to 1 and its bottom to -1, then rounds to the nearest half. With a box at y 0
// of height 100, a click at 30 gives n = 0.4, and floor(0.8 + 0.5) / 2 = 0.5. Clicks beyond the
// box count as its edge.
double spinFromClick(double y, const ControlBox& box) {
  if (box.h <= 0) return 0;
  const double n = -((y - box.y) / box.h - 0.5) * 2;
  if (std::fabs(n) < 0.25) return 0;
  return std::floor(std::clamp(n, -1.0, 1.0) * 2 + 0.5) / 2;
}

// The hooks capture this, so they must not be called after the Controls object is gone.
ControlsHooks Controls::hooks() {
  ControlsHooks h;
  h.powerDown = [this](double x, double y, ControlBox box) { powerDown(x, y, box); };
  h.powerMove = [this](double x, double y, ControlBox box) { powerMove(x, y, box); };
  h.powerUp = [this] { powerUp(); };
  h.powerCancel = [this] { powerCancel(); };
  h.spinClick = [this](double x, double y, ControlBox box) { spinClick(x, y, box); };
  h.nudgeDown = [this](int direction) { nudgeDown(direction); };
  h.nudgeUp = [this] { nudgeUp(); };
  return h;
}

void Controls::aimAt(double x, double y) {
  const Game* g = c_.game();
  if (!g) return;
  const Ball& cue = g->cue();
  // Close to the cue ball a tiny movement would swing the angle wildly, so within 19.2 table units
  // the previous aim stays.
  if (std::hypot(x - cue.x, y - cue.y) > 19.2) c_.view().aim = std::atan2(y - cue.y, x - cue.x);
}

void Controls::setPower(double p) {
  c_.view().power = p;
  if (c_.screens()) c_.screens()->setPowerShown(p, pulling() || padPulling());
}

void Controls::setSpin(double s) {
  c_.view().spin = s;
  if (c_.screens()) c_.screens()->setSpinShown(s);
}

// The turn is checked here rather than by callers, so a repeating nudge timer has no effect once
// the person may not play.
void Controls::nudge(double degrees) {
  if (c_.human()) c_.view().aim += degrees * std::numbers::pi / 180;
}

void Controls::boardPointer(const platform::PointerEvent& e) {
  using platform::PointerPhase;
  Game* g = c_.game();
  switch (e.phase) {
    case PointerPhase::Down: {
      c_.sound().unlock();
      // A second finger is ignored while one drag is under way; pointer_ keeps naming the first.
      if (!c_.human() || mode_ != Drag::none) return;
      const Vec2 t = c_.view().toTable(e.x, e.y);
      pointer_ = e.id;
      const Ball& cue = g->cue();
      if (g->hand && std::hypot(t.x - cue.x, t.y - cue.y) < 72) {
        mode_ = Drag::hand;
        c_.view().handDrag = true;
        c_.sound().play("pick");
      } else {
        mode_ = Drag::aim;
        aimAt(t.x, t.y);
      }
      return;
    }
    case PointerPhase::Move: {
      if (mode_ == Drag::none || !g || e.id != pointer_) return;
      const Vec2 t = c_.view().toTable(e.x, e.y);
      if (mode_ == Drag::hand) {
        g->place(t.x, t.y);
      } else {
        aimAt(t.x, t.y);
      }
      return;
    }
    case PointerPhase::Up:
    // A cancelled drag ends like a released one: the ball or the aim stays where the last move
    // left it.
    case PointerPhase::Cancel: {
      if (mode_ == Drag::none || e.id != pointer_) return;
      const Drag was = mode_;
      mode_ = Drag::none;
      if (was == Drag::hand) {
        c_.view().handDrag = false;
        c_.sound().play("place");
        // Runs after the last placement, so that the aim starts from the ball's final spot and the
        // stored match includes both.
        c_.autoAim();
        c_.storeRun();
      }
      return;
    }
  }
}

void Controls::powerDown(double x, double y, ControlBox) {
  c_.sound().unlock();
  if (!c_.human()) return;
  powerStart_ = Point{x, y};
  if (c_.screens()) c_.screens()->setPowerShown(c_.view().power, true);
}

// Travel in either direction counts, along x in portrait and y otherwise. Full power takes 0.9 of
// the box's longer side: for a 40 by 300 box that is 270, so a pull of 135 gives 0.5.
void Controls::powerMove(double x, double y, ControlBox box) {
  if (!powerStart_) return;
  const double pull = c_.portrait() ? std::fabs(x - powerStart_->x) : std::fabs(y - powerStart_->y);
  const double full = 0.9 * std::max(box.w, box.h);
  setPower(full > 0 ? std::min(1.0, pull / full) : 0);
}

void Controls::powerUp() {
  if (!powerStart_) return;
  // Reset before setPower, which reports pulling() to the screens; the power must be read before
  // it is cleared.
  powerStart_.reset();
  const double p = c_.view().power;
  setPower(0);
  if (p > 0.03 && c_.human()) c_.fire(c_.view().aim, p, c_.view().spin);
}

void Controls::powerCancel() {
  powerStart_.reset();
  setPower(0);
}

void Controls::spinClick(double, double y, ControlBox box) {
  setSpin(spinFromClick(y, box));
  c_.sound().play("ui");
}

void Controls::nudgeDown(int direction) {
  const double step = (direction < 0 ? -1 : 1) * NUDGE_STEP_DEG;
  nudge(step);
  nudgeCount_ = 0;
  nudgeTimer_.cancel();
  // The first 12 repeats turn 0.15 degrees each, later ones 0.6, so holding for over 840 ms speeds
  // up the turn. nudgeCount_ restarts with each press.
  nudgeTimer_ = c_.loop().every(NUDGE_REPEAT_MS, [this, step] {
    ++nudgeCount_;
    nudge(nudgeCount_ <= 12 ? step : step * 4);
  });
}

void Controls::nudgeUp() {
  nudgeTimer_.cancel();
}

bool Controls::key(const platform::KeyEvent& e) {
  if (!e.down || !c_.human()) return false;
  View& v = c_.view();
  if (e.key == "ArrowLeft" || e.key == "ArrowRight") {
    const double size = e.shift ? 0.1 : KEY_NUDGE_DEG;
    nudge(e.key == "ArrowLeft" ? -size : size);
    return true;
  }
  if (e.key == "ArrowUp" || e.key == "ArrowDown") {
    const double p = std::clamp(v.power + (e.key == "ArrowUp" ? 0.05 : -0.05), 0.0, 1.0);
    setPower(p);
    keyboardPower_ = p;
    return true;
  }
  if (e.key == " " || e.key == "Enter") {
    // Power set with the arrow keys takes precedence over the view's; zero means none was set.
    const double p = keyboardPower_ != 0 ? keyboardPower_ : v.power;
    if (p > 0.03) {
      setPower(0);
      keyboardPower_ = 0;
      c_.fire(v.aim, p, v.spin);
    } else if (c_.screens()) {
      c_.screens()->toast("Press \u2191 to set the power first.");
    }
    return true;
  }
  return false;
}

// ---- game controller ----

bool Controls::gamepad(const platform::GamepadEvent& e) {
  using platform::PadAxis;
  using platform::PadButton;
  using Type = platform::GamepadEvent::Type;
  if (e.type == Type::Axis) {
    switch (e.axis) {
      case PadAxis::LeftX:
      case PadAxis::LeftY:
        (e.axis == PadAxis::LeftX ? pad_.lx : pad_.ly) = e.value;
        pad_.aimMoved = true;  // taken at the next frame, with both axes
        return true;
      case PadAxis::RightX:
        pad_.rx = e.value;
        return true;
      case PadAxis::RightY:
        return false;
      case PadAxis::LeftTrigger:
      case PadAxis::RightTrigger:
        (e.axis == PadAxis::LeftTrigger ? pad_.lt : pad_.rt) = e.value;
        padTrigger();
        return true;
    }
    return false;
  }
  if (e.type != Type::Button) return false;
  // Handled ahead of the human() check so that letting A go always reaches padHoldEnd, even after
  // the turn has passed.
  if (e.button == PadButton::A) {
    if (e.down) {
      padHoldStart();
    } else {
      padHoldEnd();
    }
    return true;
  }
  if (!e.down || !c_.human()) return false;
  switch (e.button) {
    case PadButton::X: {
      // Exact comparison works because the spins are multiples of one half, which doubles hold
      // exactly. A spin not in the list, or the last one, leads back to the first.
      const auto at = std::find(std::begin(PAD_SPINS), std::end(PAD_SPINS), c_.view().spin);
      const auto next = at == std::end(PAD_SPINS) || at + 1 == std::end(PAD_SPINS)
                            ? std::begin(PAD_SPINS)
                            : at + 1;
      setSpin(*next);
      c_.sound().play("ui");
      return true;
    }
    case PadButton::DpadLeft:
    case PadButton::DpadRight: {
      const int dir = e.button == PadButton::DpadLeft ? -1 : 1;
      if (c_.game()->hand) {
        padStep(dir, 0);
      } else {
        nudge(dir * KEY_NUDGE_DEG);
      }
      return true;
    }
    case PadButton::DpadUp:
    case PadButton::DpadDown:
      if (!c_.game()->hand) return false;
      padStep(0, e.button == PadButton::DpadUp ? -1 : 1);
      return true;
    default:
      return false;
  }
}

// The cue points from the cue ball the way the stick points on the screen.
// Taken once a frame: each axis comes as an event of its own, and a stick let
// go springs back through directions nobody chose.
void Controls::padAim() {
  if (!c_.human() || mode_ != Drag::none) return;
  if (std::hypot(pad_.lx, pad_.ly) < PAD_AIM_REACH) return;
  const Ball& cue = c_.game()->cue();
  constexpr double REACH_PX = 100;
  const Vec2 s = c_.view().toScreen(cue.x, cue.y);
  // The offset is made in screen pixels and converted back, so the direction holds however the
  // table is laid out.
  const Vec2 t = c_.view().toTable(s.x + pad_.lx * REACH_PX, s.y + pad_.ly * REACH_PX);
  aimAt(t.x, t.y);
}

// A trigger springs back when let go, passing through weaker pulls: the
// shot takes the deepest pull since the trigger left its rest.
void Controls::padTrigger() {
  const double pull = std::max(pad_.lt, pad_.rt);
  if (!pad_.trigger) {
    if (pull <= PAD_TRIGGER_REST || pad_.held || !c_.human()) return;
    pad_.trigger = true;
    pad_.peak = 0;
  }
  if (pull > PAD_TRIGGER_REST) {
    pad_.peak = std::max(pad_.peak, pull);
    setPower(pad_.peak);
    return;
  }
  const double p = pad_.peak;
  padEndPull();
  if (p > 0.03 && c_.human()) c_.fire(c_.view().aim, p, c_.view().spin);
}

void Controls::padHoldStart() {
  c_.sound().unlock();
  if (!c_.human() || pad_.trigger || pad_.held) return;
  pad_.held = true;
  pad_.heldSince = c_.loop().now();
  setPower(0);
}

double Controls::heldPower() const {
  return std::clamp((c_.loop().now() - pad_.heldSince) / PAD_PULL_FULL_MS, 0.0, 1.0);
}

void Controls::padHoldEnd() {
  // padFrame may already have ended the pull, in which case this release does nothing.
  if (!pad_.held) return;
  const double p = heldPower();
  padEndPull();
  if (p > 0.03 && c_.human()) c_.fire(c_.view().aim, p, c_.view().spin);
}

void Controls::padEndPull() {
  pad_.trigger = pad_.held = false;
  pad_.peak = 0;
  setPower(0);
}

void Controls::padFrame(double nowMs) {
  const double dt =
      pad_.lastFrame < 0 ? 0 : std::clamp((nowMs - pad_.lastFrame) / 1000, 0.0, PAD_FRAME_MAX_S);
  // Updated even when the person may not play, so the first frame of their turn does not count the
  // whole wait.
  pad_.lastFrame = nowMs;
  if (!c_.human()) {
    // Paused, or the turn went: a pull under way ends without a shot.
    if (padPulling()) padEndPull();
    return;
  }
  if (pad_.aimMoved) padAim();
  // Not reached while the person may not play, so a stick movement made then is still applied on
  // their next frame.
  pad_.aimMoved = false;
  if (pad_.held) setPower(heldPower());
  const double reach = std::fabs(pad_.rx);
  if (reach > PAD_FINE_DEAD) {
    // Rescaled so that turning starts from zero at the edge of the rest zone: 0.575 gives a share
    // of 0.5, or 3 degrees per second.
    const double share = (reach - PAD_FINE_DEAD) / (1 - PAD_FINE_DEAD);
    nudge((pad_.rx < 0 ? -1 : 1) * share * PAD_FINE_DEG_PER_S * dt);
  }
}

void Controls::padGone() {
  if (padPulling()) padEndPull();
  // The frame time is kept because frames go on without the device.
  pad_ = {.lastFrame = pad_.lastFrame};
}

// Moves the ball in hand a step across the screen (refused spots leave it).
void Controls::padStep(double dx, double dy) {
  Game* g = c_.game();
  const Ball& cue = g->cue();
  const Vec2 s = c_.view().toScreen(cue.x, cue.y);
  const Vec2 t = c_.view().toTable(s.x + dx * PAD_HAND_STEP_PX, s.y + dy * PAD_HAND_STEP_PX);
  g->place(t.x, t.y);
  c_.autoAim();
  c_.storeRun();
}

}  // namespace caromi
