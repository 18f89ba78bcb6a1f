/*
 * Builds square and triangle tables by summing sine partials, then picks one per fundamental. The
 * constructor lists the partial counts in falling order and fills both sets of tables in that same
 * order, so one index serves all three vectors. A sine has a single partial and needs one table.
 */
#include "audio/wavetable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

namespace {
constexpr int kMaxPartials = 512;  // full band down to about 47 Hz at 48 kHz

// Sine-phase Fourier coefficient of partial n, as Web Audio defines the waves.
double coefficient(Wave wave, int n) {
  double pi = std::numbers::pi;
  switch (wave) {
    case Wave::square:
      return n % 2 == 1 ? 4 / (n * pi) : 0;
    case Wave::triangle:
      return 8 * std::sin(n * pi / 2) / (n * pi * n * pi);
    case Wave::sine:
      return n == 1 ? 1 : 0;
  }
  return 0;
}

std::vector<std::vector<float>> build(Wave wave, const std::vector<int>& partials,
                                      const std::vector<double>& sine) {
  std::vector<std::vector<float>> tables;
  double scale = 0;  // from the richest table, so ranges match in loudness
  for (int count : partials) {
    std::vector<double> sum(WaveTables::kSize, 0.0);
    for (int n = 1; n <= count; ++n) {
      double c = coefficient(wave, n);
      // For even n the triangle's sin(n * pi / 2) leaves a rounding residue instead of zero;
      // skipping it saves a pass over the table.
      if (std::abs(c) < 1e-12) continue;
      for (int i = 0; i < WaveTables::kSize; ++i) {
        // The mask wraps the index because kSize is a power of two: n = 3, i = 1000 reads entry
        // 3000 - 2048 = 952.
        sum[i] += c * sine[(static_cast<long>(n) * i) & (WaveTables::kSize - 1)];
      }
    }
    if (scale == 0) {
      double peak = 0;
      for (double v : sum)
        peak = std::max(peak, std::abs(v));
      scale = peak > 0 ? 1 / peak : 1;
    }
    tables.emplace_back(sum.begin(), sum.end());
    for (float& v : tables.back())
      v = static_cast<float>(v * scale);
  }
  return tables;
}
}  // namespace

const WaveTables& WaveTables::get() {
  static const WaveTables tables;
  return tables;
}

WaveTables::WaveTables() {
  // Three ranges per octave.
  for (int k = 0;; ++k) {
    int count = static_cast<int>(kMaxPartials * std::pow(2.0, -k / 3.0));
    if (count < 1) break;
    // The counts run 512, 406, 322, 256 and so on; near the end truncation repeats 2 and 1, and
    // repeats are dropped.
    if (partials_.empty() || count < partials_.back()) partials_.push_back(count);
  }
  std::vector<double> sine(kSize);
  for (int i = 0; i < kSize; ++i)
    sine[i] = std::sin(2 * std::numbers::pi * i / kSize);
  sine_.assign(sine.begin(), sine.end());
  square_ = build(Wave::square, partials_, sine);
  triangle_ = build(Wave::triangle, partials_, sine);
}

const float* WaveTables::table(Wave wave, double frequency, double sampleRate) const {
  if (wave == Wave::sine) return sine_.data();
  // At 440 Hz and 48 kHz 54.5 partials fit, so the table with 50 is picked. Zero or negative
  // frequencies get the richest table, very high ones the last.
  double fits = frequency > 0 ? sampleRate / 2 / frequency : kMaxPartials;
  size_t pick = 0;
  while (pick + 1 < partials_.size() && partials_[pick] > fits)
    ++pick;
  return (wave == Wave::square ? square_ : triangle_)[pick].data();
}

}  // namespace audio
