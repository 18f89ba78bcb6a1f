// Watching a kept game: the board after any number of its shots, and the
// next shot run at the live game's own pace (steps of STEP), faster or
// slower. Going to a shot plays the game again from its start with
// playShot, which takes well under a millisecond a shot.
#pragma once

#include <cstddef>
#include <vector>

#include "app/replays.h"
#include "core/game.h"

namespace caromi {

inline constexpr double REPLAY_SPEEDS[] = {0.5, 1, 2, 4};
inline constexpr double REPLAY_GAP_S = 0.7;  // the table at rest between shots

class ReplayViewer {
 public:
  // Shots after the first that cannot be played are left out.
  explicit ReplayViewer(KeptGame game);

  const KeptGame& kept() const { return kept_; }
  const Game& game() const { return game_; }
  std::size_t shotCount() const { return kept_.shots.size(); }
  // Shots finished on the board shown (the running one is not counted).
  std::size_t at() const { return at_; }
  bool running() const { return game_.moving; }
  bool playing() const { return playing_; }
  double speed() const { return REPLAY_SPEEDS[speedIndex_]; }

  void setPlaying(bool playing);
  void togglePlaying() { setPlaying(!playing_); }
  // The board after `n` shots, at rest (n is clamped to the shots).
  void seek(std::size_t n);
  // Starts shot at() on the board now; false at the end.
  bool strike();
  void next() { seek(at_ + 1); }
  // Back to the start of the running shot, or the shot before.
  void previous() { seek(running() || at_ == 0 ? at_ : at_ - 1); }
  void faster();
  void slower();
  // Real time passing: runs the shot (at the chosen speed), waits between
  // shots and stops at the end when playing. True when the board changed.
  bool advance(double seconds);
  // Pockets entered since the last call, for the view's drop effect.
  std::vector<PotEvent> takePots();

 private:
  KeptGame kept_;
  Game start_;
  Game game_;
  std::size_t at_ = 0;
  bool playing_ = false;
  std::size_t speedIndex_ = 1;
  double acc_ = 0;
  double gap_ = 0;
  std::vector<PotEvent> pots_;
};

}  // namespace caromi
