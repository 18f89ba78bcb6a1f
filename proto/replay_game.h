// A replay document as a game: how its game began, its shots as the
// simulation takes them, and the whole of it played again. The game's
// replays, the site's daily board and the lab read documents through these,
// and trust only what playing the shots again finds.
#pragma once

#include <optional>
#include <string>

#include "core/replay.h"
#include "proto/replay.h"

namespace caromi::proto {

// How the game of a document began. A document read by readReplay always
// names a mode parseMode knows.
GameStart gameStartOf(const Replay& replay);

Shot shotOf(const ReplayShot& shot);
ReplayShot replayShotOf(const Shot& shot);

// The document's game with every shot played, or none with a one-line reason
// in `why` (the game cannot start, or shot N cannot be struck and why).
std::optional<Game> playReplay(const Replay& replay, std::string& why);

}  // namespace caromi::proto
