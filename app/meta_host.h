// The few calls the game makes into the brand's shared layer. Empty hooks do
// nothing: the game plays without the shared layer too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meta/host.h"

namespace caromi {

// The shared layer as the game sees it. Empty hooks do nothing.
struct MetaHooks {
  // Called once at start-up; the shared layer applies equipped looks from it.
  std::function<void(const MetaHost&)> start;
  // Season points for a finished game.
  std::function<void(int points)> points;
  // Opens the daily gift panel when a gift is waiting.
  std::function<void()> autoDaily;
  // The once-a-day start-up hello, with the game id.
  std::function<void(const std::string& game)> hello;
  // The window was hidden (true) or shown again (false).
  std::function<void(bool hidden)> visibility;
  // The window's new size in logical pixels (the seasonal overlay follows it).
  std::function<void(double width, double height)> resized;
};

}  // namespace caromi
