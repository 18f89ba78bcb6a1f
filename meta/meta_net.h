// The shared layer's network duties and the actions of the key tab, the
// challenge button and the other-games row, behind small hooks into the
// interface (toasts, clipboard, opener, notice, panel). Meta owns one and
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

  // Empty hooks do nothing (a missing clipboard or opener counts as failing).
  struct Hooks {
    std::function<void(const std::string& text)> toast;
    // Puts text on the clipboard: empty on success, else why not.
    std::function<std::string(const std::string& text)> copy;
    // Opens an address outside the window: true on success.
    std::function<bool(const std::string& url)> open;
    // Covers the window with the waiting notice / takes it away.
    std::function<void(const std::string& text)> notice;
    std::function<void()> hideNotice;
    // After a sync merged a reply: re-apply the equipped looks and show an
    // open panel's tab again.
    std::function<void()> synced;
    // Shows the shop panel on its key tab.
    std::function<void()> showKeyTab;
    // The text of the key field; none when no key field is on screen.
    std::function<std::optional<std::string>()> keyField;
    // Selects the shown key as a whole: false when it is not on screen.
    std::function<bool()> selectKey;
  };

  MetaNet(Env env, Hooks hooks);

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
  Hooks hooks_;
  ProfileSync sync_;
  MetaStore* profile_ = nullptr;
  std::string updateStatus_;
  bool updateChecked_ = false;
};

}  // namespace caromi
