/*
 * Turns a centre frequency, a Q and a sample rate into band-pass filter coefficients.
 */
#include "audio/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

BiquadCoefficients bandpass(double frequency, double q, double sampleRate) {
  double nyquist = sampleRate / 2;
  double f = std::clamp(frequency, 0.0, nyquist) / nyquist;  // 0..1
  if (f <= 0 || f >= 1) return {0, 0, 0, 0, 0};              // nothing passes
  // The member defaults, b0 = 1 and the rest 0, hand the input through.
  if (q <= 0) return {};                                     // passes everything
  double w0 = std::numbers::pi * f;
  double alpha = std::sin(w0) / (2 * q);
  double a0 = 1 + alpha;
  return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w0) / a0, (1 - alpha) / a0};
}

}  // namespace audio
