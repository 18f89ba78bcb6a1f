/*
 * Builds the opening table of a game, tells which balls a player may aim at and where a ball may
 * be put down, and turns the state into a saved record and back. The constructor picks one of two
 * seeded layouts, and each draws from a single generator, so the order of the draws is part of
 * what a seed means. The layouts also set the broke, open, hand and kitchen flags; targets reads
 * the first two, and canPlace, on which place and freeSpot rely, reads kitchen.
 */
#include "core/game.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/rng.h"

namespace caromi {

std::string_view modeName(Mode m) {
  switch (m) {
    case Mode::cpu:
      return "cpu";
    case Mode::two:
      return "two";
    case Mode::practice:
      return "practice";
    case Mode::daily:
      return "daily";
  }
  return "cpu";
}

// Compares with modeName, so the spellings live in one place. The match is exact, and a mode left
// out of this list cannot be parsed.
std::optional<Mode> parseMode(std::string_view text) {
  for (Mode m : {Mode::cpu, Mode::two, Mode::practice, Mode::daily}) {
    if (modeName(m) == text) return m;
  }
  return std::nullopt;
}

double roundTenth(double v) {
  double t = v * 10;
  double r = std::floor(t);
  if (t - r >= 0.5) r += 1;
  return r / 10;
}

Game::Game(Mode mode_, int level_, std::uint32_t seed, std::string day_,
           std::array<std::string, 2> names)
    : mode(mode_), level(level_), day(std::move(day_)) {
  players[0] = {std::move(names[0]), Group::none, false};
  players[1] = {std::move(names[1]), Group::none, mode == Mode::cpu};
  // Room for every ball, so that a shot's steps never allocate for it.
  potted.reserve(BALL_COUNT);
  if (mode == Mode::daily) {
    dailyLayout(seed);
  } else {
    rack(seed);
  }
}

// Ties each ball's number to its index, and clears position, speed and rolling angles.
void Game::resetBalls(bool on) {
  for (int i = 0; i < BALL_COUNT; ++i) {
    balls[static_cast<std::size_t>(i)] = Ball{i, 0, 0, 0, 0, on, 0, 0};
  }
}

namespace {
// The rack, table units: the spacing of its rows along x and of the balls
// in a row across, and the full width of each ball's random shift (±0.3).
constexpr double RACK_ROW_STEP = 41.967999999999996;
constexpr double RACK_BALL_STEP = 48.4;
constexpr double RACK_JITTER = 0.6;
// Full width across the table of the cue ball's random start on a rack.
constexpr double CUE_RACK_SPREAD = 120;

// Daily tables: seven to nine object balls, each tried at random points of
// a box until one is far enough from the balls placed and from the pockets.
constexpr int DAILY_MIN_BALLS = 7;
constexpr int DAILY_EXTRA_BALLS = 2;
constexpr int DAILY_TRIES = 200;
constexpr double DAILY_MIN_X = 140, DAILY_MAX_X = 1860;
constexpr double DAILY_MIN_Y = 110, DAILY_MAX_Y = 890;
constexpr double DAILY_SPACING_FACTOR = 2.2;     // times CONTACT_DIST: 105.6
constexpr double DAILY_POCKET_CLEAR_SQ = 40000;  // 200 from every pocket centre

// freeSpot searches rings around its centre, table units; with no legal
// point on any ring it answers a fixed corner point, unchecked.
constexpr double FREE_SPOT_RING_STEP = 12;
constexpr double FREE_SPOT_MAX_RING = 900;
constexpr double FREE_SPOT_DIRECTIONS = 16;  // points per ring
constexpr Vec2 FREE_SPOT_FALLBACK = {25, 25};

// respot walks from the foot spot towards the foot rail in these steps.
constexpr double RESPOT_STEP = 4;

// Fisher-Yates from the back, one draw for each k. j falls in 0 to k as long as next() stays below
// 1. Stopping at k = 1 also keeps the unsigned counter from wrapping.
template <std::size_t N>
void shuffle(std::array<int, N>& list, Rng& rng) {
  for (std::size_t k = N - 1; k >= 1; --k) {
    auto j = static_cast<std::size_t>(std::floor(rng.next() * static_cast<double>(k + 1)));
    std::swap(list[k], list[j]);
  }
}
}  // namespace

void Game::rack(std::uint32_t seed) {
  Rng rng(seed);
  resetBalls(true);

  std::array<int, 7> solids{1, 2, 3, 4, 5, 6, 7};
  std::array<int, 7> stripes{9, 10, 11, 12, 13, 14, 15};
  shuffle(solids, rng);
  shuffle(stripes, rng);

  int corner1, corner2;
  // The last of each shuffled list goes to a back corner, so the two corners always hold one solid
  // and one stripe; the draw decides which side gets which.
  if (rng.chance(0.5)) {
    corner1 = solids[6];
    corner2 = stripes[6];
  } else {
    corner1 = stripes[6];
    corner2 = solids[6];
  }
  std::array<int, 12> rest{};
  std::copy_n(solids.begin(), 6, rest.begin());
  std::copy_n(stripes.begin(), 6, rest.begin() + 6);
  shuffle(rest, rng);

  // Fifteen places: the 8 in the middle of the third row, two corners, and twelve filled from rest
  // in order.
  std::size_t nextRest = 0;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c <= r; ++c) {
      int n;
      if (r == 2 && c == 1) {
        n = 8;
      } else if (r == 4 && c == 0) {
        n = corner1;
      } else if (r == 4 && c == 4) {
        n = corner2;
      } else {
        n = rest[nextRest++];
      }
      Ball& b = ball(n);
      b.x = FOOT_SPOT_X + r * RACK_ROW_STEP;
      // Centres each row on the foot spot: in the last row c - 2 runs from -2 to 2, so y is offset
      // by -96.8 to 96.8.
      b.y = FOOT_SPOT_Y + (c - r / 2.0) * RACK_BALL_STEP;
      b.x += (rng.next() - 0.5) * RACK_JITTER;
      b.y += (rng.next() - 0.5) * RACK_JITTER;
    }
  }
  cue().x = CUE_SPOT_X;
  cue().y = CUE_SPOT_Y + (rng.next() - 0.5) * CUE_RACK_SPREAD;

  hand = true;
  kitchen = true;
  broke = false;
  open = true;
}

void Game::dailyLayout(std::uint32_t seed) {
  Rng rng(seed);
  // All balls start off the table, so the spacing test below sees just those already placed.
  resetBalls(false);

  const int count = DAILY_MIN_BALLS + rng.integer(0, DAILY_EXTRA_BALLS);
  std::vector<int> pool{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
  const double spacingSq =
      (CONTACT_DIST * DAILY_SPACING_FACTOR) * (CONTACT_DIST * DAILY_SPACING_FACTOR);

  for (int i = 0; i < count; ++i) {
    auto index =
        static_cast<std::size_t>(std::floor(rng.next() * static_cast<double>(pool.size())));
    int n = pool[index];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
    // A ball that finds no clear point in all its tries stays off, so the table can hold fewer
    // than count. Each try takes two draws whatever the outcome.
    for (int attempt = 0; attempt < DAILY_TRIES; ++attempt) {
      double x = rng.range(DAILY_MIN_X, DAILY_MAX_X);
      double y = rng.range(DAILY_MIN_Y, DAILY_MAX_Y);
      bool clear = true;
      for (const Ball& other : balls) {
        if (!other.on) continue;
        double dx = other.x - x, dy = other.y - y;
        if (!(dx * dx + dy * dy > spacingSq)) {
          clear = false;
          break;
        }
      }
      for (std::size_t p = 0; clear && p < POCKETS.size(); ++p) {
        double dx = POCKETS[p].x - x, dy = POCKETS[p].y - y;
        if (!(dx * dx + dy * dy > DAILY_POCKET_CLEAR_SQ)) clear = false;
      }
      if (clear) {
        Ball& b = ball(n);
        b.x = x;
        b.y = y;
        b.on = true;
        break;
      }
    }
  }
  cue().x = CUE_SPOT_X;
  cue().y = CUE_SPOT_Y;
  cue().on = true;

  // Starts as if the break were over, and with kitchen off the cue ball may be placed on either
  // side of the head line.
  broke = true;
  open = false;
  hand = true;
  kitchen = false;
}

int Game::remaining(Group group) const {
  // The cue ball and the 8 belong to no group and would be counted without this return.
  if (group == Group::none) return 0;
  int count = 0;
  for (const Ball& b : balls) {
    if (b.on && groupOf(b.n) == group) ++count;
  }
  return count;
}

bool Game::onTheEight(int player) const {
  Group g = players[static_cast<std::size_t>(player)].group;
  // The group test matters because remaining gives 0 for no group, which would put a player
  // without one on the 8.
  return g != Group::none && remaining(g) == 0;
}

// Lists balls on the table by rising number, except that before the break the 8 comes last. After
// the break it is left out while the table is open, and later it is the sole target once the
// player's group is cleared. The list is empty if no such ball is left.
std::vector<int> Game::targets(int player) const {
  std::vector<int> list;
  list.reserve(15);
  const bool eightOn = ball(8).on;
  if (solo()) {
    for (int n = 1; n < 16; ++n) {
      if (ball(n).on) list.push_back(n);
    }
  } else if (!broke || open) {
    for (int n = 1; n < 16; ++n) {
      if (n != 8 && ball(n).on) list.push_back(n);
    }
    if (!broke && eightOn) list.push_back(8);
  } else if (onTheEight(player)) {
    if (eightOn) list.push_back(8);
  } else {
    Group g = players[static_cast<std::size_t>(player)].group;
    for (int n = 1; n < 16; ++n) {
      if (ball(n).on && groupOf(n) == g) list.push_back(n);
    }
  }
  return list;
}

bool Game::canPlace(double x, double y) const {
  if (x < INNER_MIN || x > INNER_MAX_X || y < INNER_MIN || y > INNER_MAX_Y) return false;
  if (kitchen && x > HEAD_X) return false;
  // Starts at 1, so the cue ball does not block its own placement.
  for (int n = 1; n < BALL_COUNT; ++n) {
    const Ball& b = ball(n);
    if (!b.on) continue;
    double dx = b.x - x, dy = b.y - y;
    if (dx * dx + dy * dy < FREE_SPOT_SQ) return false;
  }
  return true;
}

// Pulls the point into the allowed area first, so what can still refuse it is another ball too
// near. On refusal the cue ball stays as it was.
bool Game::place(double x, double y) {
  x = std::clamp(x, INNER_MIN, kitchen ? HEAD_X : INNER_MAX_X);
  y = std::clamp(y, INNER_MIN, INNER_MAX_Y);
  if (!canPlace(x, y)) return false;
  cue().x = x;
  cue().y = y;
  cue().on = true;
  return true;
}

// Tries rings of radius 0, 12, 24 and so on up to 888, and returns the first legal point, so a
// nearer ring wins. Nothing is moved, and the kitchen limit holds through canPlace.
Vec2 Game::freeSpot(double x0, double y0) const {
  for (double rho = 0; rho < FREE_SPOT_MAX_RING; rho += FREE_SPOT_RING_STEP) {
    for (int k = 0; k < FREE_SPOT_DIRECTIONS; ++k) {
      // FREE_SPOT_DIRECTIONS is a double to keep this from being integer division: k = 4 gives
      // 0.25, a quarter turn.
      double theta = (k / FREE_SPOT_DIRECTIONS) * (2 * std::numbers::pi);
      double x = x0 + std::cos(theta) * rho;
      double y = y0 + std::sin(theta) * rho;
      if (canPlace(x, y)) return {x, y};
    }
  }
  return FREE_SPOT_FALLBACK;
}

// Puts the ball at rest on the first point of the line that no other ball overlaps, the cue ball
// included. If the whole line is taken, it goes on the foot spot unchecked.
void Game::respot(int n) {
  Ball& b = ball(n);
  b.on = true;
  b.vx = 0;
  b.vy = 0;
  for (double x = FOOT_SPOT_X; x < INNER_MAX_X; x += RESPOT_STEP) {
    bool free = true;
    for (const Ball& other : balls) {
      if (other.n == n || !other.on) continue;
      double dx = other.x - x, dy = other.y - FOOT_SPOT_Y;
      if (dx * dx + dy * dy < CONTACT_SQ) {
        free = false;
        break;
      }
    }
    if (free) {
      b.x = x;
      b.y = FOOT_SPOT_Y;
      return;
    }
  }
  b.x = FOOT_SPOT_X;
  b.y = FOOT_SPOT_Y;
}

// Speeds and rolling angles are not kept, and positions are rounded to a tenth, so this suits a
// table at rest.
RunSnapshot Game::snapshot() const {
  RunSnapshot s;
  s.mode = mode;
  s.level = level;
  s.day = day;
  for (std::size_t i = 0; i < 16; ++i) {
    s.balls[i] = {balls[i].n, roundTenth(balls[i].x), roundTenth(balls[i].y), balls[i].on};
  }
  s.turn = turn;
  s.open = open;
  s.broke = broke;
  s.hand = hand;
  s.kitchen = kitchen;
  s.groups = {players[0].group, players[1].group};
  s.shots = shots;
  s.pots = pots;
  s.breaker = breaker;
  s.fouls = fouls;
  return s;
}

bool Game::restore(const RunSnapshot& snap) {
  // Checks everything before the first write, so a refused snapshot leaves the game unchanged.
  // Numbers must be in range and not repeated, but may come in any order. Mode, level and day are
  // not applied; they stay as constructed.
  std::array<bool, BALL_COUNT> seen{};
  for (const auto& b : snap.balls) {
    if (b.n < 0 || b.n >= BALL_COUNT || seen[static_cast<std::size_t>(b.n)]) return false;
    if (!std::isfinite(b.x) || !std::isfinite(b.y)) return false;
    seen[static_cast<std::size_t>(b.n)] = true;
  }
  if ((snap.turn != 0 && snap.turn != 1) || (snap.breaker != 0 && snap.breaker != 1)) return false;

  for (const auto& sb : snap.balls) {
    Ball& b = ball(sb.n);
    b.x = sb.x;
    b.y = sb.y;
    b.on = sb.on;
    b.vx = 0;
    b.vy = 0;
  }
  turn = snap.turn;
  open = snap.open;
  broke = snap.broke;
  hand = snap.hand;
  kitchen = snap.kitchen;
  players[0].group = snap.groups[0];
  players[1].group = snap.groups[1];
  shots = snap.shots;
  pots = snap.pots;
  breaker = snap.breaker;
  fouls = snap.fouls;
  return true;
}

Game Game::clone() const {
  Game copy = *this;
  copy.potted.clear();
  // Copying a vector need not carry over its spare capacity, so the room is reserved again.
  copy.potted.reserve(BALL_COUNT);
  copy.ev.clear();
  return copy;
}

}  // namespace caromi
