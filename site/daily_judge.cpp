/*
 * Replays a run and turns the resulting game into a verdict, or into a reason for refusal.
 */
#include "site/daily_judge.h"

#include "proto/replay_game.h"

namespace caromi::site {

RunVerdict judgeRun(const proto::Replay& run) {
  RunVerdict verdict;
  std::string why;
  const std::optional<Game> game = proto::playReplay(run, why);
  if (!game) {
    verdict.why = "the run cannot be played: " + why;
    return verdict;
  }
  if (!game->over) {
    verdict.why = "the run does not clear the table";
    return verdict;
  }
  proto::Replay kept = run;
  // Replaces the result the run brought, so that the kept document agrees with the replay.
  kept.result = {.over = true, .winner = game->winner, .shots = game->shots};
  verdict.shots = game->shots[0];
  verdict.document = proto::replayJson(kept).dump();
  return verdict;
}

}  // namespace caromi::site
