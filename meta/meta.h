// The shared layer's controller: one instance for the life of the program.
// Its model (meta/meta_model.h) owns the profile store, picks the seasons
// file and the current season, turns finished games into season points,
// puts equipped looks on the game and chooses what the seasonal overlay
// shows; the controller adds the view: its own toasts, the panel that is
// open and the action table through which the panels, the menu bar and the
// results screen change the profile.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "meta/action_text.h"
#include "meta/meta_model.h"
#include "platform/loop.h"

namespace ui {
class Stack;
class Layer;
class Element;
}  // namespace ui

namespace caromi {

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

// Where the panels plug in: the panel part builds and shows the panel
// contents; the controller keeps which one is open and pauses the game.
class PanelView {
 public:
  virtual ~PanelView() = default;
  virtual void create() = 0;                        // at start-up: the hidden panel layer
  virtual void show(const std::string& panel) = 0;  // show or rebuild this panel
  virtual void hide() = 0;
};

// Makes the seasonal overlay at start-up (the program's side).
class OverlayMaker {
 public:
  virtual ~OverlayMaker() = default;
  virtual std::unique_ptr<FxSink> make(ui::Stack& stack) = 0;
};

// Everything the controller takes from its surroundings.
struct MetaEnv {
  platform::Loop* loop = nullptr;
  HttpClient* http = nullptr;  // none: no network
  std::string site;            // the game site's base address, no trailing slash
  Clock now = systemClock();   // local date and time
  // Makes the overlay at start-up, and must outlive the controller's
  // start-up; none: the overlay choice is still made (see shownFx) but
  // nothing draws it.
  OverlayMaker* overlay = nullptr;
};

// A later part's actions (the network part's), read from a control's name
// and argument.
class MetaActions {
 public:
  virtual ~MetaActions() = default;
  // Whether `name` is one of this part's actions.
  virtual bool has(const std::string& name) const = 0;
  // Carries out this part's action `name` with its argument.
  virtual void act(const std::string& name, const std::string& arg) = 0;
};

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
// The name and argument a control carries for `action`.
PanelActionText panelActionText(const PanelAction& action);
// The shared layer's action a control's name and argument stand for; none
// for a name of a later part (the network part's) or of nothing. These two
// are the only places the names are spelled; the game's screens have names
// of their own (app/screen_action.h), read only from the game's controls.
std::optional<PanelAction> parsePanelAction(const std::string& name, const std::string& arg);

// The shared layer's controller: the model with its view. The view puts
// the model's toasts and season colours on the interface stack, creates the
// overlay, keeps which panel is open (pausing the game meanwhile) and turns
// the controls' actions into the model's commands.
class Meta : public MetaModel, private MetaModelView {
 public:
  explicit Meta(MetaEnv env);
  ~Meta() override;

  // The game's local store and interface, before init.
  void attach(Store& localStore, ui::Stack& stack);
  // Start-up: the panel, the toasts, the overlay and the action scope, then
  // the model's (MetaModel::init).
  void init(const MetaHost& host);

  // Toasts on screen, oldest first.
  std::vector<std::string> toasts() const;

  // Actions of the shared layer's controls. Later parts add their own; a
  // part added later is asked first.
  void addActions(MetaActions& part) { parts_.insert(parts_.begin(), &part); }
  void removeActions(MetaActions& part) { std::erase(parts_, &part); }
  // A control's action: the shared layer's own (parsePanelAction, perform),
  // else a later part's; false when no one takes it.
  bool act(const std::string& name, const std::string& arg = "");
  void perform(const PanelAction& action);
  bool hasAction(const std::string& name) const;

  // The panel layer: which panel is open ("" when hidden).
  void setPanelView(PanelView* view) { panelView_ = view; }
  void open(const std::string& panel);
  void close();
  const std::string& panel() const { return panel_; }
  // The shop's tab ("looks", "season", "fx" or "key"), and the shop opened
  // at a tab.
  const std::string& shopTab() const { return shopTab_; }
  void showShop(const std::string& tab);
  // Opens the daily gift panel when a gift is waiting (the game asks).
  void autoDaily();

  ui::Stack* stack() const { return stack_; }
  platform::Loop* loop() const { return loop_; }

 private:
  struct ShownToast {
    std::uint64_t id = 0;
    std::shared_ptr<ui::Element> element;
    std::string text;
    platform::Handle gone;
  };

  // MetaModelView.
  void said(const std::string& text) override;
  void seasonChosen() override;

  void buildToastLayer();
  void removeToast(std::uint64_t id);
  void setSeasonColours();

  platform::Loop* loop_ = nullptr;
  OverlayMaker* overlayMaker_ = nullptr;
  ui::Stack* stack_ = nullptr;
  std::unique_ptr<FxSink> overlay_;
  ui::Layer* toastLayer_ = nullptr;
  ui::Element* toastColumn_ = nullptr;
  std::deque<ShownToast> toasts_;
  std::uint64_t toastSerial_ = 0;
  std::vector<MetaActions*> parts_;
  PanelView* panelView_ = nullptr;
  std::string panel_;
  std::string tab_ = "season";  // the panel last opened, reopened after a change
  std::string shopTab_ = "looks";
};

}  // namespace caromi
