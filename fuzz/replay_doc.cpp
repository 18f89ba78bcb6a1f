// A replay document: any text is refused with a reason or reads to a replay
// that writes and reads back to itself, and whose shots either play or are
// refused one by one, never crashing the game.
#include "core/replay.h"
#include "fuzz_check.h"
#include "proto/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  const auto replay = caromi::proto::readReplay(fuzz::text(data, size), why);
  if (!replay) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  const std::string once = caromi::proto::replayJson(*replay).dump();
  const auto again = caromi::proto::readReplay(once, why);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(caromi::proto::replayJson(*again).dump() == once);

  caromi::GameStart start{
      .mode = *caromi::parseMode(replay->mode),
      .level = replay->level,
      .seed = replay->mode == "daily" ? caromi::dailySeed(replay->day) : replay->seed,
      .day = replay->day,
      .names = replay->names,
      .breaker = replay->breaker};
  std::optional<caromi::Game> game = caromi::startGame(start);
  FUZZ_CHECK(game.has_value());
  for (const caromi::proto::ReplayShot& s : replay->shots) {
    caromi::Shot shot{s.angle, s.power, s.spin, std::nullopt};
    if (s.place) shot.place = caromi::Vec2{(*s.place)[0], (*s.place)[1]};
    if (caromi::shotProblem(*game, shot)) break;
    caromi::playShot(*game, shot);
    FUZZ_CHECK(!game->moving);
  }
  return 0;
}
