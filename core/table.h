// The table every other part measures against: size, spots, pockets,
// cushions and the physical constants of the simulation.
#pragma once

#include <array>

namespace caromi {

inline constexpr double TW = 2000;
inline constexpr double TH = 1000;
inline constexpr double BALL_R = 24;
inline constexpr double HEAD_X = 500;
inline constexpr double FOOT_SPOT_X = 1500;
inline constexpr double FOOT_SPOT_Y = 500;
inline constexpr double CUE_SPOT_X = 380;
inline constexpr double CUE_SPOT_Y = 500;
inline constexpr double DT = 1.0 / 300.0;
inline constexpr double BREAK_SPEED = 7600;
inline constexpr double SHOT_SPEED = 4200;
inline constexpr double ROLL_DECEL = 150;
inline constexpr double DRAG = 0.5;
inline constexpr double STOP_SPEED = 5;
inline constexpr double JAW = 60;

// Squared distances the rules and queries compare against.
inline constexpr double CONTACT_SQ = 2304;            // 48: two balls touch
inline constexpr double FREE_SPOT_SQ = 2401;          // 49: a cue-ball spot is free
inline constexpr double PATH_BLOCK_SQ = 2209;         // 47: a straight path is blocked
inline constexpr double CUSHION_TOUCH_SQ = 575.5201;  // 23.99: a ball touches a cushion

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
