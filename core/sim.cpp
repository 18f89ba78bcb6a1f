// Fixed-step shot simulation. The order of every operation below is part of
// the behaviour: a shot replayed on a clone must unfold to the same bits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/game.h"
#include "core/shot_run.h"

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
  b.ax += dx / BALL_R;
  b.ay += dy / BALL_R;
  return true;
}

// Bitwise ors: one test instead of four unpredictable branches.
bool inBand(const Ball& b) {
  return (b.x < EDGE_BAND) | (b.x > EDGE_BAND_FAR_X) | (b.y < EDGE_BAND) | (b.y > EDGE_BAND_FAR_Y);
}

// False when the ball's centre lies more than BALL_R beyond the segment's box
// along x or y: it is then farther than 23.99 from the segment, and the
// exact test would pass it by too.
inline bool nearCushion(const Ball& b, const Cushion& seg) {
  return b.x >= std::min(seg.x1, seg.x2) - BALL_R && b.x <= std::max(seg.x1, seg.x2) + BALL_R &&
         b.y >= std::min(seg.y1, seg.y2) - BALL_R && b.y <= std::max(seg.y1, seg.y2) + BALL_R;
}

// Beyond the outer limits: the ball has left the table.
inline bool escaped(const Ball& b) {
  return b.x < -ESCAPE_MARGIN || b.x > TW + ESCAPE_MARGIN || b.y < -ESCAPE_MARGIN ||
         b.y > TH + ESCAPE_MARGIN;
}

// For a ball at rest: no cushion would push it and no pocket would take it.
bool edgeTestsLeaveAlone(const Ball& b) {
  for (const Cushion& seg : CUSHIONS) {
    if (!nearCushion(b, seg)) continue;
    const double ex = seg.x2 - seg.x1, ey = seg.y2 - seg.y1;
    double t = ((b.x - seg.x1) * ex + (b.y - seg.y1) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    const double ox = b.x - (seg.x1 + ex * t), oy = b.y - (seg.y1 + ey * t);
    const double w = ox * ox + oy * oy;
    if (w < CUSHION_TOUCH_SQ && w != 0) return false;
  }
  if (escaped(b)) return false;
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
  power = std::clamp(power, MIN_POWER, 1.0);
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
// True when the two balls are closer than CONTACT_DIST but not at the same centre.
inline bool touching(const Ball& p, const Ball& q) {
  const double dx = q.x - p.x;
  if ((dx >= CONTACT_DIST) | (dx <= -CONTACT_DIST)) return false;  // then too far apart in all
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
  for (std::size_t i = 0; i < BALL_COUNT; ++i) {
    Ball& a = balls[i];
    if (!a.on) continue;
    for (std::size_t j = i + 1; j < BALL_COUNT; ++j) {
      Ball& b = balls[j];
      if (!b.on) continue;
      // Far apart along x means far apart: the cheapest test goes first.
      const double dx = b.x - a.x;
      if ((dx >= CONTACT_DIST) | (dx <= -CONTACT_DIST)) continue;
      if (a.atRest() && b.atRest()) continue;
      const double dy = b.y - a.y;
      const double q = dx * dx + dy * dy;
      if (q >= CONTACT_SQ || q == 0) continue;
      const double dist = std::sqrt(q);
      const double ux = dx / dist, uy = dy / dist;
      const double push = (CONTACT_DIST - dist) / 2;
      a.x -= ux * push;
      a.y -= uy * push;
      b.x += ux * push;
      b.y += uy * push;
      const double s = (a.vx - b.vx) * ux + (a.vy - b.vy) * uy;
      if (s <= 0) continue;
      const double f = s * BALL_IMPULSE / 2;  // shared between equal masses
      a.vx -= f * ux;
      a.vy -= f * uy;
      b.vx += f * ux;
      b.vy += f * uy;
      ev.hits.push_back(s);
      if (i == 0) {
        if (firstHit < 0) firstHit = b.n;
        if (follow != 0 && !followDone) {
          followDone = true;
          a.vx += followDir.x * s * FOLLOW_KICK * follow;
          a.vy += followDir.y * s * FOLLOW_KICK * follow;
        }
      }
    }
  }
}

bool Game::step() {
  time += DT;

  // Motion with rolling friction, noting which balls are on the table and
  // which of them still move afterwards.
  std::uint8_t onTable[BALL_COUNT] = {}, moving[BALL_COUNT] = {}, resting[BALL_COUNT] = {};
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
      if (!nearCushion(b, seg)) continue;
      const double ex = seg.x2 - seg.x1, ey = seg.y2 - seg.y1;
      double t = ((b.x - seg.x1) * ex + (b.y - seg.y1) * ey) / (ex * ex + ey * ey);
      t = std::clamp(t, 0.0, 1.0);
      const double cx = seg.x1 + ex * t, cy = seg.y1 + ey * t;
      const double ox = b.x - cx, oy = b.y - cy;
      const double w = ox * ox + oy * oy;
      if (w >= CUSHION_TOUCH_SQ || w == 0) continue;
      const double len = std::sqrt(w);
      const double mx = ox / len, my = oy / len;
      b.x = cx + mx * BALL_R;
      b.y = cy + my * BALL_R;
      const double vn = b.vx * mx + b.vy * my;
      if (vn < 0) {
        b.vx -= CUSHION_BOUNCE * vn * mx;
        b.vy -= CUSHION_BOUNCE * vn * my;
        b.vx *= CUSHION_KEEP;
        b.vy *= CUSHION_KEEP;
        ev.rails.push_back(-vn);
        if (firstHit >= 0) railAfter = true;
      }
    }
    for (std::size_t p = 0; p < POCKETS.size(); ++p) {
      const Pocket& pk = POCKETS[p];
      const double dx = b.x - pk.x, dy = b.y - pk.y;
      if (dx * dx + dy * dy < pk.r * pk.r || escaped(b)) {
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
  if (!anyMoving || time > MAX_SHOT_TIME) {
    for (Ball& b : balls) {
      b.vx = 0;
      b.vy = 0;
    }
  }
  return anyMoving && time <= MAX_SHOT_TIME;
}

double rollingReach(double speed) {
  // A free step turns speed v into v (1 - DRAG DT) - ROLL_DECEL DT, so after
  // n steps it is (v + c) a^n - c, with a = 1 - DRAG DT and c = ROLL_DECEL /
  // DRAG. The distance rolled, DT times the sum of those speeds while they
  // stay above STOP_SPEED, is at most the integral of that falling curve down
  // to zero: DT (v - c ln(1 + v / c)) / -ln a. As ln(1 + x) >= 2x / (2 + x),
  // that is at most DT v^2 / (2c + v) / -ln a. The margins cover rounding
  // over the at most 9000 steps of a shot, which is far below REACH_MARGIN.
  constexpr double REACH_SCALE = 1 + 1e-9;  // relative margin
  constexpr double REACH_MARGIN = 1e-3;     // table units
  const double c = ROLL_DECEL / DRAG;
  const double perLn = DT / -std::log1p(-DRAG * DT);
  return perLn * speed * speed / (2 * c + speed) * REACH_SCALE + REACH_MARGIN;
}

namespace {
constexpr int UNBOUNDED = std::numeric_limits<int>::max();
// Shorter quiet stretches are not worth looking for.
constexpr int MIN_STRETCH = 8;
// More steps than any shot lasts, and still an int.
constexpr int STEP_CAP = 1000000000;

// Steps for which something closing in by at most `rate` per step, and by at
// most `most` in all, stays short of `room`.
inline int stepsShort(double room, double rate, double most) {
  if (room <= SLACK) return 0;
  if (most < room - SLACK) return UNBOUNDED;
  const double steps = (room - SLACK) / rate;
  return steps >= STEP_CAP ? STEP_CAP : static_cast<int>(steps);
}
}  // namespace

int Game::quietLimit() const {
  // Rolling freely, a ball keeps its direction and only slows down: per step
  // it moves at most v DT along its path, |vx| DT along x and |vy| DT along y,
  // and in all no further than its rolling reach.
  struct Mover {
    const Ball* b;
    double v, ux, uy, reach;
  };
  Mover movers[BALL_COUNT];
  int moverOf[BALL_COUNT];
  int movingCount = 0;
  int limit = UNBOUNDED;
  for (const Ball& b : balls) {
    if (!b.on) continue;
    if (b.atRest()) {
      // A resting ball in the band must be one the edge tests leave alone.
      if (inBand(b) && !edgeTestsLeaveAlone(b)) return 0;
      continue;
    }
    if (inBand(b)) return 0;
    const double v = std::sqrt(b.vx * b.vx + b.vy * b.vy);
    if (!(v > 0)) return 0;  // too slow to square: it stops at the next step
    const Mover m{&b, v, b.vx / v, b.vy / v, rollingReach(v)};
    // Out of the edge band, on the sides it heads towards.
    if (b.vx != 0) {
      limit = std::min(limit, stepsShort(b.vx > 0 ? EDGE_BAND_FAR_X - b.x : b.x - EDGE_BAND,
                                         std::fabs(b.vx) * DT, std::fabs(m.ux) * m.reach));
    }
    if (b.vy != 0) {
      limit = std::min(limit, stepsShort(b.vy > 0 ? EDGE_BAND_FAR_Y - b.y : b.y - EDGE_BAND,
                                         std::fabs(b.vy) * DT, std::fabs(m.uy) * m.reach));
    }
    if (limit < MIN_STRETCH) return 0;
    moverOf[b.n] = movingCount;
    movers[movingCount++] = m;
  }
  // No pair with a moving ball closer than CONTACT_DIST.
  constexpr double NEAR = CONTACT_DIST + SLACK;
  for (int i = 0; i < movingCount; ++i) {
    const Mover& p = movers[i];
    for (const Ball& q : balls) {
      if (&q == p.b || !q.on) continue;
      const double wx = q.x - p.b->x, wy = q.y - p.b->y;
      const double d2 = wx * wx + wy * wy;
      if (d2 <= NEAR * NEAR) return 0;
      // Too far apart to matter within the limit found so far, even if both
      // came straight at each other.
      if (limit != UNBOUNDED) {
        const double vq = q.atRest() ? 0 : movers[moverOf[q.n]].v;
        const double far = NEAR + (p.v + vq) * DT * limit;
        if (d2 > far * far) continue;
      }
      if (q.atRest()) {
        // The path comes within CONTACT_DIST of the resting centre only if it
        // heads towards it and passes closer than that.
        const double along = wx * p.ux + wy * p.uy;
        if (along <= 0) continue;
        const double across = std::fabs(wx * p.uy - wy * p.ux);
        if (across >= NEAR) continue;
        const double enter = along - std::sqrt(NEAR * NEAR - across * across);
        limit = std::min(limit, stepsShort(enter, p.v * DT, p.reach));
      } else if (q.n > p.b->n) {
        // Two moving balls, seen along the line between their centres: each
        // closes in at most by its own motion's component on that line.
        const Mover* other = &movers[moverOf[q.n]];
        const double d = std::sqrt(d2);
        const double cp = std::max(0.0, (wx * p.ux + wy * p.uy) / d);
        const double cq = std::max(0.0, -(wx * other->ux + wy * other->uy) / d);
        limit = std::min(limit, stepsShort(d - CONTACT_DIST, (cp * p.v + cq * other->v) * DT,
                                           cp * p.reach + cq * other->reach));
      }
      if (limit < MIN_STRETCH) return 0;
    }
  }
  return limit;
}

int Game::stretchWithin(int steps) const {
  if (steps <= 0) return 0;
  // Nothing moving: the next full step ends the shot.
  bool anyMoving = false;
  for (const Ball& b : balls)
    anyMoving = anyMoving || (b.on && !b.atRest());
  if (!anyMoving) return 0;
  // The MAX_SHOT_TIME limit must not fall inside the stretch.
  const double timeLeft = MAX_SHOT_TIME - time - 2 * DT;
  if (timeLeft <= 0) return 0;
  return std::min(steps, static_cast<int>(timeLeft / DT));
}

bool Game::quietToEnd() const {
  return quietLimit() == UNBOUNDED;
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
  // MAX_SHOT_TIME, so this is the end test of a full step.
  return movingCount > 0;
}

void ShotRun::lookAhead() {
  const int limit = game_->quietLimit();
  quietToEnd_ = limit == UNBOUNDED;
  const int quiet = game_->stretchWithin(std::min(limit, maxSteps_ - steps_));
  if (quiet >= MIN_STRETCH) {
    quietLeft_ = quiet;
    movingCount_ = 0;
    for (const Ball& b : game_->balls) {
      if (b.on && !b.atRest()) moving_[movingCount_++] = static_cast<std::uint8_t>(b.n);
    }
  } else {
    recheck_ = MIN_STRETCH;
  }
}

void ShotRun::stretchStopped() {
  // Every ball has stopped inside a quiet stretch: a full step would now zero
  // all velocities and report the end.
  for (Ball& b : game_->balls) {
    b.vx = 0;
    b.vy = 0;
  }
  ended_ = true;
}

bool ShotRun::advance() {
  if (ended_ || steps_ >= maxSteps_) {
    ended_ = true;
    return false;
  }
  if (steps_ == 0) lookAhead();
  ++steps_;
  if (quietLeft_ > 0) {
    --quietLeft_;
    if (!game_->motionStep(moving_, movingCount_)) {
      stretchStopped();
    }
  } else {
    --recheck_;
    ended_ = !game_->step();
  }
  checkpoint_ = !ended_ && quietLeft_ == 0 && recheck_ == 0;
  if (checkpoint_) lookAhead();
  return !ended_;
}

namespace {
// The moving balls of quiet stretches laid out field by field, so that the
// same arithmetic as roll() runs on several balls per instruction.
struct Lanes {
  static constexpr int SIZE = 256;  // even
  alignas(16) double x[SIZE], y[SIZE], vx[SIZE], vy[SIZE], ax[SIZE], ay[SIZE];
  alignas(16) double until[SIZE];  // the lane's last step in this batch
  int stoppedAt[SIZE];             // the step in which the ball stopped, 0 while it rolls
  int count = 0;

  void add(const Ball& b, int steps) {
    const int i = count++;
    x[i] = b.x;
    y[i] = b.y;
    vx[i] = b.vx;
    vy[i] = b.vy;
    ax[i] = b.ax;
    ay[i] = b.ay;
    until[i] = steps;
    stoppedAt[i] = 0;
  }

#if defined(__SSE2__)
  // Stores the lanes of `value` that are live, leaving the others.
  static void keep(double* field, __m128d live, __m128d value) {
    const __m128d old = _mm_load_pd(field);
    _mm_store_pd(field, _mm_or_pd(_mm_and_pd(live, value), _mm_andnot_pd(live, old)));
  }
#endif

  // Steps of friction and motion for every lane up to its own last step, two
  // lanes at a time (the count is kept even): the arithmetic of roll(), to
  // the bit. A stopped ball has speed 0, so it stays stopped and in place.
  template <bool ANGLES>
  void roll(int steps) {
#if defined(__SSE2__)
    const __m128d decel = _mm_set1_pd(ROLL_DECEL), drag = _mm_set1_pd(DRAG);
    const __m128d dt = _mm_set1_pd(DT), stopSpeed = _mm_set1_pd(STOP_SPEED);
    const __m128d zero = _mm_setzero_pd(), radius = _mm_set1_pd(BALL_R);
    for (int s = 1; s <= steps; ++s) {
      const __m128d step = _mm_set1_pd(s);
      for (int i = 0; i < count; i += 2) {
        // Lanes past their last step keep every field as it is.
        const __m128d live = _mm_cmple_pd(step, _mm_load_pd(until + i));
        const __m128d px = _mm_load_pd(vx + i), py = _mm_load_pd(vy + i);
        const __m128d v = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(px, px), _mm_mul_pd(py, py)));
        const __m128d v2 = _mm_sub_pd(v, _mm_mul_pd(_mm_add_pd(decel, _mm_mul_pd(drag, v)), dt));
        const __m128d stop = _mm_cmple_pd(v2, stopSpeed);
        const __m128d k = _mm_div_pd(v2, v);
        const int stopped =
            _mm_movemask_pd(_mm_and_pd(live, _mm_and_pd(stop, _mm_cmpneq_pd(v, zero))));
        if (stopped & 1) stoppedAt[i] = s;
        if (stopped & 2) stoppedAt[i + 1] = s;
        const __m128d nx = _mm_andnot_pd(stop, _mm_mul_pd(px, k));
        const __m128d ny = _mm_andnot_pd(stop, _mm_mul_pd(py, k));
        const __m128d dx = _mm_mul_pd(nx, dt), dy = _mm_mul_pd(ny, dt);
        keep(vx + i, live, nx);
        keep(vy + i, live, ny);
        keep(x + i, live, _mm_add_pd(_mm_load_pd(x + i), dx));
        keep(y + i, live, _mm_add_pd(_mm_load_pd(y + i), dy));
        if constexpr (ANGLES) {
          keep(ax + i, live, _mm_add_pd(_mm_load_pd(ax + i), _mm_div_pd(dx, radius)));
          keep(ay + i, live, _mm_add_pd(_mm_load_pd(ay + i), _mm_div_pd(dy, radius)));
        }
      }
    }
#else
    for (int s = 1; s <= steps; ++s) {
      for (int i = 0; i < count; ++i) {
        if (s > until[i]) continue;
        Ball b;
        b.vx = vx[i];
        b.vy = vy[i];
        b.x = x[i];
        b.y = y[i];
        b.ax = ax[i];
        b.ay = ay[i];
        const bool moved = ::caromi::roll(b);
        if (!moved && (vx[i] != 0 || vy[i] != 0)) stoppedAt[i] = s;
        vx[i] = b.vx;
        vy[i] = b.vy;
        x[i] = b.x;
        y[i] = b.y;
        if constexpr (ANGLES) {
          ax[i] = b.ax;
          ay[i] = b.ay;
        }
      }
    }
#endif
  }
};
}  // namespace

void ShotRun::advanceQuiet(ShotRun* const* runs, std::size_t count, int most, bool rollingAngles) {
  // Runs are taken in groups whose balls fill the lanes; each goes as far as
  // its stretch or `most` allows.
  Lanes lanes;
  for (std::size_t first = 0; first < count;) {
    std::size_t last = first;
    lanes.count = 0;
    int longest = 0;
    while (last < count && lanes.count + runs[last]->movingCount_ < Lanes::SIZE) {
      const ShotRun& run = *runs[last++];
      const int steps = std::min(run.quietLeft_, most);
      longest = std::max(longest, steps);
      for (int k = 0; k < run.movingCount_; ++k)
        lanes.add(run.game_->balls[run.moving_[k]], steps);
    }
    // A ball at rest fills the last pair.
    if (lanes.count % 2 != 0) lanes.add(Ball{}, 0);
    if (rollingAngles) {
      lanes.roll<true>(longest);
    } else {
      lanes.roll<false>(longest);
    }
    int i = 0;
    for (std::size_t r = first; r < last; ++r) {
      ShotRun& run = *runs[r];
      Game& game = *run.game_;
      const int steps = std::min(run.quietLeft_, most);
      int still = 0, lastStop = 0;
      for (int k = 0; k < run.movingCount_; ++k, ++i) {
        Ball& b = game.balls[run.moving_[k]];
        b.x = lanes.x[i];
        b.y = lanes.y[i];
        b.vx = lanes.vx[i];
        b.vy = lanes.vy[i];
        b.ax = lanes.ax[i];
        b.ay = lanes.ay[i];
        if (lanes.stoppedAt[i] == 0) {
          run.moving_[still++] = run.moving_[k];
        } else {
          lastStop = std::max(lastStop, lanes.stoppedAt[i]);
        }
      }
      run.movingCount_ = still;
      // A run ends in the step in which its last ball stops.
      const int taken = still > 0 ? steps : lastStop;
      for (int s = 0; s < taken; ++s)
        game.time += DT;
      run.steps_ += taken;
      run.quietLeft_ -= taken;
      if (still == 0) {
        run.stretchStopped();
      }
      run.checkpoint_ = !run.ended_ && run.quietLeft_ == 0;
      if (run.checkpoint_) run.lookAhead();
    }
    first = last;
  }
}

int Game::runToRest(int maxSteps) {
  ShotRun run(*this, maxSteps);
  while (run.advance()) {
  }
  return run.steps();
}

}  // namespace caromi
