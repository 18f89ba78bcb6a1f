#include "audio/param.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace audio {

namespace {
constexpr double kForever = std::numeric_limits<double>::infinity();

double rampValue(double t0, double v0, double t1, double v1, double t) {
  // Values of opposite sign (or zero) cannot be ramped exponentially: hold.
  if (v0 * v1 <= 0 || t1 <= t0) return v0;
  return v0 * std::pow(v1 / v0, (t - t0) / (t1 - t0));
}
}  // namespace

bool AudioParam::insert(ParamEvent event) {
  if (count_ == kMaxEvents || !std::isfinite(event.time) || !std::isfinite(event.value)) {
    return false;
  }
  // Later events at the same time go after the earlier ones.
  int at = count_;
  while (at > 0 && events_[at - 1].time > event.time)
    --at;
  for (int k = count_; k > at; --k)
    events_[k] = events_[k - 1];
  events_[at] = event;
  ++count_;
  return true;
}

bool AudioParam::setValueAtTime(double value, double time) {
  return insert({false, std::max(0.0, time), value});
}

bool AudioParam::exponentialRampToValueAtTime(double value, double time, double now) {
  if (value == 0) return false;  // no exponential path reaches zero
  if (count_ == 0 || events_[0].time > time) {
    if (!insert({false, std::max(0.0, now), value_})) return false;
  }
  return insert({true, std::max(0.0, time), value});
}

AudioParam::Segment AudioParam::segmentAt(double t) const {
  int next = 0;  // first event after t
  while (next < count_ && events_[next].time <= t)
    ++next;
  if (next == count_) {
    double v = count_ == 0 ? value_ : events_[count_ - 1].value;
    return {false, t, v, t, v, kForever};
  }
  const ParamEvent& e = events_[next];
  double prevTime = next == 0 ? 0 : events_[next - 1].time;
  double prevValue = next == 0 ? value_ : events_[next - 1].value;
  if (e.ramp && next > 0) return {true, prevTime, prevValue, e.time, e.value, e.time};
  return {false, prevTime, prevValue, prevTime, prevValue, e.time};
}

double AudioParam::valueAt(double t) const {
  Segment s = segmentAt(t);
  return s.ramp ? rampValue(s.t0, s.v0, s.t1, s.v1, t) : s.v0;
}

void AudioParam::fill(double t0, double dt, int n, float* out) const {
  int k = 0;
  while (k < n) {
    double t = t0 + k * dt;
    Segment s = segmentAt(t);
    int end = n;
    if (s.end != kForever) {
      double stop = std::ceil((s.end - t0) / dt);
      if (stop < n) end = std::max(k + 1, static_cast<int>(stop));
    }
    if (!s.ramp || s.v0 * s.v1 <= 0 || s.t1 <= s.t0) {
      for (; k < end; ++k)
        out[k] = static_cast<float>(s.v0);
      continue;
    }
    // Within one ramp each sample is the previous one times a fixed ratio;
    // re-anchored exactly at every segment start to keep the error small.
    double v = rampValue(s.t0, s.v0, s.t1, s.v1, t);
    double ratio = std::pow(s.v1 / s.v0, dt / (s.t1 - s.t0));
    for (; k < end; ++k) {
      out[k] = static_cast<float>(v);
      v *= ratio;
    }
  }
}

}  // namespace audio
