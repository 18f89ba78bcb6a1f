/*
 * Turns a replay document into a started game and plays its shots on it one by one, so that the
 * simulation and not the stated result decides how the game went.
 */
#include "proto/replay_game.h"

namespace caromi::proto {

GameStart gameStartOf(const Replay& r) {
  GameStart start;
  start.mode = parseMode(r.mode).value_or(Mode::cpu);
  start.level = r.level;
  if (start.mode == Mode::daily) {
    start.day = r.day;
    // The seed is worked out from the date; r.seed is not used, as a daily document carries none.
    start.seed = dailySeed(r.day);
    start.names = {"You", ""};
  } else if (start.mode == Mode::two) {
    start.seed = r.seed;
    start.names = r.names;
    start.breaker = r.breaker;
  } else {
    start.seed = r.seed;
    start.names = {"You", start.mode == Mode::cpu ? "Computer" : ""};
  }
  return start;
}

Shot shotOf(const ReplayShot& s) {
  Shot shot{.angle = s.angle, .power = s.power, .spin = s.spin, .place = {}};
  if (s.place) shot.place = Vec2{(*s.place)[0], (*s.place)[1]};
  return shot;
}

ReplayShot replayShotOf(const Shot& s) {
  ReplayShot shot{.angle = s.angle, .power = s.power, .spin = s.spin, .place = {}};
  if (s.place) shot.place = std::array<double, 2>{s.place->x, s.place->y};
  return shot;
}

std::optional<Game> playReplay(const Replay& replay, std::string& why) {
  std::optional<Game> game = startGame(gameStartOf(replay));
  if (!game) {
    why = "the game cannot start";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < replay.shots.size(); ++i) {
    const Shot shot = shotOf(replay.shots[i]);
    // Each shot is judged against the game as the earlier shots left it, so this test must stand
    // right before playShot. Index 2 is reported as "shot 3".
    if (std::optional<std::string> problem = shotProblem(*game, shot)) {
      why = "shot " + std::to_string(i + 1) + ": " + *problem;
      return std::nullopt;
    }
    playShot(*game, shot);
  }
  return game;
}

}  // namespace caromi::proto
