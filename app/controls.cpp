#include "app/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/sound.h"

namespace caromi {

double spinFromClick(double y, const ControlBox& box) {
  if (box.h <= 0) return 0;
  const double n = -((y - box.y) / box.h - 0.5) * 2;
  if (std::fabs(n) < 0.25) return 0;
  return std::floor(std::clamp(n, -1.0, 1.0) * 2 + 0.5) / 2;
}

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
  if (std::hypot(x - cue.x, y - cue.y) > 19.2) c_.view().aim = std::atan2(y - cue.y, x - cue.x);
}

void Controls::setPower(double p) {
  c_.view().power = p;
  if (c_.screens()) c_.screens()->setPowerShown(p, pulling());
}

void Controls::setSpin(double s) {
  c_.view().spin = s;
  if (c_.screens()) c_.screens()->setSpinShown(s);
}

void Controls::nudge(double degrees) {
  if (c_.human()) c_.view().aim += degrees * std::numbers::pi / 180;
}

void Controls::boardPointer(const platform::PointerEvent& e) {
  using platform::PointerPhase;
  Game* g = c_.game();
  switch (e.phase) {
    case PointerPhase::Down: {
      c_.sound().unlock();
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
    case PointerPhase::Cancel: {
      if (mode_ == Drag::none || e.id != pointer_) return;
      const Drag was = mode_;
      mode_ = Drag::none;
      if (was == Drag::hand) {
        c_.view().handDrag = false;
        c_.sound().play("place");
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

void Controls::powerMove(double x, double y, ControlBox box) {
  if (!powerStart_) return;
  const double pull = c_.portrait() ? std::fabs(x - powerStart_->x) : std::fabs(y - powerStart_->y);
  const double full = 0.9 * std::max(box.w, box.h);
  setPower(full > 0 ? std::min(1.0, pull / full) : 0);
}

void Controls::powerUp() {
  if (!powerStart_) return;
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
    const double size = e.shift ? 0.1 : 0.8;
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

}  // namespace caromi
