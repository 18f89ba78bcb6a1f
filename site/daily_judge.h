// The site's verdict on a daily run: its shots played again from its date's
// table with the game's own rules, and the count found there. Nothing the run
// says about itself counts.
#pragma once

#include <optional>
#include <string>

#include "proto/replay.h"

namespace caromi::site {

struct RunVerdict {
  std::optional<int> shots;  // the count found; none: refused
  std::string why;           // why it was refused
  std::string document;      // the run as the site keeps it, its result the one found
};

// Plays a "daily" run again (well under a second even at the shots' limit:
// CPU work for the board's own threads). Refused: a shot cannot be struck,
// or the table is not cleared after the last shot.
RunVerdict judgeRun(const proto::Replay& run);

}  // namespace caromi::site
