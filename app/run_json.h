// JSON form of the stored unfinished match.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/game.h"
#include "core/replay.h"

namespace caromi {

// A number as a script would write it: integral values without a fraction.
nlohmann::ordered_json jsonNumber(double v);

// Reads a whole number; accepts integral floating values; rejects the rest.
std::optional<int> jsonInt(const nlohmann::json& j);

nlohmann::ordered_json groupJson(Group g);
std::optional<Group> groupFromJson(const nlohmann::json& j);

nlohmann::ordered_json runSnapshotToJson(const RunSnapshot& snap);

// Reads a stored snapshot; any missing key (but `fouls`, which reads as 0),
// wrong type, wrong length or non-finite number refuses the whole record.
std::optional<RunSnapshot> runSnapshotFromJson(const nlohmann::json& j);

struct RunShots;
nlohmann::ordered_json runShotsToJson(const RunShots& story);
// Reads stored run shots; anything out of form (a start startGame refuses,
// more than MAX_GAME_SHOTS shots, a number that is not finite) gives none.
std::optional<RunShots> runShotsFromJson(const nlohmann::json& j);

}  // namespace caromi
