// Fixed-step shot simulation. The order of every operation below is part of
// the behaviour: a shot replayed on a clone must unfold to the same bits.
#include <algorithm>
#include <cmath>

#include "core/game.h"

namespace caromi {

namespace {
// One step of rolling friction and motion for a moving ball; false when it
// stops instead (then it does not move in this step).
inline bool roll(Ball& b) {
  const double v = std::sqrt(b.vx * b.vx + b.vy * b.vy);
  const double v2 = v - (ROLL_DECEL + DRAG * v) * DT;
  if (v2 <= STOP_SPEED) {
    b.vx = 0;
    b.vy = 0;
    return false;
  }
  const double k = v2 / v;
  b.vx *= k;
  b.vy *= k;
  const double dx = b.vx * DT, dy = b.vy * DT;
  b.x += dx;
  b.y += dy;
  b.ax += dx / 24;
  b.ay += dy / 24;
  return true;
}

// Bitwise ors: one test instead of four unpredictable branches.
bool inBand(const Ball& b) {
  return (b.x < 26) | (b.x > 1974) | (b.y < 26) | (b.y > 974);
}

// For a ball at rest: no cushion would push it and no pocket would take it.
bool edgeTestsLeaveAlone(const Ball& b) {
  for (const Cushion& seg : CUSHIONS) {
    const double ex = seg.x2 - seg.x1, ey = seg.y2 - seg.y1;
    double t = ((b.x - seg.x1) * ex + (b.y - seg.y1) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    const double ox = b.x - (seg.x1 + ex * t), oy = b.y - (seg.y1 + ey * t);
    const double w = ox * ox + oy * oy;
    if (w < CUSHION_TOUCH_SQ && w != 0) return false;
  }
  if (b.x < -60 || b.x > 2060 || b.y < -60 || b.y > 1060) return false;
  for (const Pocket& pk : POCKETS) {
    const double dx = b.x - pk.x, dy = b.y - pk.y;
    if (dx * dx + dy * dy < pk.r * pk.r) return false;
  }
  return true;
}

// Room left for rounding: positions stay below 2100, so the drift of
// thousands of additions is far smaller than this.
constexpr double SLACK = 1e-6;
}  // namespace

void Game::shoot(double angle, double power, double spin) {
  if (moving || over) return;
  power = std::clamp(power, 0.02, 1.0);
  const double speed = power * (broke ? SHOT_SPEED : BREAK_SPEED);
  const double c = std::cos(angle), s = std::sin(angle);
  cue().vx = speed * c;
  cue().vy = speed * s;

  firstHit = -1;
  potted.clear();
  railAfter = false;
  onEight = onTheEight(turn);
  follow = std::clamp(spin, -1.0, 1.0);
  followDir = {c, s};
  followDone = false;

  moving = true;
  hand = false;
  kitchen = false;
  shots[static_cast<std::size_t>(turn)] += 1;
  time = 0;
}

void Game::pot(Ball& b, int pocket) {
  b.on = false;
  b.vx = 0;
  b.vy = 0;
  potted.push_back(b.n);
  ev.pots.push_back({b.n, pocket});
}

namespace {
// True when the two balls are closer than 48 but not at the same centre.
inline bool touching(const Ball& p, const Ball& q) {
  const double dx = q.x - p.x;
  if ((dx >= 48) | (dx <= -48)) return false;  // then dx * dx + dy * dy >= 2304
  const double dy = q.y - p.y;
  const double d2 = dx * dx + dy * dy;
  return d2 < CONTACT_SQ && d2 != 0;
}
}  // namespace

bool Game::anyContact(const std::uint8_t* moving, int movingCount, const std::uint8_t* resting,
                      int restingCount) const {
  // Only pairs with a moving ball can act: a pair touching at rest is skipped.
  for (int m = 0; m < movingCount; ++m) {
    const Ball& p = balls[moving[m]];
    for (int k = m + 1; k < movingCount; ++k) {
      if (touching(p, balls[moving[k]])) return true;
    }
    for (int k = 0; k < restingCount; ++k) {
      if (touching(p, balls[resting[k]])) return true;
    }
  }
  return false;
}

void Game::resolveContacts() {
  for (std::size_t i = 0; i < 16; ++i) {
    Ball& a = balls[i];
    if (!a.on) continue;
    for (std::size_t j = i + 1; j < 16; ++j) {
      Ball& b = balls[j];
      if (!b.on) continue;
      // Far apart along x means far apart: the cheapest test goes first.
      const double dx = b.x - a.x;
      if ((dx >= 48) | (dx <= -48)) continue;
      if (a.atRest() && b.atRest()) continue;
      const double dy = b.y - a.y;
      const double q = dx * dx + dy * dy;
      if (q >= CONTACT_SQ || q == 0) continue;
      const double dist = std::sqrt(q);
      const double ux = dx / dist, uy = dy / dist;
      const double push = (48 - dist) / 2;
      a.x -= ux * push;
      a.y -= uy * push;
      b.x += ux * push;
      b.y += uy * push;
      const double s = (a.vx - b.vx) * ux + (a.vy - b.vy) * uy;
      if (s <= 0) continue;
      const double f = s * 1.95 / 2;
      a.vx -= f * ux;
      a.vy -= f * uy;
      b.vx += f * ux;
      b.vy += f * uy;
      ev.hits.push_back(s);
      if (i == 0) {
        if (firstHit < 0) firstHit = b.n;
        if (follow != 0 && !followDone) {
          followDone = true;
          a.vx += followDir.x * s * 0.55 * follow;
          a.vy += followDir.y * s * 0.55 * follow;
        }
      }
    }
  }
}

bool Game::step() {
  time += DT;

  // Motion with rolling friction, noting which balls are on the table and
  // which of them still move afterwards.
  std::uint8_t onTable[16] = {}, moving[16] = {}, resting[16] = {};
  int onCount = 0, movingCount = 0, restingCount = 0;
  for (Ball& b : balls) {
    if (!b.on) continue;
    onTable[onCount++] = static_cast<std::uint8_t>(b.n);
    if (b.atRest()) {
      resting[restingCount++] = static_cast<std::uint8_t>(b.n);
      continue;
    }
    if (roll(b)) {
      moving[movingCount++] = static_cast<std::uint8_t>(b.n);
    } else {
      resting[restingCount++] = static_cast<std::uint8_t>(b.n);
    }
  }

  // Ball contacts. The exact pair loop runs only when some pair would act.
  const bool contact = anyContact(moving, movingCount, resting, restingCount);
  if (contact) resolveContacts();

  // Cushions and pockets, only near the edges.
  for (int k = 0; k < onCount; ++k) {
    Ball& b = balls[onTable[k]];
    if (!inBand(b)) continue;
    for (const Cushion& seg : CUSHIONS) {
      const double ex = seg.x2 - seg.x1, ey = seg.y2 - seg.y1;
      double t = ((b.x - seg.x1) * ex + (b.y - seg.y1) * ey) / (ex * ex + ey * ey);
      t = std::clamp(t, 0.0, 1.0);
      const double cx = seg.x1 + ex * t, cy = seg.y1 + ey * t;
      const double ox = b.x - cx, oy = b.y - cy;
      const double w = ox * ox + oy * oy;
      if (w >= CUSHION_TOUCH_SQ || w == 0) continue;
      const double len = std::sqrt(w);
      const double mx = ox / len, my = oy / len;
      b.x = cx + mx * 24;
      b.y = cy + my * 24;
      const double vn = b.vx * mx + b.vy * my;
      if (vn < 0) {
        b.vx -= 1.76 * vn * mx;
        b.vy -= 1.76 * vn * my;
        b.vx *= 0.97;
        b.vy *= 0.97;
        ev.rails.push_back(-vn);
        if (firstHit >= 0) railAfter = true;
      }
    }
    for (std::size_t p = 0; p < POCKETS.size(); ++p) {
      const Pocket& pk = POCKETS[p];
      const double dx = b.x - pk.x, dy = b.y - pk.y;
      const bool escaped = b.x < -60 || b.x > 2060 || b.y < -60 || b.y > 1060;
      if (dx * dx + dy * dy < pk.r * pk.r || escaped) {
        pot(b, static_cast<int>(p));
        break;
      }
    }
  }

  // End test. Without a contact only the balls that moved can still move:
  // cushions never stop a ball and pockets take it off the table.
  bool anyMoving = false;
  const std::uint8_t* candidates = contact ? onTable : moving;
  const int candidateCount = contact ? onCount : movingCount;
  for (int k = 0; k < candidateCount && !anyMoving; ++k) {
    const Ball& b = balls[candidates[k]];
    anyMoving = b.on && !b.atRest();
  }
  if (!anyMoving || time > 30) {
    for (Ball& b : balls) {
      b.vx = 0;
      b.vy = 0;
    }
  }
  return anyMoving && time <= 30;
}

int Game::quietSteps(int limit) const {
  // How far each moving ball could travel per step: speeds only fall while
  // balls roll freely.
  int movingCount = 0;
  for (const Ball& b : balls) {
    if (!b.on) continue;
    if (b.atRest()) {
      // A resting ball in the band must be one the edge tests leave alone.
      if (inBand(b) && !edgeTestsLeaveAlone(b)) return 0;
      continue;
    }
    ++movingCount;
    const double v = std::sqrt(b.vx * b.vx + b.vy * b.vy);
    // Out of the edge band for the whole stretch.
    const double room = std::min(std::min(b.x - 26, 1974 - b.x), std::min(b.y - 26, 974 - b.y));
    if (room <= SLACK) return 0;
    limit = std::min(limit, static_cast<int>((room - SLACK) / (v * DT)));
    if (limit <= 0) return 0;
  }
  if (movingCount == 0 || movingCount > 4) return 0;
  // No pair with a moving ball closer than 48 for the whole stretch.
  for (const Ball& p : balls) {
    if (!p.on || p.atRest()) continue;
    const double vp = std::sqrt(p.vx * p.vx + p.vy * p.vy);
    for (const Ball& q : balls) {
      if (&q == &p || !q.on) continue;
      const double vq = q.atRest() ? 0 : std::sqrt(q.vx * q.vx + q.vy * q.vy);
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double gap = std::sqrt(dx * dx + dy * dy) - 48;
      if (gap <= SLACK) return 0;
      limit = std::min(limit, static_cast<int>((gap - SLACK) / ((vp + vq) * DT)));
      if (limit <= 0) return 0;
    }
  }
  // The 30 s limit must not fall inside the stretch.
  const double timeLeft = 30 - time - 2 * DT;
  if (timeLeft <= 0) return 0;
  return std::min(limit, static_cast<int>(timeLeft / DT));
}

bool Game::motionStep(std::uint8_t* moving, int& movingCount) {
  time += DT;
  // Balls only stop here, so the list of moving balls only shrinks.
  int still = 0;
  for (int k = 0; k < movingCount; ++k) {
    if (roll(balls[moving[k]])) moving[still++] = moving[k];
  }
  movingCount = still;
  // Nothing stops a ball but friction here, and the stretch ends before
  // 30 s, so this is the end test of a full step.
  return movingCount > 0;
}

int Game::runToRest(int maxSteps) {
  int steps = 0;
  int recheck = 0;  // full steps to take before looking for a quiet stretch again
  while (steps < maxSteps) {
    if (recheck == 0) {
      const int quiet = quietSteps(maxSteps - steps);
      if (quiet >= 8) {
        std::uint8_t moving[16];
        int movingCount = 0;
        for (const Ball& b : balls) {
          if (b.on && !b.atRest()) moving[movingCount++] = static_cast<std::uint8_t>(b.n);
        }
        for (int k = 0; k < quiet; ++k) {
          ++steps;
          if (!motionStep(moving, movingCount)) {
            // Every ball has stopped: a full step would now zero all
            // velocities and report the end.
            for (Ball& b : balls) {
              b.vx = 0;
              b.vy = 0;
            }
            return steps;
          }
        }
        continue;
      }
      recheck = 8;
    }
    --recheck;
    ++steps;
    if (!step()) return steps;
  }
  return steps;
}

}  // namespace caromi
