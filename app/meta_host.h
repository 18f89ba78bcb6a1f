// What the game hands to the brand's shared layer at start-up, and the few
// calls the game makes into it. The shared layer plugs in here later; until
// then every call is empty and the game plays without it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace caromi {

// A look's colours, each "#rrggbb".
struct Palette {
  std::string base;
  std::string deep;
  std::string light;
  std::string accent;
  std::string glow;
};

struct Slot {
  std::string id;
  std::string name;  // shop heading
  std::string one;   // word used in look names
};

// One catalogue entry of the shared layer; the game reads only its palette.
struct Item {
  std::string id;
  std::string slot;
  std::string name;
  Palette palette;
  std::string motif;
  std::string style;
  std::optional<std::string> season;
  std::optional<int> gems;
  std::optional<std::string> note;
};

struct MetaHost {
  std::string game;
  std::string title;
  std::string version;
  std::vector<Slot> slots;
  // Puts an equipped look on the game, or (none) takes it off.
  std::function<void(const std::string& slot, const std::optional<Item>& item)> apply;
  // The shared panel opened or closed: the game pauses meanwhile.
  std::function<void()> onOpen;
  std::function<void()> onClose;
};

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
};

}  // namespace caromi
