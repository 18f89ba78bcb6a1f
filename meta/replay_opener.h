// How the shared layer hands a replay document to the game: the game checks
// it as it checks a dropped file and opens its viewer, or tells the player
// why not.
#pragma once

#include <string_view>

namespace caromi {

class ReplayOpener {
 public:
  virtual ~ReplayOpener() = default;
  virtual void openReplay(std::string_view document) = 0;
};

}  // namespace caromi
