// A shot run to rest one step at a time, exactly as Game::runToRest runs it.
// Runs of different games advanced in turns overlap their arithmetic: one
// ball's motion is a serial chain of square roots and divisions, and the
// processor can only overlap chains that are independent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/game.h"

namespace caromi {

class ShotRun {
 public:
  // The shot must already be fired on `game`, which must outlive the run.
  ShotRun(Game& game, int maxSteps) : game_(&game), maxSteps_(maxSteps) {}

  // Takes one step: a motion-only one inside a quiet stretch, a full one
  // otherwise. False once the shot has ended or `maxSteps` have run; the
  // game is then exactly where that many step() calls would leave it.
  bool advance();

  // Takes motion-only steps of each of `runs` together, several balls per
  // instruction, so that their chains overlap: each run as far as its quiet
  // stretch goes, but no more than `most` steps. Without `rollingAngles` the
  // balls' rolling angles (which only turn their markings) are left as they
  // are: everything else comes out the same, a little faster.
  static void advanceQuiet(ShotRun* const* runs, std::size_t count, int most,
                           bool rollingAngles = true);

  bool running() const { return !ended_; }
  // Motion-only steps left in the current quiet stretch.
  int quietLeft() const { return quietLeft_; }
  int steps() const { return steps_; }

  // Between stretches of steps, just after the run has looked ahead: a good
  // moment to look at the game's record of the shot, which only full steps
  // change.
  bool atCheckpoint() const { return checkpoint_; }
  // Found at the last look ahead: no moving ball can reach the edge band or
  // another ball before it stops, so nothing more will be recorded.
  bool quietToEnd() const { return quietToEnd_; }

 private:
  // Looks for a quiet stretch to run as motion alone.
  void lookAhead();
  void stretchStopped();

  Game* game_;
  int maxSteps_;
  int steps_ = 0;
  int recheck_ = 0;    // full steps to take before looking for a quiet stretch again
  int quietLeft_ = 0;  // motion-only steps left in the current stretch
  std::uint8_t moving_[16] = {};
  int movingCount_ = 0;
  bool ended_ = false;
  bool checkpoint_ = false;
  bool quietToEnd_ = false;
};

}  // namespace caromi
