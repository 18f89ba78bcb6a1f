// The table every other part measures against: size, spots, pockets,
// cushions and the physical constants of the simulation.
#pragma once

#include <array>

namespace caromi {

// Sizes and places, table units.
inline constexpr double TW = 2000;  // length of the playing surface
inline constexpr double TH = 1000;  // width of the playing surface
inline constexpr double BALL_R = 24;
inline constexpr double CONTACT_DIST = 2 * BALL_R;  // 48: centres of two touching balls
inline constexpr double HEAD_X = 500;               // the head string; the kitchen is x <= HEAD_X
inline constexpr double FOOT_SPOT_X = 1500;
inline constexpr double FOOT_SPOT_Y = 500;
inline constexpr double CUE_SPOT_X = 380;
inline constexpr double CUE_SPOT_Y = 500;
inline constexpr double JAW = 60;  // from a corner to the end of the straight cushions

// The box a ball's centre keeps to wherever a straight cushion holds it.
inline constexpr double INNER_MIN = BALL_R;         // 24, both axes
inline constexpr double INNER_MAX_X = TW - BALL_R;  // 1976
inline constexpr double INNER_MAX_Y = TH - BALL_R;  // 976

// Only a ball whose centre lies less than EDGE_BAND from a rail line is
// tested against cushions and pockets. A little wider than BALL_R: every
// ball that can touch a cushion or lie in a capture circle is inside it.
inline constexpr double EDGE_BAND = 26;
inline constexpr double EDGE_BAND_FAR_X = TW - EDGE_BAND;  // 1974
inline constexpr double EDGE_BAND_FAR_Y = TH - EDGE_BAND;  // 974
// A centre farther than this beyond a rail line has left the table: it
// counts as potted (in the first pocket tested).
inline constexpr double ESCAPE_MARGIN = 60;

// Shots and motion.
inline constexpr double DT = 1.0 / 300.0;    // one simulation step, s
inline constexpr double BREAK_SPEED = 7600;  // cue-ball speed at full power on the break, units/s
inline constexpr double SHOT_SPEED = 4200;   // cue-ball speed at full power afterwards, units/s
inline constexpr double MIN_POWER = 0.02;    // weakest shot, fraction of full power
inline constexpr double ROLL_DECEL = 150;    // constant part of rolling friction, units/s²
inline constexpr double DRAG = 0.5;          // speed-proportional part, 1/s
inline constexpr double STOP_SPEED = 5;      // at or below this a ball stops at once, units/s
inline constexpr double MAX_SHOT_TIME = 30;  // a shot still moving then is stopped, s

// Collisions. Restitutions are fractions of the normal speed given back.
inline constexpr double BALL_RESTITUTION = 0.95;
inline constexpr double BALL_IMPULSE = 1 + BALL_RESTITUTION;  // 1.95
// Full follow's or draw's kick, as a fraction of the first approach speed.
inline constexpr double FOLLOW_KICK = 0.55;
inline constexpr double CUSHION_RESTITUTION = 0.76;
inline constexpr double CUSHION_BOUNCE = 1 + CUSHION_RESTITUTION;  // 1.76
inline constexpr double CUSHION_KEEP = 0.97;  // fraction of the whole velocity a bounce keeps
// The sums are exact, so the simulation multiplies by the same bits as ever.
static_assert(BALL_IMPULSE == 1.95 && CUSHION_BOUNCE == 1.76);

// Squared distances the rules and queries compare against.
inline constexpr double CONTACT_SQ = CONTACT_DIST * CONTACT_DIST;  // 2304: two balls touch
inline constexpr double FREE_SPOT_SQ = 2401;                       // 49: a cue-ball spot is free
inline constexpr double PATH_BLOCK_SQ = 2209;                      // 47: a straight path is blocked
inline constexpr double CUSHION_TOUCH_SQ = 575.5201;  // 23.99: a ball touches a cushion

// The cue ball and the fifteen object balls; a ball's number is its index.
inline constexpr int BALL_COUNT = 16;

// The pockets in the middle of the long rails; the other four are corners.
inline constexpr int SIDE_POCKET_NEAR = 1;  // on y = 0
inline constexpr int SIDE_POCKET_FAR = 4;   // on y = TH
constexpr bool isSidePocket(int index) {
  return index == SIDE_POCKET_NEAR || index == SIDE_POCKET_FAR;
}

struct Pocket {
  double x, y;    // centre of the capture circle
  double r;       // capture radius
  double mx, my;  // aiming point in the mouth
};

inline constexpr std::array<Pocket, 6> POCKETS = {{
    {-8, -8, 42, 16, 16},
    {1000, -26, 36, 1000, 8},
    {2008, -8, 42, 1984, 16},
    {-8, 1008, 42, 16, 984},
    {1000, 1026, 36, 1000, 992},
    {2008, 1008, 42, 1984, 984},
}};

struct Cushion {
  double x1, y1, x2, y2;
};

inline constexpr std::array<Cushion, 18> CUSHIONS = {{
    {60, 0, 956, 0},
    {1044, 0, 1940, 0},
    {60, 1000, 956, 1000},
    {1044, 1000, 1940, 1000},
    {0, 60, 0, 940},
    {2000, 60, 2000, 940},
    {60, 0, 32, -28},
    {0, 60, -28, 32},
    {1940, 0, 1968, -28},
    {2000, 60, 2028, 32},
    {60, 1000, 32, 1028},
    {0, 940, -28, 968},
    {1940, 1000, 1968, 1028},
    {2000, 940, 2028, 968},
    {956, 0, 964, -30},
    {1044, 0, 1036, -30},
    {956, 1000, 964, 1030},
    {1044, 1000, 1036, 1030},
}};

}  // namespace caromi
