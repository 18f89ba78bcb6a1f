// The shared layer's controller: one instance for the life of the program. It
// owns the profile store, picks the seasons file and the current season,
// turns finished games into season points, puts equipped looks on the game,
// chooses what the seasonal overlay shows, shows its own toasts and keeps the
// action table through which the panels, the menu bar and the results screen
// change the profile.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "meta/calendar.h"
#include "meta/catalogue.h"
#include "meta/clock.h"
#include "meta/host.h"
#include "meta/profile.h"
#include "platform/loop.h"

namespace ui {
class Stack;
class Layer;
class Element;
}  // namespace ui

namespace caromi {

class HttpClient;
class Store;

inline constexpr const char* SEASONS_KEY = "ludeva.seasons";
inline constexpr const char* SEASONS_PATH = "/seasons.json";

// The shared layer's toasts: at most two at once, fading after 2.6 s while
// rising 8 px, gone at 3.1 s.
inline constexpr int META_TOASTS_MAX = 2;
inline constexpr double META_TOAST_FADE_MS = 2600;
inline constexpr double META_TOAST_FADE_LENGTH_MS = 400;
inline constexpr double META_TOAST_RISE_PX = 8;
inline constexpr double META_TOAST_GONE_MS = 3100;

// Interface layers of the shared layer: the panels lie above the game's
// screens, the toasts above the panels and below the game's splash (50), the
// notice above everything.
inline constexpr int META_PANEL_ORDER = 30;
inline constexpr int META_TOASTS_ORDER = 40;
inline constexpr int META_NOTICE_ORDER = 60;
inline constexpr const char* META_TOASTS_LAYER = "meta-toasts";

// What the overlay shows: a particle kind ("none" for nothing), the colours
// and whether the particles are golden.
struct FxChoice {
  std::string kind = "none";
  Palette palette;
  bool gold = false;
  bool operator==(const FxChoice&) const = default;
};

// The seasonal overlay as the controller sees it.
class FxSink {
 public:
  virtual ~FxSink() = default;
  virtual void set(const std::string& kind, const Palette& palette, bool gold) = 0;
};

// Where the panels plug in: the panel part builds and shows the panel
// contents; the controller keeps which one is open and pauses the game.
struct PanelView {
  std::function<void()> create;                        // at start-up: the hidden panel layer
  std::function<void(const std::string& panel)> show;  // show or rebuild this panel
  std::function<void()> hide;
};

// Everything the controller takes from its surroundings.
struct MetaEnv {
  platform::Loop* loop = nullptr;
  HttpClient* http = nullptr;  // none: no network
  std::string site;            // the game site's base address, no trailing slash
  Clock now = systemClock();   // local date and time
  // Creates the overlay at start-up; none: the overlay choice is still made
  // (see shownFx) but nothing draws it.
  std::function<std::unique_ptr<FxSink>(ui::Stack&)> makeOverlay;
};

// Where this run's seasons download stands.
enum class SeasonsDownload { none, pending, taken, refused };

// An action handler: the action's text argument.
using MetaAction = std::function<void(const std::string& arg)>;

// The shared layer's own actions as values. A control carries one as its
// action name and text argument (what the places file and the accessibility
// tree show: "claim" with "3:p" is Claim{3, true}); panelActionText writes
// them, parsePanelAction turns them back, and Meta::perform carries them out.
namespace panel_action {
struct Open {
  std::string panel;  // "season", "shop" or "daily"
};
struct Close {};
struct Tab {
  std::string name;  // a tab of the shop
};
struct Claim {
  int tier = -1;  // -1: an argument out of form, nothing is claimed
  bool premium = false;
};
struct ClaimAll {};
struct TakeDaily {};
struct Buy {
  std::string id;
};
struct Equip {
  std::string id;
};
struct Unequip {
  std::string slot;
};
struct ChooseFx {
  std::string choice;  // an effect's id, or "auto", or "off"
};
}  // namespace panel_action
using PanelAction =
    std::variant<panel_action::Open, panel_action::Close, panel_action::Tab, panel_action::Claim,
                 panel_action::ClaimAll, panel_action::TakeDaily, panel_action::Buy,
                 panel_action::Equip, panel_action::Unequip, panel_action::ChooseFx>;
// A control's action name and text argument.
struct PanelActionText {
  std::string name;
  std::string arg;
};
// The name and argument a control carries for `action`.
PanelActionText panelActionText(const PanelAction& action);
// The shared layer's action a control's name and argument stand for; none
// for a name of a later part (the network part's) or of nothing. These two
// are the only places the names are spelled; the game's screens have names
// of their own (app/screen_action.h), read only from the game's controls.
std::optional<PanelAction> parsePanelAction(const std::string& name, const std::string& arg);

class Meta {
 public:
  explicit Meta(MetaEnv env);
  ~Meta();
  Meta(const Meta&) = delete;
  Meta& operator=(const Meta&) = delete;

  // The game's local store and interface, before init.
  void attach(Store& localStore, ui::Stack& stack);
  // Start-up: the store, the panel, the seasons file and season, equipped
  // looks, the overlay, the action table, the start-up hooks and the
  // seasons download, in that order.
  void init(const MetaHost& host);
  bool started() const { return started_; }

  // Season state (recomputed only by refreshSeason).
  SeasonsFile file = BUILTIN_SEASONS;
  std::optional<CurrentSeason> season;
  Clock now;
  void refreshSeason();
  const std::vector<Item>& items() const { return items_; }
  const Item* item(const std::string& id) const;
  const std::vector<TrackTier>& track() const { return track_; }

  // The profile; none before init.
  MetaStore* profile() const { return store_.get(); }
  const MetaHost& host() const { return host_; }

  // Profile operations with their effects on the game.
  void points(double n);
  void equip(const Item& item);
  void unequip(const std::string& slot);
  void chooseFx(const std::string& choice);  // "auto" or "off"
  // Puts the equipped looks on the game, in the record's order.
  void applyLooks();
  // What the overlay should show now (a pure choice).
  FxChoice fxChoice() const;
  void applyFx();
  const FxChoice& shownFx() const { return shownFx_; }
  FxSink* fx = nullptr;

  // Toasts.
  void toast(const std::string& text);
  std::vector<std::string> toasts() const;  // on screen, oldest first
  // Every toast shown since start-up, in order.
  const std::vector<std::string>& toastLog() const { return toastLog_; }
  // The toast for a reward: "+n gems" or "New: <name>".
  void rewarded(const Reward& reward);

  // Actions of the shared layer's controls. Later parts add their own names;
  // a name given again replaces the earlier handler.
  void onAction(const std::string& name, MetaAction handler);
  // A control's action: the shared layer's own (parsePanelAction, perform),
  // else a later part's handler; false when no one takes it.
  bool act(const std::string& name, const std::string& arg = "");
  void perform(const PanelAction& action);
  bool hasAction(const std::string& name) const {
    return actions_.count(name) > 0 || parsePanelAction(name, "").has_value();
  }

  // The panel layer: which panel is open ("" when hidden).
  void setPanelView(PanelView view) { panelView_ = std::move(view); }
  void open(const std::string& panel);
  void close();
  const std::string& panel() const { return panel_; }
  // The shop's tab ("looks", "season", "fx" or "key"), and the shop opened
  // at a tab.
  const std::string& shopTab() const { return shopTab_; }
  void showShop(const std::string& tab);
  // Opens the daily gift panel when a gift is waiting (the game asks).
  void autoDaily();

  // Any key of the local store ends in ".debug".
  bool debug() const;
  // Runs at the end of start-up, before the seasons download (sync, update
  // check, hello register here).
  void onStarted(std::function<void()> hook) { startedHooks_.push_back(std::move(hook)); }
  // Called after anything of the profile or the season changed (menus and
  // panels refresh from it).
  void onChange(std::function<void()> hook) { changeHooks_.push_back(std::move(hook)); }
  void changed();

  // The seasons download: GET /seasons.json, taken when valid and strictly
  // newer than the file in use.
  void downloadSeasons();
  // A downloaded seasons file's text: taken (true) when valid, strictly newer
  // and stored first.
  bool takeSeasons(const std::string& body);
  SeasonsDownload seasonsDownload() const { return download_; }

  Store* localStore() const { return local_; }
  ui::Stack* stack() const { return stack_; }
  platform::Loop* loop() const { return env_.loop; }
  HttpClient* http() const { return env_.http; }
  const std::string& site() const { return env_.site; }

 private:
  struct ShownToast {
    std::uint64_t id = 0;
    std::shared_ptr<ui::Element> element;
    std::string text;
    platform::Handle gone;
  };

  void chooseSeasonsFile();
  void buildToastLayer();
  void removeToast(std::uint64_t id);
  void setSeasonColours();
  void claim(const panel_action::Claim& which);
  void claimAll();
  void takeDaily();
  void buy(const std::string& id);
  int claimableCount();

  MetaEnv env_;
  MetaHost host_;
  Store* local_ = nullptr;
  ui::Stack* stack_ = nullptr;
  bool started_ = false;
  std::vector<Item> items_;
  std::vector<TrackTier> track_;
  FxChoice shownFx_;
  SeasonsDownload download_ = SeasonsDownload::none;
  std::unique_ptr<MetaStore> store_;
  std::unique_ptr<FxSink> overlay_;
  ui::Layer* toastLayer_ = nullptr;
  ui::Element* toastColumn_ = nullptr;
  std::deque<ShownToast> toasts_;
  std::uint64_t toastSerial_ = 0;
  std::vector<std::string> toastLog_;
  std::map<std::string, MetaAction> actions_;
  PanelView panelView_;
  std::string panel_;
  std::string tab_ = "season";  // the panel last opened, reopened after a change
  std::string shopTab_ = "looks";
  std::vector<std::function<void()>> startedHooks_, changeHooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace caromi
