/*
 * Computes where an animation stands at a given time. sample() turns the clock into a fraction of
 * the duration, Easing bends that fraction, and mix() applies it to the two poses. Nothing is
 * stored between calls, so the same time gives the same pose. The motion functions only fill in
 * Animation values, leaving start for whoever attaches them.
 */
#include "ui/anim.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double bezier(double a, double b, double t) {
  // One coordinate of the curve with end points 0 and 1.
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier() in t, used for the Newton steps.
double bezierSlope(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

}  // namespace

double Easing::operator()(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // Both control points lie on the diagonal, so the curve is the identity and needs no solving.
  if (x1 == y1 && x2 == y2) return t;
  // Find the curve parameter whose x is t: Newton first, halving if it stalls.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double err = bezier(x1, x2, s) - t;
    if (std::abs(err) < 1e-7) return bezier(y1, y2, s);
    const double slope = bezierSlope(x1, x2, s);
    // Dividing by a nearly flat slope would throw s far away, so halving takes over.
    if (std::abs(slope) < 1e-6) break;
    s -= err / slope;
  }
  double lo = 0, hi = 1;
  s = t;
  // Starts again from t and narrows [lo, hi], relying on x rising with s, which holds while x1 and
  // x2 are within 0 to 1.
  for (int i = 0; i < 40; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::abs(x - t) < 1e-7) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return bezier(y1, y2, s);
}

// k may pass 1 on an overshooting curve: a scale from 0.85 to 1 at k = 1.1 gives 1.015.
Pose mix(const Pose& a, const Pose& b, double k) {
  auto m = [k](double x, double y) { return x + (y - x) * k; };
  return {m(a.opacity, b.opacity), m(a.x, b.x), m(a.y, b.y), m(a.scale, b.scale),
          m(a.rotate, b.rotate)};
}

Sample sample(const Animation& a, double now, bool reducedMotion) {
  Sample out;
  const double begin = a.start + a.delayMs;
  if (a.repeatMs > 0) {
    out.active = now >= begin || a.holdBefore;
    if (reducedMotion || now < begin || a.ms <= 0) {
      out.pose = a.from;
      out.running = !reducedMotion;
      return out;
    }
    // With begin 100 and a 1600 ms cycle, time 3400 is 100 ms into the third round. A cycle longer
    // than ms rests at the end pose until the next.
    const double t = std::fmod(now - begin, a.repeatMs);
    out.pose = t >= a.ms ? a.to : mix(a.from, a.to, a.easing(t / a.ms));
    out.running = true;
    return out;
  }
  if (reducedMotion || a.ms <= 0) {
    out.active = true;
    out.pose = a.to;
    return out;
  }
  if (now < begin) {
    out.active = a.holdBefore;
    // The pose is filled in even when inactive, so callers must check active before applying it.
    out.pose = a.from;
    out.running = true;
    return out;
  }
  out.active = true;
  const double t = (now - begin) / a.ms;
  out.running = t < 1;
  out.pose = t >= 1 ? a.to : mix(a.from, a.to, a.easing(t));
  return out;
}

namespace motion {

Animation dropIn(double fromY, double ms) {
  Animation a;
  a.from = {0, 0, fromY, 1, 0};
  a.ms = ms;
  a.easing = Easing::overshoot();
  return a;
}

Animation fadeOut(double delayMs, double toY, double ms) {
  Animation a;
  a.to = {0, 0, toY, 1, 0};
  a.ms = ms;
  a.delayMs = delayMs;
  a.easing = Easing::easeIn();
  return a;
}

Animation popIn(double ms) {
  Animation a;
  a.from = {0, 0, 0, 0.85, 0};
  a.ms = ms;
  a.easing = Easing::overshoot();
  return a;
}

Animation pulse(double periodMs) {
  Animation a;
  a.from = {0.9, 0, 0, 1, 0};
  a.to = {0, 0, 0, 1.45, 0};
  a.ms = periodMs;
  a.repeatMs = periodMs;
  a.easing = Easing::easeOut();
  return a;
}

Animation spin(double periodMs) {
  Animation a;
  a.to = {1, 0, 0, 1, 360};
  a.ms = periodMs;
  a.repeatMs = periodMs;
  a.easing = Easing::linear();
  return a;
}

Animation fade(double ms, double delayMs) {
  Animation a;
  a.to = {0, 0, 0, 1, 0};
  a.ms = ms;
  a.delayMs = delayMs;
  return a;
}

}  // namespace motion

}  // namespace ui
