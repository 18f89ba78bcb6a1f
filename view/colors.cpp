/*
 * Gives the board drawing its ball colours and lighter or darker variants of a hex colour. Shading
 * parses the text into three channels and moves each toward 0 or 255; its rgb(...) result is not
 * hex, so shading it again changes nothing.
 */
#include "view/colors.h"

#include <array>
#include <cmath>
#include <optional>

namespace caromi {
namespace {

constexpr std::array<std::string_view, 9> BALL_COLORS = {
    "#f4f1e8", "#f2b705", "#1f4fd1", "#d8282f", "#5b2a86",
    "#f07a1a", "#138a3e", "#7a1f1f", "#14151a",
};

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::array<int, 3>> parseHex(std::string_view color) {
  if (color.empty() || color[0] != '#') return std::nullopt;
  const std::string_view digits = color.substr(1);
  const bool shortForm = digits.size() == 3;
  if (!shortForm && digits.size() != 6) return std::nullopt;
  std::array<int, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The short form uses each digit twice: #1a0 becomes 17, 170, 0.
    const auto hi = hexDigit(digits[shortForm ? i : 2 * i]);
    const auto lo = hexDigit(digits[shortForm ? i : 2 * i + 1]);
    if (!hi || !lo) return std::nullopt;
    rgb[i] = *hi * 16 + *lo;
  }
  return rgb;
}

}  // namespace

std::string shade(std::string_view color, double amount) {
  const auto rgb = parseHex(color);
  if (!rgb) return std::string(color);
  std::string out = "rgb(";
  for (std::size_t i = 0; i < 3; ++i) {
    const double c = (*rgb)[i];
    // Amounts from -1 to 1 keep the channel within 0 to 255. For 100, 0.5 gives 177.5, written as
    // 178, and -0.5 gives 50.
    const double v = amount < 0 ? c * (1 + amount) : c + (255 - c) * amount;
    out += std::to_string(static_cast<int>(std::floor(v + 0.5)));
    out += i < 2 ? "," : ")";
  }
  return out;
}

std::string_view ballColor(int n) {
  // Numbers outside 0 to 15 get colour 0; 9 shares entry 1 and 15 entry 7.
  if (n < 0 || n > 15) n = 0;
  return BALL_COLORS[static_cast<std::size_t>(n <= 8 ? n : n - 8)];
}

}  // namespace caromi
