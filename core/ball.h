#pragma once

#include <string_view>

namespace caromi {

struct Ball {
  int n = 0;
  double x = 0, y = 0;
  double vx = 0, vy = 0;
  bool on = true;
  double ax = 0, ay = 0;  // rolling angles: travel / 24, unbounded

  bool atRest() const { return vx == 0 && vy == 0; }
};

enum class Group { none, solids, stripes };

// 1-7 solids, 9-15 stripes; the cue ball, the 8 and anything else: none.
constexpr Group groupOf(int n) {
  if (n >= 1 && n <= 7) return Group::solids;
  if (n >= 9 && n <= 15) return Group::stripes;
  return Group::none;
}

constexpr Group otherGroup(Group g) {
  return g == Group::solids ? Group::stripes : g == Group::stripes ? Group::solids : Group::none;
}

// "solids", "stripes", or empty for no group.
constexpr std::string_view groupName(Group g) {
  return g == Group::solids ? "solids" : g == Group::stripes ? "stripes" : "";
}

}  // namespace caromi
