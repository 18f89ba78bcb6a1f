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
  potted.reserve(16);
  if (mode == Mode::daily) {
    dailyLayout(seed);
  } else {
    rack(seed);
  }
}

void Game::resetBalls(bool on) {
  for (int i = 0; i < 16; ++i) {
    balls[static_cast<std::size_t>(i)] = Ball{i, 0, 0, 0, 0, on, 0, 0};
  }
}

namespace {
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
      b.x = 1500 + r * 41.967999999999996;
      b.y = 500 + (c - r / 2.0) * 48.4;
      b.x += (rng.next() - 0.5) * 0.6;
      b.y += (rng.next() - 0.5) * 0.6;
    }
  }
  cue().x = 380;
  cue().y = 500 + (rng.next() - 0.5) * 120;

  hand = true;
  kitchen = true;
  broke = false;
  open = true;
}

void Game::dailyLayout(std::uint32_t seed) {
  Rng rng(seed);
  resetBalls(false);

  const int count = 7 + rng.integer(0, 2);
  std::vector<int> pool{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
  const double spacingSq = (48 * 2.2) * (48 * 2.2);

  for (int i = 0; i < count; ++i) {
    auto index =
        static_cast<std::size_t>(std::floor(rng.next() * static_cast<double>(pool.size())));
    int n = pool[index];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
    for (int attempt = 0; attempt < 200; ++attempt) {
      double x = rng.range(140, 1860);
      double y = rng.range(110, 890);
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
        if (!(dx * dx + dy * dy > 40000)) clear = false;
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

  broke = true;
  open = false;
  hand = true;
  kitchen = false;
}

int Game::remaining(Group group) const {
  if (group == Group::none) return 0;
  int count = 0;
  for (const Ball& b : balls) {
    if (b.on && groupOf(b.n) == group) ++count;
  }
  return count;
}

bool Game::onTheEight(int player) const {
  Group g = players[static_cast<std::size_t>(player)].group;
  return g != Group::none && remaining(g) == 0;
}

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
  if (x < 24 || x > 1976 || y < 24 || y > 976) return false;
  if (kitchen && x > HEAD_X) return false;
  for (int n = 1; n < 16; ++n) {
    const Ball& b = ball(n);
    if (!b.on) continue;
    double dx = b.x - x, dy = b.y - y;
    if (dx * dx + dy * dy < FREE_SPOT_SQ) return false;
  }
  return true;
}

bool Game::place(double x, double y) {
  x = std::clamp(x, 24.0, kitchen ? HEAD_X : 1976.0);
  y = std::clamp(y, 24.0, 976.0);
  if (!canPlace(x, y)) return false;
  cue().x = x;
  cue().y = y;
  cue().on = true;
  return true;
}

Vec2 Game::freeSpot(double x0, double y0) const {
  for (double rho = 0; rho < 900; rho += 12) {
    for (int k = 0; k < 16; ++k) {
      double theta = (k / 16.0) * (2 * std::numbers::pi);
      double x = x0 + std::cos(theta) * rho;
      double y = y0 + std::sin(theta) * rho;
      if (canPlace(x, y)) return {x, y};
    }
  }
  return {25, 25};
}

void Game::respot(int n) {
  Ball& b = ball(n);
  b.on = true;
  b.vx = 0;
  b.vy = 0;
  for (double x = 1500; x < 1976; x += 4) {
    bool free = true;
    for (const Ball& other : balls) {
      if (other.n == n || !other.on) continue;
      double dx = other.x - x, dy = other.y - 500;
      if (dx * dx + dy * dy < CONTACT_SQ) {
        free = false;
        break;
      }
    }
    if (free) {
      b.x = x;
      b.y = 500;
      return;
    }
  }
  b.x = FOOT_SPOT_X;
  b.y = FOOT_SPOT_Y;
}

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
  std::array<bool, 16> seen{};
  for (const auto& b : snap.balls) {
    if (b.n < 0 || b.n > 15 || seen[static_cast<std::size_t>(b.n)]) return false;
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
  copy.potted.reserve(16);
  copy.ev.clear();
  return copy;
}

}  // namespace caromi
