/*
 * Turns what a control carries into a typed network action and runs it, and carries out the key
 * sync, sharing, page opening, update check and hello on the way. Everything the player sees goes
 * through the screen interface, so the class holds no interface code itself. Key actions end in a
 * sync, whose answer comes back through a callback that first lets the screen refresh and then
 * runs the action's own follow-up. The profile must be set before an action runs, because actions
 * carry none.
 */
#include "meta/meta_net.h"

#include "core/overloaded.h"
#include "meta/hello.h"
#include "meta/key.h"
#include "meta/share.h"

namespace caromi {

namespace {

// The names controls carry for the network actions: written by
// netActionText, read by parseNetAction.
constexpr const char* MAKE_KEY = "makekey";
constexpr const char* COPY_KEY = "copykey";
constexpr const char* USE_KEY = "usekey";
constexpr const char* SHARE = "share";
constexpr const char* OPEN_GAME = "game";

}  // namespace

PanelActionText netActionText(const NetAction& action) {
  using namespace net_action;
  using T = PanelActionText;
  // The visit needs a branch for each alternative, so a new action fails to compile here until it
  // is named; parseNetAction gives no such warning and must be extended by hand.
  return std::visit(Overloaded{
                        [](const MakeKey&) {
                          return T{MAKE_KEY, ""};
                        },
                        [](const CopyKey&) {
                          return T{COPY_KEY, ""};
                        },
                        [](const UseKey&) {
                          return T{USE_KEY, ""};
                        },
                        [](const Share& a) {
                          return T{SHARE, a.text};
                        },
                        [](const OpenGame& a) {
                          return T{OPEN_GAME, a.id};
                        },
                    },
                    action);
}

// The argument is ignored for the three key actions and accepted as it is, even empty, for the
// other two. NetPart::has relies on this when it tests a name with an empty argument.
std::optional<NetAction> parseNetAction(const std::string& name, const std::string& arg) {
  using namespace net_action;
  if (name == MAKE_KEY) return MakeKey{};
  if (name == COPY_KEY) return CopyKey{};
  if (name == USE_KEY) return UseKey{};
  if (name == SHARE) return Share{arg};
  if (name == OPEN_GAME) return OpenGame{arg};
  return std::nullopt;
}

// The sync is built from the member env_, since the parameter has been moved from by then; this
// needs env_ to stay declared before sync_.
MetaNet::MetaNet(Env env, NetScreen& screen)
    : env_(std::move(env)),
      screen_(screen),
      sync_({.store = env_.store,
             .http = env_.http,
             .gameSite = env_.sites.gameSite,
             .game = env_.game,
             .known = env_.known}) {}

void MetaNet::toast(const std::string& text) {
  screen_.toast(text);
}

void MetaNet::act(const NetAction& action) {
  using namespace net_action;
  std::visit(Overloaded{
                 [this](const MakeKey&) { makeKey(profile_); },
                 [this](const CopyKey&) { copyKey(); },
                 [this](const UseKey&) { useKey(profile_); },
                 [this](const Share& a) { share(a.text); },
                 [this](const OpenGame& a) { openGame(a.id); },
             },
             action);
}

void MetaNet::sync(MetaStore* profile, ProfileSync::Options options,
                   std::function<void(SyncResult)> done) {
  sync_.sync(profile, std::move(options), [this, done](SyncResult result) {
    // The screen refreshes before `done` runs, so a follow-up already finds the merged looks in
    // place.
    if (result == SyncResult::ok) screen_.synced();
    if (done) done(result);
  });
}

void MetaNet::hidden(MetaStore* profile) {
  // The null test comes first because the record is read through the pointer.
  if (profile && keyOn(*env_.store) && sync_.dirty(profile->record()))
    sync(profile, {.keepalive = true, .join = std::nullopt});
}

void MetaNet::makeKey(MetaStore* profile) {
  // The key is switched on before the tab is shown, since panels show a key only once it is on.
  // The tab is drawn again when the sync answers, whatever the result.
  switchKeyOn(*env_.store);
  screen_.showKeyTab();
  sync(profile, {}, [this](SyncResult) { screen_.showKeyTab(); });
}

void MetaNet::copyKey() {
  const std::string display = keyDisplay(*env_.store);
  // An empty answer from copy means success. With no key to display or a refused clipboard, the
  // shown key is selected instead so the player can copy it by hand.
  if (!display.empty() && screen_.copy(display).empty()) return toast(KEY_COPIED);
  selectKey();
}

void MetaNet::selectKey() {
  if (screen_.selectKey()) toast(KEY_SELECTED);
}

void MetaNet::useKey(MetaStore* profile) {
  const std::optional<std::string> typed = screen_.keyField();
  if (!typed) return;
  const std::optional<std::string> key = parseKey(*typed);
  if (!key) return toast(NOT_A_KEY);
  // The device's own key is turned down only while the key is on; when it is off, the same text
  // goes on to the sync.
  if (keyOn(*env_.store) && *key == playerKey(*env_.store)) return toast(SAME_KEY);
  toast(CHECKING);
  sync(profile, {.keepalive = false, .join = *key}, [this](SyncResult result) {
    // Indexed by the SyncResult value, so these texts must stay in the enum's order: value 0 says
    // WELCOME.
    static constexpr const char* SAID[] = {WELCOME, NOT_FOUND, NO_CONNECTION};
    toast(SAID[static_cast<int>(result)]);
    if (result == SyncResult::ok) screen_.showKeyTab();
  });
}

void MetaNet::share(const std::string& text) {
  const std::string message = shareMessage(env_.sites, env_.game, text);
  screen_.copy(message);  // a refusal is ignored
  // The message is on the clipboard already: a failed opener copies nothing more.
  open(shareLink(env_.sites, message), false);
  toast(LINK_COPIED);
}

void MetaNet::openGame(const std::string& id) {
  open(brandGamePage(env_.sites, id));
}

bool MetaNet::open(const std::string& url, bool copyOnFailure) {
  if (screen_.open(url)) return true;
  // A copied address still returns false: the result tells whether the page opened, not whether
  // the player got the address.
  if (copyOnFailure && screen_.copy(url).empty()) toast(ADDRESS_COPIED);
  return false;
}

void MetaNet::checkForUpdate() {
  // The flag is set after the developer test, so a skipped call does not use up the one check this
  // object makes.
  if (updateChecked_ || debugFlag(*env_.store)) return;
  updateChecked_ = true;
  if (!env_.updates.check) {
    updateStatus_ = "error: no updater";
    return;
  }
  env_.updates.check([this](std::optional<std::string> version, std::string error) {
    if (!error.empty()) {
      updateStatus_ = "error: " + error;
      return;
    }
    if (!version) {
      updateStatus_ = "current";
      return;
    }
    // On success the notice stays up, because the host is then closing the program; both failure
    // paths below take it away.
    screen_.notice("Updating " + env_.title + " to version " + *version + "…");
    updateStatus_ = "installing";
    if (!env_.updates.install) {
      updateStatus_ = "error: no updater";
      screen_.hideNotice();
      return;
    }
    env_.updates.install([this](std::string failed) {
      if (failed.empty()) return;
      updateStatus_ = "error: " + failed;
      // The running version goes on: the notice must not lock the player out.
      screen_.hideNotice();
    });
  });
}

std::optional<std::string> MetaNet::sendHello() {
  return caromi::sendHello(*env_.store, *env_.http, env_.sites.gameSite, env_.game, env_.clock());
}

}  // namespace caromi
