// caromi-lab sound: renders one effect, or the music loop, offline to a WAV
// file and prints what a listener would want to check first.
#include <algorithm>
#include <cmath>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "audio/offline.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "lab.h"

namespace {

// The session, the WAV header and every frame-to-seconds conversion below share this rate, so a
// change here keeps length and pitch in step.
constexpr int kRate = 48000;
// Two steps to a beat at 72 beats a minute: 32 * 60 / 72 / 2 is about 13.33 seconds.
constexpr double kLoopSeconds = 32 * 60.0 / 72.0 / 2.0;  // four chords of eight steps

// A negative seconds means the option was not given; parse() replaces it with a default before
// returning.
struct Request {
  std::string name;
  double value = 0;
  double seconds = -1;
  std::string out;
  std::uint64_t seed = 1;
};

Request parse(const lab::Args& args) {
  Request r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances the loop's own index, so the value is not read again as an argument. It is taken as
    // it stands, which lets "--value -3" through although it starts with a dash.
    auto next = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw lab::UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--value") {
      r.value = lab::parseNumber(next(), "--value");
    } else if (a == "--seconds") {
      r.seconds = lab::parseNumber(next(), "--seconds");
      // Zero and negatives are refused here, so a negative length after the loop can only be the
      // unset marker.
      if (r.seconds <= 0 || r.seconds > 600) {
        throw lab::UsageError("--seconds must be above 0 and at most 600");
      }
    } else if (a == "--out") {
      r.out = next();
    } else if (a == "--seed") {
      // A negative seed wraps round: -1 becomes the largest 64-bit value.
      r.seed = static_cast<std::uint64_t>(lab::parseInteger(next(), "--seed"));
    } else if (!a.empty() && a[0] == '-') {
      throw lab::UsageError("unknown option '" + a + "'");
    } else if (r.name.empty()) {
      r.name = a;
    } else {
      throw lab::UsageError("one sound at a time, not also '" + a + "'");
    }
  }
  if (r.name.empty()) throw lab::UsageError("missing sound name");
  const auto& names = audio::Sound::effectNames();
  // "music" is accepted by name alone, since it is switched on through setMusic() rather than
  // played as an effect.
  if (r.name != "music" && std::find(names.begin(), names.end(), r.name) == names.end()) {
    std::string known = "music";
    for (const auto& n : names)
      known += ", " + n;
    throw lab::UsageError("unknown sound '" + r.name + "' (one of " + known + ")");
  }
  if (r.out.empty()) throw lab::UsageError("missing --out FILE.wav");
  // Music gets one pass of the loop and 1.5 seconds more, about 14.83 in all.
  if (r.seconds < 0) r.seconds = r.name == "music" ? kLoopSeconds + 1.5 : 1.0;
  return r;
}

int run(const lab::Args& args, std::istream&, std::ostream& out) {
  Request r = parse(args);
  // Declared before the sound, which is built on its output, timers and clock, and so destroyed
  // after it.
  audio::OfflineSession session(true, kRate);
  audio::Sound sound(session.output(), session.timers(), session.clock(), r.seed);
  bool music = r.name == "music";
  sound.setMusic(music);
  sound.unlock();
  if (!music) sound.play(r.name, r.value);
  session.run(r.seconds);

  const std::vector<float>& samples = session.recorded();
  double peak = 0, sum = 0;
  long nonFinite = 0, clipped = 0;
  long first = -1, last = -1;
  for (size_t i = 0; i < samples.size(); ++i) {
    float v = samples[i];
    // One NaN would spoil the sum for good, so such samples are counted and left out of the peak
    // and the sum. They still count in the length that the RMS divides by.
    if (!std::isfinite(v)) {
      ++nonFinite;
      continue;
    }
    double a = std::abs(v);
    peak = std::max(peak, a);
    sum += a * a;
    if (a >= 1.0) ++clipped;
    if (a > 1e-4) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  if (!audio::writeWav(r.out, samples, kRate, 1)) {
    throw lab::UsageError("cannot write '" + r.out + "'");
  }
  // Frame 24000 becomes 0.5; the -1 of a silent recording becomes null.
  auto seconds = [](long frame) -> nlohmann::json {
    if (frame < 0) return nullptr;
    return static_cast<double>(frame) / kRate;
  };
  double rms = samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
  nlohmann::json doc{
      {"out", r.out},
      {"name", r.name},
      {"value", r.value},
      {"seed", r.seed},
      {"sampleRate", kRate},
      {"channels", 1},
      {"frames", samples.size()},
      {"seconds", static_cast<double>(samples.size()) / kRate},
      {"peak", peak},
      {"peakDb", peak > 0 ? 20 * std::log10(peak) : -999.0},
      {"rms", rms},
      {"clippedSamples", clipped},
      {"nonFiniteSamples", nonFinite},
      {"audibleFrom", seconds(first)},  // above -80 dBFS
      {"audibleUntil", seconds(last)},
  };
  out << doc.dump() << "\n";
  return 0;
}

lab::Registrar registrar("sound", "sound NAME [--value V] [--seconds S] [--seed N] --out FILE.wav",
                         run);

}  // namespace
