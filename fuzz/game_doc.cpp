// The lab's game document: any text is refused with a usage error or reads to
// a game whose document reads back to the same game.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "game_state.h"
#include "tools/lab/game_doc.h"
#include "tools/lab/lab.h"

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json doc = json::parse(fuzz::text(data, size), nullptr, false);
  if (doc.is_discarded()) return 0;
  std::optional<caromi::Game> game;
  try {
    game = lab::gameFromJson(doc);
  } catch (const lab::UsageError&) {
    return 0;
  }
  const std::string once = lab::gameToJson(*game).dump();
  caromi::Game again = lab::gameFromJson(json::parse(once));
  FUZZ_CHECK(lab::gameToJson(again).dump() == once);
  FUZZ_CHECK(fuzz::gameState(again) == fuzz::gameState(*game));
  return 0;
}
