/*
 * Turns a colour text into channels of 0..1. parseColor trims and lowercases the text, then picks
 * one route by its shape: a leading # goes to the hex reader, a bracketed text to the rgb reader,
 * the rest to a table of names. A piece that does not parse makes the whole result empty, so a
 * caller never gets a half-read colour.
 */
#include "platform/color.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "platform/text.h"

namespace canvas {
namespace {

using text::trim;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Color> parseHex(std::string_view h) {
  std::vector<int> d;
  for (char c : h) {
    const int v = hexDigit(c);
    if (v < 0) return std::nullopt;
    d.push_back(v);
  }
  // Two digits make one byte: "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
  auto pair = [&](size_t i) { return (d[i] * 16 + d[i + 1]) / 255.0; };
  // A single digit counts as if written twice, since d * 17 = d * 16 + d: "8" gives 136, the same
  // as "88".
  auto single = [&](size_t i) { return d[i] * 17 / 255.0; };
  switch (d.size()) {
    case 3:
      return Color{single(0), single(1), single(2), 1};
    case 4:
      return Color{single(0), single(1), single(2), single(3)};
    case 6:
      return Color{pair(0), pair(2), pair(4), 1};
    case 8:
      return Color{pair(0), pair(2), pair(4), pair(6)};
    default:
      return std::nullopt;
  }
}

// A number with an optional percent sign; `percentOf` is what 100% means.
std::optional<double> parseComponent(std::string_view s, double percentOf) {
  s = trim(s);
  bool percent = false;
  if (!s.empty() && s.back() == '%') {
    percent = true;
    s.remove_suffix(1);
  }
  if (s.empty()) return std::nullopt;
  // from_chars does not take a leading '+' or a bare leading '.'.
  std::string text(s);
  if (text.front() == '+') text.erase(0, 1);
  if (!text.empty() && text.front() == '.') text.insert(0, "0");
  if (text.size() > 1 && text[0] == '-' && text[1] == '.') text.insert(1, "0");
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up, so "12px" is refused rather than read as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return percent ? v / 100.0 * percentOf : v;
}

std::optional<Color> parseFunctional(std::string_view args) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Goes one step past the end so that the last piece is closed like the others.
  for (size_t i = 0; i <= args.size(); ++i) {
    if (i == args.size() || args[i] == ',') {
      parts.push_back(args.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  Color c;
  double* channels[] = {&c.r, &c.g, &c.b};
  // Values out of range are clamped, not refused: 300 becomes 255 and then 1.0, while 50% becomes
  // 127.5 and then 0.5.
  for (int i = 0; i < 3; ++i) {
    auto v = parseComponent(parts[i], 255);
    if (!v) return std::nullopt;
    *channels[i] = std::clamp(*v, 0.0, 255.0) / 255.0;
  }
  // Both rgb and rgba take three or four parts; with three, alpha keeps its default of 1.
  if (parts.size() == 4) {
    auto a = parseComponent(parts[3], 1);
    if (!a) return std::nullopt;
    c.a = std::clamp(*a, 0.0, 1.0);
  }
  return c;
}

}  // namespace

std::optional<Color> parseColor(std::string_view text) {
  std::string lower;
  for (char ch : trim(text))
    lower += char(std::tolower(static_cast<unsigned char>(ch)));
  std::string_view s = lower;
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') return parseHex(s.substr(1));
  const size_t open = s.find('(');
  if (open != std::string_view::npos && s.back() == ')') {
    const std::string_view name = trim(s.substr(0, open));
    if (name != "rgb" && name != "rgba") return std::nullopt;
    return parseFunctional(s.substr(open + 1, s.size() - open - 2));
  }
  struct Named {
    std::string_view name;
    Color color;
  };
  static constexpr Named NAMED[] = {
      {"black", {0, 0, 0, 1}},          {"white", {1, 1, 1, 1}},
      {"transparent", {0, 0, 0, 0}},    {"red", {1, 0, 0, 1}},
      {"lime", {0, 1, 0, 1}},           {"blue", {0, 0, 1, 1}},
      {"gold", {1, 215 / 255.0, 0, 1}},
  };
  for (const Named& n : NAMED) {
    if (n.name == s) return n.color;
  }
  return std::nullopt;
}

}  // namespace canvas
