// The band-pass biquad of the audio-EQ cookbook with constant 0 dB peak gain,
// as Web Audio's "bandpass" filter type.
#pragma once

namespace audio {

struct BiquadCoefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised by a0
};

BiquadCoefficients bandpass(double frequency, double q, double sampleRate);

struct BiquadState {
  double z1 = 0, z2 = 0;  // transposed direct form II

  float process(const BiquadCoefficients& c, float x) {
    double y = c.b0 * x + z1;
    z1 = c.b1 * x - c.a1 * y + z2;
    z2 = c.b2 * x - c.a2 * y;
    return static_cast<float>(y);
  }
  bool quiet() const { return z1 * z1 + z2 * z2 < 1e-24; }
};

}  // namespace audio
