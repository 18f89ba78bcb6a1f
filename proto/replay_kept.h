// The game's kept replays (app/replays.h) written and read as the replay
// document.
#pragma once

#include "app/replays.h"
#include "proto/replay.h"

namespace caromi::proto {

Replay replayOf(const KeptGame& game);
KeptGame keptGameOf(const Replay& replay);

class DocumentFormat : public ReplayFormat {
 public:
  std::string write(const KeptGame& game) const override;
  std::optional<KeptGame> read(std::string_view text, ReplayRefusal& why) const override;
};

}  // namespace caromi::proto
