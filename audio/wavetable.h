// Band-limited single-cycle tables for the oscillator waves, one per range of
// fundamentals so that no partial passes the Nyquist frequency.
#pragma once

#include <vector>

namespace audio {

enum class Wave { sine, square, triangle };

class WaveTables {
 public:
  static constexpr int kSize = 2048;  // samples per cycle, a power of two

  // Built once, on first use; immutable afterwards, so any thread may read.
  static const WaveTables& get();

  // The table to use for a fundamental at `frequency`: the richest one whose
  // top partial stays below half the sample rate.
  const float* table(Wave wave, double frequency, double sampleRate) const;

  static float lookup(const float* table, double phase) {
    double x = phase * kSize;
    int i = static_cast<int>(x);
    float frac = static_cast<float>(x - i);
    i &= kSize - 1;
    float a = table[i];
    float b = table[(i + 1) & (kSize - 1)];
    return a + (b - a) * frac;
  }

 private:
  WaveTables();
  std::vector<int> partials_;  // partial count per range, richest first
  std::vector<float> sine_;
  std::vector<std::vector<float>> square_, triangle_;
};

}  // namespace audio
