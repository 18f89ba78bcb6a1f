// A parameter timeline with the behaviour of a Web Audio AudioParam: events
// at absolute context times, exponential ramps from the previous event.
#pragma once

#include <array>

namespace audio {

struct ParamEvent {
  bool ramp = false;  // exponential ramp ending at `time`, else a set
  double time = 0;
  double value = 0;
};

class AudioParam {
 public:
  // Enough for the envelopes in use; further events are refused.
  static constexpr int kMaxEvents = 8;

  explicit AudioParam(double defaultValue = 0) : value_(defaultValue) {}

  // The value before any event; Web Audio's `.value` on an idle param.
  void setValue(double value) { value_ = value; }
  bool setValueAtTime(double value, double time);
  // Ramps from the previous event's value and time. `now` is the context time
  // of the call, where a ramp without a previous event starts.
  bool exponentialRampToValueAtTime(double value, double time, double now);

  double valueAt(double t) const;
  // out[k] = value at t0 + k * dt, for k in [0, n).
  void fill(double t0, double dt, int n, float* out) const;
  bool automated() const { return count_ > 0; }

 private:
  struct Segment {
    bool ramp;
    double t0, v0, t1, v1;
    double end;  // the segment covers times before this
  };
  Segment segmentAt(double t) const;
  bool insert(ParamEvent event);

  double value_;
  std::array<ParamEvent, kMaxEvents> events_{};
  int count_ = 0;
};

}  // namespace audio
