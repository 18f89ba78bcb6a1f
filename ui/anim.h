// Timing for transitions and animations: easing curves, a value moving
// between two ends, and keyframed poses that play once or repeat.
#pragma once

#include <array>

namespace ui {

// A CSS cubic-bezier curve from (0, 0) to (1, 1).
struct Easing {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  double operator()(double t) const;
  bool operator==(const Easing&) const = default;

  static Easing linear() { return {0, 0, 1, 1}; }
  static Easing ease() { return {0.25, 0.1, 0.25, 1}; }
  static Easing easeIn() { return {0.42, 0, 1, 1}; }
  static Easing easeOut() { return {0, 0, 0.58, 1}; }
  static Easing easeInOut() { return {0.42, 0, 0.58, 1}; }
  // Runs past the end and settles back: drops and pop-ins.
  static Easing overshoot() { return {0.34, 1.56, 0.64, 1}; }
};

// N numbers moving from `from` to `to` over `ms`, starting at `start`.
template <int N>
struct Tween {
  std::array<double, N> from{}, to{};
  double start = 0, ms = 0;
  Easing easing;

  bool running(double now) const { return ms > 0 && now < start + ms; }
  std::array<double, N> at(double now) const {
    if (!running(now)) return to;
    const double t = now <= start ? 0 : (now - start) / ms;
    const double k = easing(t);
    std::array<double, N> out;
    for (int i = 0; i < N; ++i)
      out[i] = from[i] + (to[i] - from[i]) * k;
    return out;
  }
  // Heads for `target` from wherever it is now; jumps when ms is 0.
  void retarget(const std::array<double, N>& target, double now, double durationMs, Easing e) {
    if (target == to && (running(now) || durationMs <= 0)) return;
    from = at(now);
    to = target;
    start = now;
    ms = from == to ? 0 : durationMs;
    easing = e;
  }
  void jump(const std::array<double, N>& target) {
    from = to = target;
    ms = 0;
  }
};

// What an animation moves: opacity, offset, scale and turn (degrees).
struct Pose {
  double opacity = 1, x = 0, y = 0, scale = 1, rotate = 0;
  bool operator==(const Pose&) const = default;
};
Pose mix(const Pose& a, const Pose& b, double k);

struct Animation {
  Pose from, to;
  double ms = 300;
  double delayMs = 0;   // after the start, holding `from` meanwhile when `holdBefore`
  double repeatMs = 0;  // 0: once, holding `to` afterwards; else the cycle length
  Easing easing = Easing::ease();
  bool holdBefore = false;
  double start = 0;  // set when given to an element
};

// The pose at `now`, and whether the animation still moves after it. Under
// reduced motion a one-shot animation is at its end at once and a repeating
// one rests at its start.
struct Sample {
  Pose pose;
  bool active = false;   // applies at all (started, or holding before)
  bool running = false;  // will change again
};
Sample sample(const Animation& a, double now, bool reducedMotion);

// The interface's usual motions.
namespace motion {
// Drops from `fromY` px above with a slight overshoot (toasts).
Animation dropIn(double fromY = -14, double ms = 350);
// After `delayMs`, fades out while sinking `toY` px.
Animation fadeOut(double delayMs, double toY = 8, double ms = 400);
// Grows from 85 % and transparent, overshooting a little (result screens).
Animation popIn(double ms = 300);
// A ring that swells and fades, once per period.
Animation pulse(double periodMs = 1600);
// One turn per period.
Animation spin(double periodMs = 1000);
// Opacity from 1 to 0 (the splash).
Animation fade(double ms, double delayMs = 0);
}  // namespace motion

}  // namespace ui
