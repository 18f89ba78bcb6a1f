// The shared layer's network duties and the actions of the key tab, the
// challenge button and the other-games row, behind one small interface to
// the screen (NetScreen: toasts, clipboard, opener, notice, panel). Meta owns one and
// forwards its actions and triggers to it.
//
// Actions: "makekey", "copykey", "usekey", "share" (argument: the challenge
// text) and "game" (argument: a game id), as values (NetAction).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "meta/action_text.h"
#include "meta/clock.h"
#include "meta/profile.h"
#include "meta/sync.h"
#include "platform/http.h"
#include "platform/sites.h"
#include "platform/store.h"

namespace caromi {

// Delay of the first sync after the shared layer starts, when the key is on.
inline constexpr double START_SYNC_MS = 1200;
// Delay of the update check after the shared layer starts.
inline constexpr double UPDATE_CHECK_MS = 2500;

// The host's updater as the shared layer uses it.
struct UpdateService {
  // Answers the offered version (none: no newer one) or an error text.
  using Checked = std::function<void(std::optional<std::string> version, std::string error)>;
  std::function<void(Checked)> check;
  // Downloads and installs what the last check offered; answers the error
  // (empty: the host is closing the program for the new version).
  std::function<void(std::function<void(std::string error)>)> install;
};

// The network part's actions as values. A control carries one as its name
// and text argument ("game" with "kiro" is OpenGame{"kiro"}); netActionText
// writes them and parseNetAction reads them back, the only two places the
// names are spelled.
namespace net_action {
struct MakeKey {};
struct CopyKey {};
struct UseKey {};  // the key typed into the key field
struct Share {
  std::string text;  // the challenge text
};
struct OpenGame {
  std::string id;  // a game of the brand
};
}  // namespace net_action
using NetAction = std::variant<net_action::MakeKey, net_action::CopyKey, net_action::UseKey,
                               net_action::Share, net_action::OpenGame>;
// The name and argument a control carries for `action`.
PanelActionText netActionText(const NetAction& action);
// The network action a control's name and argument stand for; none for any
// other name.
std::optional<NetAction> parseNetAction(const std::string& name, const std::string& arg);

// What the network duties ask of the interface. Each does nothing here (a
// missing clipboard or opener counts as failing); the network part joined to
// the controller overrides them.
class NetScreen {
 public:
  virtual ~NetScreen() = default;
  virtual void toast(const std::string& /*text*/) {}
  // Puts text on the clipboard: empty on success, else why not.
  virtual std::string copy(const std::string& /*text*/) { return "no clipboard"; }
  // Opens an address outside the window: true on success.
  virtual bool open(const std::string& /*url*/) { return false; }
  // Covers the window with the waiting notice / takes it away.
  virtual void notice(const std::string& /*text*/) {}
  virtual void hideNotice() {}
  // After a sync merged a reply: re-apply the equipped looks and show an
  // open panel's tab again.
  virtual void synced() {}
  // Shows the shop panel on its key tab.
  virtual void showKeyTab() {}
  // The text of the key field; none when no key field is on screen.
  virtual std::optional<std::string> keyField() { return std::nullopt; }
  // Selects the shown key as a whole: false when it is not on screen.
  virtual bool selectKey() { return false; }
};

class MetaNet {
 public:
  struct Env {
    Store* store = nullptr;
    HttpClient* http = nullptr;
    SiteSettings sites;
    std::string game;   // e.g. "caromi"
    std::string title;  // e.g. "caromi"
    // Whether an item id belongs to this game's catalogue.
    std::function<bool(const std::string& id)> known;
    Clock clock = systemClock();
    UpdateService updates;
  };

  MetaNet(Env env, NetScreen& screen);

  // Runs an action of the interface.
  void act(const NetAction& action);

  // A sync of `profile` (none: not loaded yet); "ok", "unknown" or "offline"
  // reach `done`. At most one is in flight.
  void sync(MetaStore* profile, ProfileSync::Options options,
            std::function<void(SyncResult)> done = {});
  // The interface became hidden: a keep-alive sync when the key is on and
  // the record is dirty.
  void hidden(MetaStore* profile);

  void makeKey(MetaStore* profile);
  void copyKey();
  void selectKey();
  void useKey(MetaStore* profile);
  void share(const std::string& text);
  void openGame(const std::string& id);
  // Opens an address outside the window; when that fails, the address is
  // copied and a toast says so (a native window cannot go there itself).
  bool open(const std::string& url, bool copyOnFailure = true);

  // The update check (skipped with the developer flag); its status.
  void checkForUpdate();
  const std::string& updateStatus() const { return updateStatus_; }

  // The daily hello; the body sent, if any.
  std::optional<std::string> sendHello();

  ProfileSync& profileSync() { return sync_; }
  void setProfile(MetaStore* profile) { profile_ = profile; }

  static constexpr const char* KEY_COPIED = "Key copied. Keep it somewhere safe.";
  static constexpr const char* KEY_SELECTED = "Key selected: copy it with your device.";
  static constexpr const char* NOT_A_KEY =
      "That does not look like a ludeva key. It starts with LUD-.";
  static constexpr const char* SAME_KEY = "That is already this device's key.";
  static constexpr const char* CHECKING = "Checking your key…";
  static constexpr const char* NOT_FOUND = "That key was not found. Check it and try again.";
  static constexpr const char* NO_CONNECTION = "No connection right now. Try again in a moment.";
  static constexpr const char* WELCOME = "Welcome back! Your things from that key are here.";
  static constexpr const char* LINK_COPIED = "Link copied too, so you can paste it anywhere.";
  static constexpr const char* ADDRESS_COPIED =
      "The page could not be opened, so its address was copied.";

 private:
  void toast(const std::string& text);

  Env env_;
  NetScreen& screen_;
  ProfileSync sync_;
  MetaStore* profile_ = nullptr;
  std::string updateStatus_;
  bool updateChecked_ = false;
};

}  // namespace caromi
