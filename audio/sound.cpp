/*
 * Turns effect names into short-lived oscillator, noise and gain nodes, and keeps a looping tune
 * queued slightly ahead of the context clock. unlock() has to find an output first; until then
 * ctx_ is null and tone, noise, play and the music do nothing. Effects run into sfx_ and music
 * notes into mus_, and both gains meet in master_. The helpers leave the commit to their callers,
 * so play and schedule send a sound's nodes as one group.
 */
#include "audio/sound.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>

namespace audio {

namespace {
constexpr double kStep = 60.0 / 72.0 / 2.0;  // eighth notes at 72 beats per minute
// Must stay well above kTimerMs: a tick queues notes up to 0.25 s ahead and the next is due 60 ms
// later, so it may come about 190 ms late before a note misses its start.
constexpr double kLookAhead = 0.25;
constexpr int kTimerMs = 60;

// A minor, D minor, G major, C major, as MIDI note numbers.
constexpr std::array<std::array<int, 3>, 4> kChords{{
    {57, 60, 64},
    {62, 65, 69},
    {55, 59, 62},
    {60, 64, 67},
}};
constexpr std::array<int, 8> kArpeggio{0, 1, 2, 1, 2, 1, 0, 2};

double midiHz(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
}  // namespace

MonotonicClock steadyClock() {
  return [] {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
  };
}

std::uint64_t Sound::randomSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

const std::vector<std::string>& Sound::effectNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Effect& e : effects())
      all.emplace_back(e.name);
    return all;
  }();
  return names;
}

Sound::Sound(AudioOutput& output, Timers& timers, MonotonicClock clock, std::uint64_t seed)
    : output_(output), timers_(timers), clock_(std::move(clock)), rng_(seed) {}

Sound::~Sound() {
  // The timer callback captures this object, so it must be cancelled before the object goes.
  stopMusic();
}

double Sound::random() {
  // splitmix64: small, and the same on every platform.
  std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeps the top 53 bits, as many as a double holds exactly, so the result cannot round up to 1.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void Sound::unlock() {
  if (ctx_ == nullptr) {
    Context* ctx = output_.open();
    if (ctx == nullptr) return;  // no audio here: stay silent
    ctx_ = ctx;
    master_ = ctx_->createGain(Keep::always);
    master_.gain().setValue(0.8);
    master_.connect(ctx_->destination());
    sfx_ = ctx_->createGain(Keep::always);
    sfx_.gain().setValue(1);
    sfx_.connect(master_);
    mus_ = ctx_->createGain(Keep::always);
    mus_.gain().setValue(0.22);
    mus_.connect(master_);
    ctx_->commit();
  }
  // SdlOutput opens its device paused, so even the first successful call has to resume it; later
  // calls revive one that stopped.
  if (!output_.running()) output_.resume();
  // Music starts by itself just once, so a later key press does not bring back a tune that was
  // stopped.
  if (!started_) {
    started_ = true;
    startMusic();
  }
}

void Sound::setMusic(bool on) {
  music_ = on;
  if (!on) stopMusic();
}

// Only a call that passes renews the stamp, so refused calls do not prolong the wait: with `ms` at
// 35, calls at 0, 20 and 40 pass, fail and pass.
bool Sound::throttle(std::string_view name, double ms) {
  double now = clock_();
  auto it = last_.find(name);
  // A name never played passes, however young the clock is.
  if (it != last_.end() && now - it->second < ms) return false;
  if (it == last_.end()) {
    last_.emplace(std::string(name), now);
  } else {
    it->second = now;
  }
  return true;
}

void Sound::tone(double frequency, double duration, Wave wave, double peak,
                 std::optional<double> glideTo, double delay, Bus destination) {
  if (ctx_ == nullptr) return;
  toneAt(ctx_->currentTime() + delay, frequency, duration, wave, peak, glideTo, destination);
}

void Sound::toneAt(double t, double frequency, double duration, Wave wave, double peak,
                   std::optional<double> glideTo, Bus destination) {
  if (ctx_ == nullptr) return;
  OscillatorNode osc = ctx_->createOscillator();
  osc.setType(wave);
  osc.frequency().setValueAtTime(frequency, t);
  if (glideTo) osc.frequency().exponentialRampToValueAtTime(*glideTo, t + duration);
  GainNode gain = ctx_->createGain();
  // Exponential ramps can neither start at nor reach zero, so 0.0001 serves as silence. The level
  // climbs to `peak` in 10 ms and falls for the rest, which needs a nonzero `peak` and a
  // `duration` above 0.01.
  gain.gain().setValueAtTime(0.0001, t);
  gain.gain().exponentialRampToValueAtTime(peak, t + 0.01);
  gain.gain().exponentialRampToValueAtTime(0.0001, t + duration);
  osc.connect(gain);
  gain.connect(destination == Bus::sfx ? sfx_ : mus_);
  osc.start(t);
  // Stops 20 ms after the fade has ended, so the cut falls at the envelope's lowest level.
  osc.stop(t + duration + 0.02);
}

void Sound::noise(double duration, double level, double frequency) {
  if (ctx_ == nullptr) return;
  int length = static_cast<int>(std::floor(ctx_->sampleRate() * duration));
  AudioBuffer buffer = ctx_->createBuffer(length);
  if (!buffer.valid()) return;
  float* data = buffer.data();
  for (int k = 0; k < length; ++k) {
    // Fades linearly from 1 towards 0: 0.05 s at 48 kHz is 2400 frames, the last scaled by 1/2400.
    double fade = 1.0 - static_cast<double>(k) / length;
    data[k] = static_cast<float>((random() * 2 - 1) * fade);
  }
  BufferSourceNode source = ctx_->createBufferSource();
  source.setBuffer(buffer);
  BandpassFilterNode filter = ctx_->createBandpassFilter();
  filter.frequency().setValue(frequency);
  filter.Q().setValue(0.8);
  GainNode gain = ctx_->createGain();
  gain.gain().setValue(level);
  source.connect(filter);
  filter.connect(gain);
  gain.connect(sfx_);
  source.start();
}

bool Sound::playCue(double power) {
  double e = std::min(1.0, power);
  noise(0.04, 0.25 + 0.35 * e, 1800);
  tone(180 + 90 * e, 0.06, Wave::triangle, 0.1 + 0.1 * e, 120);
  return true;
}

bool Sound::playHit(double speed) {
  if (!throttle("hit", 35)) return false;
  double e = std::min(1.0, speed / 3500);
  double f = 3000 + 500 * random();
  tone(f, 0.022, Wave::sine, 0.06 + 0.26 * e, 0.8 * f);
  tone(2.1 * f, 0.012, Wave::sine, 0.03 + 0.12 * e, std::nullopt);
  noise(0.018, 0.1 + 0.45 * e, 5200);
  return true;
}

bool Sound::playRail(double speed) {
  if (!throttle("rail", 60)) return false;  // before the strength test, on purpose
  double e = std::min(1.0, speed / 3000);
  // Speeds up to 120 (0.04 * 3000) make no sound, yet they have already started the 60 ms wait.
  if (e <= 0.04) return false;
  tone(110, 0.09, Wave::sine, 0.08 + 0.22 * e, 70);
  noise(0.05, 0.05 + 0.2 * e, 500);
  return true;
}

bool Sound::playPocket(double) {
  tone(160, 0.14, Wave::sine, 0.24, 80);
  noise(0.06, 0.3, 900);
  constexpr std::array<double, 4> delays{0.09, 0.16, 0.21, 0.25};
  for (int j = 0; j < 4; ++j) {
    tone(240 - 25 * j, 0.05, Wave::triangle, 0.07 - 0.012 * j, 180, delays[j]);
  }
  noise(0.18, 0.08, 400);
  return true;
}

bool Sound::playFoul(double) {
  tone(300, 0.16, Wave::square, 0.05, 240);
  tone(240, 0.16, Wave::square, 0.05, 192, 0.12);
  return true;
}

bool Sound::playPick(double) {
  tone(520, 0.05, Wave::triangle, 0.06, 700);
  return true;
}

bool Sound::playPlace(double) {
  noise(0.05, 0.3, 900);
  tone(220, 0.07, Wave::sine, 0.12, 160);
  return true;
}

bool Sound::playUi(double) {
  tone(740, 0.05, Wave::triangle, 0.07, std::nullopt);
  return true;
}

bool Sound::playLose(double) {
  constexpr std::array<double, 3> notes{392, 330, 262};
  for (int j = 0; j < 3; ++j)
    tone(notes[j], 0.3, Wave::triangle, 0.1, std::nullopt, 0.16 * j);
  return true;
}

bool Sound::playWin(double) {
  constexpr std::array<double, 7> notes{523, 659, 784, 1047, 784, 1047, 1319};
  for (int j = 0; j < 7; ++j)
    tone(notes[j], 0.25, Wave::triangle, 0.13, std::nullopt, 0.11 * j);
  return true;
}

// kEffects must match the number of rows: a spare slot would hold an empty name and a null `play`
// pointer.
const std::array<Sound::Effect, Sound::kEffects>& Sound::effects() {
  static constexpr std::array<Effect, kEffects> table{{
      {.name = "cue", .play = &Sound::playCue},
      {.name = "hit", .play = &Sound::playHit},
      {.name = "rail", .play = &Sound::playRail},
      {.name = "pocket", .play = &Sound::playPocket},
      {.name = "foul", .play = &Sound::playFoul},
      {.name = "pick", .play = &Sound::playPick},
      {.name = "place", .play = &Sound::playPlace},
      {.name = "ui", .play = &Sound::playUi},
      {.name = "lose", .play = &Sound::playLose},
      {.name = "win", .play = &Sound::playWin},
  }};
  return table;
}

void Sound::play(std::string_view name, double value) {
  // A stalled output would release everything queued at once when it returns.
  if (!sound_ || ctx_ == nullptr || !output_.running()) return;
  const auto& table = effects();
  auto effect =
      std::find_if(table.begin(), table.end(), [&](const Effect& e) { return e.name == name; });
  if (effect == table.end()) return;  // not an effect: nothing sounds
  // A held-off or too soft sound queues nothing, so there is nothing to send.
  if ((this->*effect->play)(value)) ctx_->commit();
}

void Sound::startMusic() {
  if (ctx_ == nullptr || !music_ || musicTimer_ != 0) return;
  // Leaves room for the first tick, which comes 60 ms from now, to queue the opening note before
  // it is due.
  nextNote_ = ctx_->currentTime() + 0.1;
  step_ = 0;
  musicTimer_ = timers_.every(kTimerMs, [this] { schedule(); });
}

// Cancels the timer but no notes, so those already queued up to 0.25 s ahead still play out.
void Sound::stopMusic() {
  if (musicTimer_ == 0) return;
  timers_.cancel(musicTimer_);
  musicTimer_ = 0;
}

void Sound::schedule() {
  if (ctx_ == nullptr) return;
  double now = ctx_->currentTime();
  while (nextNote_ < now + kLookAhead) {
    // A chord lasts eight steps and the four chords 32, about 13.3 s. Step 0 takes the root 57:
    // the bass, on even steps, plays it two octaves down as note 33 (55 Hz) and the arpeggio an
    // octave up as 69 (440 Hz).
    const auto& chord = kChords[(step_ / 8) % 4];
    int i = step_ % 8;
    if (i % 2 == 0)
      toneAt(nextNote_, midiHz(chord[0] - 24), 1.8 * kStep, Wave::triangle, 0.5, std::nullopt,
             Bus::mus);
    toneAt(nextNote_, midiHz(chord[kArpeggio[i]] + 12), 1.6 * kStep, Wave::sine, 0.16, std::nullopt,
           Bus::mus);
    nextNote_ += kStep;
    step_ += 1;
  }
  ctx_->commit();
}

}  // namespace audio
