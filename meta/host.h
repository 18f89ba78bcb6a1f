// What a game hands to the brand's shared layer when it starts it: its
// identity, its look slots and its side (`MetaGame`), through which looks are
// put on the game and the game pauses while the shared panel is open. The catalogue's
// item record lives here too, since the game reads an equipped look's palette.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace caromi {

// A season's or a look's colours, each "#rrggbb".
struct Palette {
  std::string base;
  std::string deep;
  std::string light;
  std::string accent;
  std::string glow;

  bool operator==(const Palette&) const = default;
};

struct Slot {
  std::string id;
  std::string name;  // shop heading
  std::string one;   // word used in look names
};

// One catalogue entry: a look for one of the game's slots, or an effect.
struct Item {
  std::string id;
  std::string slot;  // a game slot id, or "fx"
  std::string name;
  Palette palette;
  std::string motif;
  std::string style;                  // season, night, deluxe or shop
  std::optional<std::string> season;  // none for the shop looks
  std::optional<int> gems;            // none for deluxe looks and golden effects
  std::optional<std::string> note;    // none for the shop looks
};

// The game as the shared layer calls it.
class MetaGame {
 public:
  virtual ~MetaGame() = default;
  // Puts an equipped look on the game, or (none) takes it off.
  virtual void apply(const std::string& slot, const std::optional<Item>& item) = 0;
  // The shared panel opened or closed: the game pauses meanwhile.
  virtual void onOpen() = 0;
  virtual void onClose() = 0;
};

struct MetaHost {
  std::string game;
  std::string title;
  std::string version;
  std::vector<Slot> slots;
  // The game's side; none: looks are not put on anything and nothing pauses.
  MetaGame* side = nullptr;
};

}  // namespace caromi
