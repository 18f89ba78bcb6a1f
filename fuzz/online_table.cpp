// A table state as a client takes it from the site (the events' "state"),
// then a shot on it: a state is refused or taken, and a taken one writes
// back as itself; a shot the checks let through plays to rest, and the state
// after it is one a client takes again, with the same hash. The input is a
// JSON document {"table": …, "shot": …, "seat": 0 or 1}.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "proto/online_match.h"

using namespace caromi::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json doc = nlohmann::json::parse(fuzz::text(data, size), nullptr, false);
  if (!doc.is_object() || !doc.contains("table")) return 0;
  const std::optional<TableState> table = readTable(doc["table"]);
  if (!table) return 0;
  OnlineGame game(7, {"Ana", "Bo"}, 0);
  const std::string freshHash = game.hash();
  if (!game.take(*table)) {
    FUZZ_CHECK(game.hash() == freshHash);  // refused: nothing changed
    return 0;
  }
  const TableState taken = game.state();
  FUZZ_CHECK(readTable(nlohmann::json::parse(tableJson(taken).dump())) == taken);

  // The shot as a seat request carries it.
  nlohmann::json body = {{"match", "m" + std::string(16, '0')}};
  if (doc.contains("shot")) body["shot"] = doc["shot"];
  const auto request = readSeatRequest(body.dump());
  if (request.index() != 0 || !std::get<SeatRequest>(request).shot) return 0;
  const OnlineShot shot = *std::get<SeatRequest>(request).shot;
  const int seat = doc.value("seat", 0) == 1 ? 1 : 0;
  if (game.check(seat, shot).status != 0) {
    FUZZ_CHECK(game.state() == taken);  // refused: nothing changed
    return 0;
  }
  game.shoot(seat, shot);
  OnlineGame again(7, {"Ana", "Bo"}, 0);
  FUZZ_CHECK(again.take(game.state()));
  FUZZ_CHECK(again.hash() == game.hash());
  return 0;
}
