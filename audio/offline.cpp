/*
 * Runs the audio graph without a device and fires timers as frames are counted. run() renders up
 * to the frame where the next timer is due, fires what is due, and repeats until it reaches its
 * target. Frames also pass, as silence, while no context is open or the output is not running.
 */
#include "audio/offline.h"

#include <algorithm>
#include <cmath>

namespace audio {

int ManualTimers::every(int ms, std::function<void()> fn) {
  int handle = nextHandle_++;
  // The period is at least 1 ms; with 0 the loop in fireUntil would pick the same timer forever.
  double period = std::max(1, ms);
  timers_[handle] = {period, -1, std::move(fn)};
  return handle;
}

void ManualTimers::cancel(int handle) {
  timers_.erase(handle);
}

double ManualTimers::nextDue() const {
  double best = -1;
  for (const auto& [handle, t] : timers_) {
    if (t.due >= 0 && (best < 0 || t.due < best)) best = t.due;
  }
  return best;
}

void ManualTimers::fireUntil(double nowMs) {
  // A new timer's first firing is one period after the first look at it.
  for (auto& [handle, t] : timers_) {
    if (t.due < 0) t.due = nowMs + t.period;
  }
  for (;;) {
    int pick = 0;
    double due = 0;
    for (const auto& [handle, t] : timers_) {
      if (t.due >= 0 && t.due <= nowMs && (pick == 0 || t.due < due)) {
        pick = handle;
        due = t.due;
      }
    }
    if (pick == 0) return;
    Timer& t = timers_[pick];
    // Moved on before the callback runs, since t no longer exists if fn cancels its own timer.
    t.due += t.period;
    auto fn = t.fn;  // the callback may cancel its own timer
    fn();
    for (auto& [handle, other] : timers_) {
      if (other.due < 0) other.due = nowMs + other.period;
    }
  }
}

Context* OfflineOutput::open() {
  if (!available_) return nullptr;
  if (!ctx_) ctx_ = std::make_unique<Context>(ContextOptions{.sampleRate = rate_});
  return ctx_.get();
}

void OfflineOutput::setAvailable(bool available) {
  available_ = available;
  if (!available) running_ = false;
}

OfflineSession::OfflineSession(bool available, double sampleRate)
    : rate_(sampleRate), output_(available, sampleRate), block_(1024) {}

void OfflineSession::renderFrames(std::int64_t count) {
  while (count > 0) {
    int n =
        static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(block_.size())));
    Context* ctx = output_.context();
    if (ctx != nullptr && contextStart_ < 0) contextStart_ = frame_;
    if (ctx != nullptr && output_.running()) {
      ctx->render(block_.data(), n);
    } else {
      std::fill(block_.begin(), block_.begin() + n, 0.0f);
    }
    if (record_) recorded_.insert(recorded_.end(), block_.begin(), block_.begin() + n);
    frame_ += n;
    count -= n;
  }
}

void OfflineSession::run(double seconds) {
  std::int64_t target = frame_ + static_cast<std::int64_t>(std::llround(seconds * rate_));
  timers_.fireUntil(nowMs());
  while (frame_ < target) {
    std::int64_t stop = target;
    double due = timers_.nextDue();
    if (due >= 0) {
      // The due time is rounded up to a whole frame: 1 ms at 44100 Hz is 44.1 frames, so 45. The
      // clamp then asks for at least one frame, so the loop advances even if a timer is already
      // due.
      auto dueFrame = static_cast<std::int64_t>(std::ceil(due * rate_ / 1000 - 1e-9));
      stop = std::clamp(dueFrame, frame_ + 1, target);
    }
    renderFrames(stop - frame_);
    timers_.fireUntil(nowMs());
  }
}

}  // namespace audio
