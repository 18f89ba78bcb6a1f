// Seeded 32-bit generator (mulberry32) and the FNV-1a text hash: the only
// sources of randomness in racks, daily tables and the computer's choices.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace caromi {

class Rng {
 public:
  explicit Rng(std::uint32_t seed = 1) : s_(seed == 0 ? 1u : seed) {}

  double next() {
    s_ += 0x6D2B79F5u;
    std::uint32_t z = s_;
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    z ^= z >> 14;
    return static_cast<double>(z) / 4294967296.0;
  }

  double range(double a, double b) { return a + (b - a) * next(); }

  // An integer from a to b inclusive, each equally likely.
  int integer(int a, int b) { return static_cast<int>(std::floor(range(a, b + 1.0))); }

  bool chance(double p) { return next() < p; }

  // One element of the list; null for an empty list, which still costs a
  // draw so that the sequence stays in step.
  template <typename T>
  const T* pick(std::span<const T> list) {
    double index = std::floor(next() * static_cast<double>(list.size()));
    if (list.empty()) return nullptr;
    return &list[static_cast<std::size_t>(index)];
  }

  std::uint32_t state() const { return s_; }
  void setState(std::uint32_t s) { s_ = s; }

 private:
  std::uint32_t s_;
};

std::uint32_t hashString(std::u16string_view text);
// Hashes the UTF-16 code units of a UTF-8 text (invalid bytes count as U+FFFD).
std::uint32_t hashString(std::string_view utf8);
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace caromi
