/*
 * Shows a kept game by playing its shots again from a copy of the start. The constructor settles
 * which shots count; seek then runs whole shots at once, while strike and advance run one in small
 * steps. Both paths share the board, the shot count and the time counters, which seek resets
 * together.
 */
#include "app/replay_viewer.h"

#include <algorithm>

#include "app/controller.h"

namespace caromi {

namespace {

Game startOf(const GameStart& start) {
  std::optional<Game> g = startGame(start);
  return g ? std::move(*g) : Game(start.mode);
}

}  // namespace

ReplayViewer::ReplayViewer(KeptGame game)
    : kept_(std::move(game)), start_(startOf(kept_.start)), game_(start_.clone()) {
  // A trial game checks each shot on the board its forerunners left. The first bad one ends the
  // list, so seek needs no checks.
  Game probe = start_.clone();
  std::size_t playable = 0;
  for (const Shot& shot : kept_.shots) {
    if (shotProblem(probe, shot)) break;
    playShot(probe, shot);
    ++playable;
  }
  kept_.shots.resize(playable);
}

void ReplayViewer::setPlaying(bool playing) {
  // Play at the end starts again from the first shot.
  if (playing && !running() && at_ >= shotCount()) seek(0);
  playing_ = playing && shotCount() > 0;
  gap_ = 0;
}

void ReplayViewer::seek(std::size_t n) {
  n = std::min(n, shotCount());
  game_ = start_.clone();
  for (std::size_t i = 0; i < n; ++i)
    playShot(game_, kept_.shots[i]);
  at_ = n;
  acc_ = 0;
  gap_ = 0;
  pots_.clear();
}

bool ReplayViewer::strike() {
  if (running() || at_ >= shotCount()) return false;
  const Shot& shot = kept_.shots[at_];
  if (shot.place) game_.place(shot.place->x, shot.place->y);
  game_.shoot(shot.angle, shot.power, shot.spin);
  acc_ = 0;
  return true;
}

void ReplayViewer::faster() {
  speedIndex_ = std::min(speedIndex_ + 1, std::size(REPLAY_SPEEDS) - 1);
}

void ReplayViewer::slower() {
  speedIndex_ = speedIndex_ > 0 ? speedIndex_ - 1 : 0;
}

bool ReplayViewer::advance(double seconds) {
  if (!playing_) return false;
  const double t = std::max(0.0, seconds) * speed();
  if (!running()) {
    if (at_ >= shotCount()) {
      playing_ = false;
      return false;
    }
    gap_ += t;
    // gap_ holds time already scaled: at speed 2 the 0.7 s rest lasts 0.35 s.
    if (gap_ < REPLAY_GAP_S) return false;
    gap_ = 0;
    strike();
    return true;
  }
  acc_ += t;
  int steps = 0;
  // The cap bounds one call's work after a long pause; unused time stays in acc_.
  while (acc_ >= STEP && steps < MAX_STEPS * 4) {
    ++steps;
    acc_ -= STEP;
    const bool more = game_.step();
    // Copied before the clear, as several steps may run in one call.
    pots_.insert(pots_.end(), game_.ev.pots.begin(), game_.ev.pots.end());
    game_.ev.clear();
    if (!more) {
      game_.settle();
      ++at_;
      acc_ = 0;
      if (at_ >= shotCount()) playing_ = false;
      break;
    }
  }
  return true;
}

std::vector<PotEvent> ReplayViewer::takePots() {
  return std::exchange(pots_, {});
}

}  // namespace caromi
