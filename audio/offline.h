// Offline rendering: the same context and graph as on the device, driven by
// a simulated clock, with timers that fire on that clock. Used by the tests,
// the lab tool and the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/output.h"

namespace audio {

// Timers fired by hand at a given time.
class ManualTimers : public Timers {
 public:
  int every(int ms, std::function<void()> fn) override;
  void cancel(int handle) override;
  // Fires every timer due at or before `nowMs`, in time order.
  void fireUntil(double nowMs);
  // The earliest due time, or a negative value when none runs.
  double nextDue() const;
  int running() const { return static_cast<int>(timers_.size()); }

 private:
  struct Timer {
    double period;
    double due;
    std::function<void()> fn;
  };
  std::map<int, Timer> timers_;
  int nextHandle_ = 1;
};

class OfflineOutput : public AudioOutput {
 public:
  // Without audio, open() finds nothing, as on a machine with no device.
  explicit OfflineOutput(bool available = true, double sampleRate = 48000)
      : available_(available), rate_(sampleRate) {}
  Context* open() override;
  bool running() const override { return ctx_ != nullptr && running_; }
  void resume() override { running_ = available_; }

  Context* context() const { return ctx_.get(); }
  // Simulates losing the device (the clock stops) and getting it back.
  void setAvailable(bool available);

 private:
  bool available_;
  double rate_;
  bool running_ = true;
  std::unique_ptr<Context> ctx_;
};

// A simulated session: one clock drives the wall time (milliseconds), the
// timers and, while the output runs, the context's rendering. The recording
// holds one mono sample per frame of wall time, silence where nothing played.
class OfflineSession {
 public:
  explicit OfflineSession(bool available = true, double sampleRate = 48000);

  AudioOutput& output() { return output_; }
  OfflineOutput& offline() { return output_; }
  Timers& timers() { return timers_; }
  std::function<double()> clock() {
    return [this] { return nowMs(); };
  }
  double nowMs() const { return static_cast<double>(frame_) * 1000 / rate_; }
  double sampleRate() const { return rate_; }

  void run(double seconds);
  const std::vector<float>& recorded() const { return recorded_; }
  // Frames recorded before the context was created: the context's time zero.
  std::int64_t contextStart() const { return contextStart_; }
  void keepRecording(bool keep) { record_ = keep; }

 private:
  void renderFrames(std::int64_t count);

  double rate_;
  OfflineOutput output_;
  ManualTimers timers_;
  std::int64_t frame_ = 0;
  std::int64_t contextStart_ = -1;
  bool record_ = true;
  std::vector<float> recorded_;
  std::vector<float> block_;
};

}  // namespace audio
