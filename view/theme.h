// Table colour themes: read by the table artwork, the cue, the Tables screen
// and the saved record.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace caromi {

struct Theme {
  std::string id;
  std::string name;
  int wins = 0;  // total wins against the computer that open it
  std::string cloth;
  std::string clothDeep;
  std::string rail;
  std::string railDeep;
  std::array<std::string, 2> bg;   // top, bottom of the backdrop
  std::array<std::string, 3> cue;  // shaft, butt, accent
};

// In the order the Tables screen lists them.
extern const std::array<Theme, 6> THEMES;

// The theme with this id; the first (green) when none matches.
const Theme& themeById(std::string_view id);

}  // namespace caromi
