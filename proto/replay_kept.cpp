/*
 * Carries a kept game to replay text and back: writing copies the game into a Replay and prints
 * it, while reading checks the form of the text, then plays its shots, and only then builds the
 * kept game.
 */
#include "proto/replay_kept.h"

#include "proto/replay_game.h"

namespace caromi::proto {

Replay replayOf(const KeptGame& g) {
  Replay r;
  r.mode = std::string(modeName(g.start.mode));
  r.seed = g.start.seed;
  r.day = g.start.day;
  r.level = g.start.level;
  r.names = g.start.names;
  r.breaker = g.start.breaker;
  for (const Shot& s : g.shots)
    r.shots.push_back(replayShotOf(s));
  const bool solo = g.start.mode == Mode::practice || g.start.mode == Mode::daily;
  // A winner stands only in a finished game with an opponent: a finished practice game gives -1
  // whatever g.winner holds.
  r.result = {.over = g.over, .winner = g.over && !solo ? g.winner : -1, .shots = g.counts};
  return r;
}

KeptGame keptGameOf(const Replay& r) {
  KeptGame g;
  g.start = gameStartOf(r);
  for (const ReplayShot& s : r.shots)
    g.shots.push_back(shotOf(s));
  g.over = r.result.over;
  g.winner = r.result.winner;
  g.counts = r.result.shots;
  return g;
}

std::string DocumentFormat::write(const KeptGame& game) const {
  return replayJson(replayOf(game)).dump();
}

std::optional<KeptGame> DocumentFormat::read(std::string_view text, ReplayRefusal& why) const {
  std::string reason;
  std::optional<Replay> replay = readReplay(text, reason);
  if (!replay) {
    // A document of ours in every way but its version is a newer one.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // readReplay gives its reason only in words, so the text is parsed once more to tell the cases
    // apart: "v": 2 gives newer, while text that is not JSON fails the object test and gives
    // notReplay.
    const bool newer = doc.is_object() && doc.value("format", nlohmann::json()) == REPLAY_FORMAT &&
                       doc.contains("v") && doc["v"].is_number_integer() &&
                       doc["v"].get<long long>() > REPLAY_VERSION;
    why = newer ? ReplayRefusal::newer : ReplayRefusal::notReplay;
    return std::nullopt;
  }
  if (!playReplay(*replay, reason)) {
    why = ReplayRefusal::unplayable;
    return std::nullopt;
  }
  return keptGameOf(*replay);
}

}  // namespace caromi::proto
