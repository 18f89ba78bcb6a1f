// The shared layer's face: the menu bar the game places in its main menu and
// the one panel layer over the window with the daily gift, the season track
// and the shop. The panels read the controller (`Meta`) and turn clicks into
// its actions; every action that changes something reopens a panel, which is
// then built again from the current state.
//
// Tiles (season motifs and looks) are painted just after they appear, once
// each, at the window's device pixel ratio (at most 2).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "meta/catalogue.h"
#include "meta/meta.h"
#include "ui/build.h"

namespace ui {
class Stack;
class Layer;
}  // namespace ui

namespace caromi {

inline constexpr const char* META_PANEL_LAYER = "meta-panel";
inline constexpr const char* META_PANEL_SCOPE = "meta";
// The key tab's text field and shown key, for the network part to read.
inline constexpr const char* META_KEY_FIELD = "key-field";
inline constexpr const char* META_KEY_TEXT = "key-text";

// Paint request kinds of the tiles.
inline constexpr const char* TILE_MOTIF = "motif";  // argument: a season id
inline constexpr const char* TILE_ITEM = "item";    // argument: an item id

// "1,234,567": digits grouped by thousands with commas, as en-US writes them.
std::string groupEnUs(long long n);
// "12 days left", "1 day left".
std::string daysLeftText(int days);
// The width in percent a progress bar's fill takes: round(fraction × 100), 0 to 100.
int fillPercent(double fraction);

class MetaPanels : private PanelView {
 public:
  // Plugs into `meta` (before its start-up): the panel view and the tile
  // painter.
  explicit MetaPanels(Meta& meta);
  ~MetaPanels() override;
  MetaPanels(const MetaPanels&) = delete;
  MetaPanels& operator=(const MetaPanels&) = delete;

  // The key part's view of the player key: the display form while the key is
  // switched on, none otherwise ("Get my ludeva key" shows then).
  std::function<std::optional<std::string>()> keyShown;

  // Tiles painted since start-up: each tile once, at the window's device
  // pixel ratio; later panels copy the painted tile.
  int tilesPainted() const { return tilesPainted_; }
  void forgetPaintedTiles() { tileCache_.clear(); }
  ui::Layer* layer() const { return layer_; }

  // Puts the menu bar into the element `slotId` of the stack's layers, once
  // the shared layer has started.
  void fillMenuBar(ui::Stack& stack, const std::string& slotId);

  // The pieces, built from the controller's current state.
  ui::Node menuBar();
  ui::Node panel(const std::string& name);
  ui::Node rewardView(const Reward& reward);

 private:
  // PanelView.
  void create() override;
  void show(const std::string& name) override;
  void hide() override;
  void paintRequest(const ui::PaintRequest& r, canvas::Canvas& ctx, double w, double h);

  ui::Node head(const std::string& title);
  ui::Node dailyPanel();
  ui::Node seasonPanel();
  ui::Node shopPanel();
  ui::Node trackRow(int index, const TrackTier& tier, bool reached);
  ui::Node trackCell(int index, const std::optional<Reward>& reward, bool premium, bool reached);
  ui::Node itemTile(const Item& item);
  ui::Node itemGrid(const std::vector<const Item*>& items);
  ui::Node looksTab();
  ui::Node seasonsTab();
  ui::Node fxTab();
  ui::Node keyTab();
  ui::Node nameSetting();

  static constexpr size_t TILE_CACHE_MAX = 96;  // painted tiles kept (at most ~14 MB at dpr 2)

  Meta& meta_;
  ui::Layer* layer_ = nullptr;
  int tilesPainted_ = 0;
  std::map<std::string, canvas::Image> tileCache_;
};

}  // namespace caromi
