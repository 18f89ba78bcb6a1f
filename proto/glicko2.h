// Glicko-2 ratings (Mark Glickman's system): a rating, its deviation and
// its volatility, brought up to date after a rating period of games. The
// site rates each finished online game as a period of one game.
#pragma once

#include <vector>

namespace caromi::proto {

struct Rating {
  double rating = 1500;    // on the familiar scale
  double deviation = 350;  // how unsure the rating is (RD)
  double volatility = 0.06;
  bool operator==(const Rating&) const = default;
};

// A new player's rating.
inline constexpr Rating START_RATING{};
// The system constant tau: how fast volatility may change.
inline constexpr double GLICKO_TAU = 0.5;
// The convergence tolerance of the volatility's iteration.
inline constexpr double GLICKO_EPSILON = 0.000001;
// The least and most deviation a rating keeps (a rating never becomes
// certain, and never less sure than a new one).
inline constexpr double MIN_DEVIATION = 30;
inline constexpr double MAX_DEVIATION = 350;

struct GameScore {
  Rating opponent;
  double score = 0;  // 1 a win, 0.5 a draw, 0 a loss
};

// The rating after one period with `games` (none: only the deviation grows).
// The raw algorithm: no clamping.
Rating glicko2(const Rating& player, const std::vector<GameScore>& games, double tau = GLICKO_TAU);

// As the site applies it after one game: the deviation kept within
// MIN_DEVIATION and MAX_DEVIATION.
Rating afterGame(const Rating& player, const Rating& opponent, double score);

}  // namespace caromi::proto
