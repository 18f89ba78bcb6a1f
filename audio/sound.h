// The sound engine: named effects built from short tones and filtered noise
// bursts, and a soft generated music loop, all synthesised on the audio graph.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/graph.h"
#include "audio/output.h"

namespace audio {

// Milliseconds of a monotonic clock.
using MonotonicClock = std::function<double()>;
MonotonicClock steadyClock();

class Sound {
 public:
  // The effect names `play` knows, in table order.
  static const std::vector<std::string>& effectNames();

  Sound(AudioOutput& output, Timers& timers, MonotonicClock clock = steadyClock(),
        std::uint64_t seed = randomSeed());
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Called by the host on every pointer-down, key-down and touch-end, and by
  // the controller on its own occasions.
  void unlock();
  void setSound(bool on) { sound_ = on; }
  void setMusic(bool on);
  void play(std::string_view name, double value = 0);
  void startMusic();
  void stopMusic();

  // Read-only views for the tests and the lab tool.
  Context* context() const { return ctx_; }
  bool musicRunning() const { return musicTimer_ != 0; }
  int step() const { return step_; }
  double nextNote() const { return nextNote_; }

  static std::uint64_t randomSeed();

 private:
  enum class Bus { sfx, mus };

  // One effect `play` knows; its step queues the sound's nodes and says
  // whether it queued any (a throttled or too soft one does not).
  struct Effect {
    std::string_view name;
    bool (Sound::*play)(double value);
  };
  static constexpr std::size_t kEffects = 10;
  static const std::array<Effect, kEffects>& effects();

  bool playCue(double power);
  bool playHit(double speed);
  bool playRail(double speed);
  bool playPocket(double);
  bool playFoul(double);
  bool playPick(double);
  bool playPlace(double);
  bool playUi(double);
  bool playLose(double);
  bool playWin(double);

  bool throttle(std::string_view name, double ms);
  void tone(double frequency, double duration, Wave wave, double peak,
            std::optional<double> glideTo, double delay = 0, Bus destination = Bus::sfx);
  void toneAt(double t, double frequency, double duration, Wave wave, double peak,
              std::optional<double> glideTo, Bus destination);
  void noise(double duration, double level, double frequency);
  void schedule();
  double random();  // uniform in [0, 1)

  AudioOutput& output_;
  Timers& timers_;
  MonotonicClock clock_;
  std::uint64_t rng_;

  Context* ctx_ = nullptr;
  GainNode master_, sfx_, mus_;
  bool sound_ = true;
  bool music_ = true;
  std::map<std::string, double, std::less<>> last_;
  int musicTimer_ = 0;
  double nextNote_ = 0;
  int step_ = 0;
  bool started_ = false;
};

}  // namespace audio
