// The whole visible state of a Game as one text, exact to the bit, so that a
// target can tell whether anything changed.
#pragma once

#include <cstdio>
#include <string>

#include "core/game.h"

namespace fuzz {

inline std::string exact(double v) {
  char out[40];
  std::snprintf(out, sizeof out, "%a", v);
  return out;
}

inline std::string gameState(const caromi::Game& g) {
  std::string s =
      std::string(caromi::modeName(g.mode)) + " " + std::to_string(g.level) + " " + g.day + "|";
  for (const auto& b : g.balls) {
    s += std::to_string(b.n) + ":" + exact(b.x) + "," + exact(b.y) + "," + exact(b.vx) + "," +
         exact(b.vy) + (b.on ? "+" : "-") + " ";
  }
  for (const auto& p : g.players) {
    s += p.name + "/" + std::string(caromi::groupName(p.group)) + (p.cpu ? "/cpu " : "/person ");
  }
  for (int v : {g.turn, int(g.open), int(g.broke), int(g.hand), int(g.kitchen), int(g.over),
                g.winner, g.shots[0], g.shots[1], g.pots[0], g.pots[1], g.breaker, g.fouls}) {
    s += std::to_string(v) + ",";
  }
  return s + g.reason;
}

}  // namespace fuzz
