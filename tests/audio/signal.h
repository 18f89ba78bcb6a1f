// Measurements on rendered mono signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace audiotest {

inline int frameOf(double seconds, double rate = 48000) {
  return static_cast<int>(std::lround(seconds * rate));
}

inline float peak(const std::vector<float>& s, int from = 0, int to = -1) {
  if (to < 0 || to > static_cast<int>(s.size())) to = static_cast<int>(s.size());
  float p = 0;
  for (int i = from; i < to; ++i)
    p = std::max(p, std::abs(s[i]));
  return p;
}

inline int peakIndex(const std::vector<float>& s, int from, int to) {
  int best = from;
  for (int i = from; i < to; ++i) {
    if (std::abs(s[i]) > std::abs(s[best])) best = i;
  }
  return best;
}

// First index whose magnitude reaches `level`, or -1.
inline int firstAbove(const std::vector<float>& s, float level, int from = 0) {
  for (int i = from; i < static_cast<int>(s.size()); ++i) {
    if (std::abs(s[i]) >= level) return i;
  }
  return -1;
}

// Frequency from the mean spacing of upward zero crossings in [from, to).
inline double zeroCrossingHz(const std::vector<float>& s, int from, int to, double rate = 48000) {
  int first = -1, last = -1, count = 0;
  for (int i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * rate / (last - first);
}

// Power of one frequency over [from, to).
inline double goertzel(const std::vector<float>& s, int from, int to, double hz,
                       double rate = 48000) {
  double w = 2 * std::numbers::pi * hz / rate;
  double c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (int i = from; i < to; ++i) {
    double s0 = s[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Starts of sound: indices where the 1 ms envelope rises above `level` after
// at least `gapMs` of staying below it.
inline std::vector<int> onsets(const std::vector<float>& s, float level, double gapMs,
                               double rate = 48000) {
  std::vector<int> found;
  int gap = static_cast<int>(gapMs * rate / 1000);
  int quietSince = -gap;
  bool loud = false;
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    if (std::abs(s[i]) >= level) {
      if (!loud && i - quietSince >= gap) found.push_back(i);
      loud = true;
      quietSince = i;
    } else if (loud && i - quietSince >= gap) {
      loud = false;
    }
  }
  return found;
}

}  // namespace audiotest
