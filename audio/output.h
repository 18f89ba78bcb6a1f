// What the sound engine needs from the platform: an audio context whose
// clock runs while something consumes its output, and repeating timers.
#pragma once

#include <functional>

#include "audio/graph.h"

namespace audio {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The context, created on the first call that finds an output; null while
  // the platform offers none.
  virtual Context* open() = 0;
  // True while the context's clock advances (not suspended, not lost).
  virtual bool running() const = 0;
  // Asks a suspended or lost output to run again; failures leave it silent.
  virtual void resume() = 0;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // Calls `fn` every `ms` milliseconds until cancelled; returns a handle > 0.
  virtual int every(int ms, std::function<void()> fn) = 0;
  virtual void cancel(int handle) = 0;
};

}  // namespace audio
