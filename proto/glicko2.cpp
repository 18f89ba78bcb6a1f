/*
 * Computes a player's rating, deviation and volatility after a period of games. Values move to
 * Glicko-2's own scale, the games are summed into a variance and an improvement, the volatility is
 * solved for by iteration, and the result is scaled back.
 */
#include "proto/glicko2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace caromi::proto {

namespace {

// The factor between the familiar scale and Glicko-2's own.
constexpr double SCALE = 173.7178;
constexpr double CENTRE = 1500;
// The volatility's iteration always converges quickly; this bounds it anyway.
constexpr int MAX_ITERATIONS = 200;

// Weighs a game less the less sure the opponent's rating is: 1 at phi 0, falling towards 0.
double g(double phi) {
  return 1 / std::sqrt(1 + 3 * phi * phi / (std::numbers::pi * std::numbers::pi));
}

// The expected score, 0.5 between equal ratings.
double expected(double mu, double muJ, double phiJ) {
  return 1 / (1 + std::exp(-g(phiJ) * (mu - muJ)));
}

}  // namespace

Rating glicko2(const Rating& player, const std::vector<GameScore>& games, double tau) {
  const double mu = (player.rating - CENTRE) / SCALE;
  const double phi = player.deviation / SCALE;
  const double sigma = player.volatility;
  // Returning here also keeps 1 / vInverse from dividing by zero.
  if (games.empty()) {
    const double grown = std::sqrt(phi * phi + sigma * sigma);
    return {player.rating, grown * SCALE, sigma};
  }
  double vInverse = 0, sum = 0;
  for (const GameScore& game : games) {
    const double muJ = (game.opponent.rating - CENTRE) / SCALE;
    const double phiJ = game.opponent.deviation / SCALE;
    const double e = expected(mu, muJ, phiJ);
    vInverse += g(phiJ) * g(phiJ) * e * (1 - e);
    sum += g(phiJ) * (game.score - e);
  }
  const double v = 1 / vInverse;
  const double delta = v * sum;

  // The new volatility: the root of f by the Illinois method.
  const double a = std::log(sigma * sigma);
  const auto f = [&](double x) {
    const double ex = std::exp(x);
    const double d = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2 * d * d) - (x - a) / (tau * tau);
  };
  double lo = a, hi = 0;
  if (delta * delta > phi * phi + v) {
    hi = std::log(delta * delta - phi * phi - v);
  } else {
    int k = 1;
    // Steps down by tau until f is no longer negative, so that the root lies between the two ends.
    while (f(a - k * tau) < 0 && k < MAX_ITERATIONS)
      ++k;
    hi = a - k * tau;
  }
  double fLo = f(lo), fHi = f(hi);
  for (int i = 0; i < MAX_ITERATIONS && std::abs(hi - lo) > GLICKO_EPSILON; ++i) {
    const double c = lo + (lo - hi) * fLo / (fHi - fLo);
    const double fC = f(c);
    // On a change of sign the old `hi` becomes the other end; otherwise `lo` stays and its value
    // is halved, so that it cannot hold up the search.
    if (fC * fHi <= 0) {
      lo = hi;
      fLo = fHi;
    } else {
      fLo /= 2;
    }
    hi = c;
    fHi = fC;
  }
  // The root is the logarithm of sigma squared, hence the half.
  const double sigmaNew = std::exp(lo / 2);
  const double phiStar = std::sqrt(phi * phi + sigmaNew * sigmaNew);
  const double phiNew = 1 / std::sqrt(1 / (phiStar * phiStar) + 1 / v);
  const double muNew = mu + phiNew * phiNew * sum;
  return {muNew * SCALE + CENTRE, phiNew * SCALE, sigmaNew};
}

Rating afterGame(const Rating& player, const Rating& opponent, double score) {
  Rating r = glicko2(player, {{opponent, score}});
  r.deviation = std::clamp(r.deviation, MIN_DEVIATION, MAX_DEVIATION);
  return r;
}

}  // namespace caromi::proto
