// The stored unfinished match: any text either is refused or reads to a
// snapshot that writes and reads back to itself; a game refuses a snapshot
// whole, leaving itself untouched, or takes it and writes it back readable.
#include <nlohmann/json.hpp>

#include "app/run_json.h"
#include "fuzz_check.h"
#include "game_state.h"

using caromi::Game;
using caromi::RunSnapshot;
using nlohmann::json;

namespace {

std::string written(const RunSnapshot& snap) {
  return caromi::runSnapshotToJson(snap).dump();
}

// Written text reads back to a snapshot that writes the same text.
void checkRoundTrip(const RunSnapshot& snap) {
  const std::string once = written(snap);
  const auto again = caromi::runSnapshotFromJson(json::parse(once));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(written(*again) == once);
}

void checkRestore(const RunSnapshot& snap) {
  Game game(snap.mode, snap.level, 7, snap.day);
  const std::string before = fuzz::gameState(game);
  if (!game.restore(snap)) {
    FUZZ_CHECK(fuzz::gameState(game) == before);
    return;
  }
  // What the game stores next time must read back, and resume the same match.
  const RunSnapshot stored = game.snapshot();
  checkRoundTrip(stored);
  const auto reread = caromi::runSnapshotFromJson(json::parse(written(stored)));
  FUZZ_CHECK(reread.has_value());
  Game resumed(snap.mode, snap.level, 7, snap.day);
  FUZZ_CHECK(resumed.restore(*reread));
  FUZZ_CHECK(written(resumed.snapshot()) == written(stored));
  // The questions the match asks right after resuming.
  (void)game.targets();
  (void)game.remaining(caromi::Group::solids);
  const caromi::Vec2 spot = game.freeSpot();
  (void)game.canPlace(spot.x, spot.y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json doc = json::parse(fuzz::text(data, size), nullptr, false);
  if (doc.is_discarded()) return 0;
  const auto snap = caromi::runSnapshotFromJson(doc);
  if (!snap) return 0;
  checkRoundTrip(*snap);
  checkRestore(*snap);
  return 0;
}
