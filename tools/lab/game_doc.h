// The game document: the whole of a Game as the lab's subcommands read and
// write it.
#pragma once

#include <nlohmann/json.hpp>

#include "core/game.h"

namespace lab {

nlohmann::ordered_json gameToJson(const caromi::Game& game);

// Every key but `balls` is optional and takes the Game default; throws
// UsageError on a malformed document.
caromi::Game gameFromJson(const nlohmann::json& doc);

nlohmann::ordered_json settleResultToJson(const caromi::SettleResult& r);

}  // namespace lab
