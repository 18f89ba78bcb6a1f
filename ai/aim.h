// Straight-line queries on a table at rest: where an aim first meets a ball
// or a cushion, and whether a ball can travel a segment untouched.
#pragma once

#include <initializer_list>

#include "core/game.h"

namespace caromi {

struct CastResult {
  int ball = -1;          // object ball met, -1 for a cushion
  double x = 0, y = 0;    // cue-ball centre at contact (the ghost ball) or at the cushion line
  double nx = 0, ny = 0;  // struck ball's direction, or the cushion's inward normal
  double cut = 0;         // cosine of the cut angle; 0 at a cushion
  double tx = 0, ty = 0;  // cue ball's tangent line after the hit
};

CastResult castAim(const Game& game, double angle);

// True when no ball on the table (other than those in `ignore`) comes within
// clearance - 1 of the segment, measured to its foot point on the segment.
bool pathClear(const Game& game, double x1, double y1, double x2, double y2,
               std::initializer_list<int> ignore, double clearance = CONTACT_DIST);

}  // namespace caromi
