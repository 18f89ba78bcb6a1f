/*
 * Carries out the key, share and link actions of the interface, and runs the profile sync, the
 * update check and the daily hello. An action name enters through act, which picks a handler from
 * a table; the handlers read env_ and answer through hooks_. makeKey, useKey and hidden go through
 * sync, which runs the synced hook before the caller's own callback. Call setProfile before the
 * makekey and usekey actions, as they work on the stored profile pointer.
 */
#include "meta/meta_net.h"

#include "meta/hello.h"
#include "meta/key.h"
#include "meta/share.h"

namespace caromi {

// sync_ is built from env_, not from the parameter, which has been moved from by then. This relies
// on env_ being declared before sync_ in the class.
MetaNet::MetaNet(Env env, Hooks hooks)
    : env_(std::move(env)),
      hooks_(std::move(hooks)),
      sync_({.store = env_.store,
             .http = env_.http,
             .gameSite = env_.sites.gameSite,
             .game = env_.game,
             .known = env_.known}) {}

void MetaNet::toast(const std::string& text) {
  if (hooks_.toast) hooks_.toast(text);
}

bool MetaNet::act(const std::string& action, const std::string& argument) {
  using Action = std::function<void(MetaNet&, const std::string&)>;
  // Built once and shared by all instances, so the entries take the MetaNet as a parameter instead
  // of capturing one.
  static const std::pair<const char*, Action> ACTIONS[] = {
      {"makekey", [](MetaNet& n, const std::string&) { n.makeKey(n.profile_); }},
      {"copykey", [](MetaNet& n, const std::string&) { n.copyKey(); }},
      {"usekey", [](MetaNet& n, const std::string&) { n.useKey(n.profile_); }},
      {"share", [](MetaNet& n, const std::string& text) { n.share(text); }},
      {"game", [](MetaNet& n, const std::string& id) { n.openGame(id); }},
  };
  for (const auto& [name, run] : ACTIONS) {
    if (action == name) {
      run(*this, argument);
      return true;
    }
  }
  return false;
}

void MetaNet::sync(MetaStore* profile, ProfileSync::Options options,
                   std::function<void(SyncResult)> done) {
  // The callback keeps `this`, so this object must still exist when the answer comes. Looks are
  // refreshed first, then `done` runs, so useKey's welcome toast follows the merged state.
  sync_.sync(profile, std::move(options), [this, done](SyncResult result) {
    if (result == SyncResult::ok && hooks_.synced) hooks_.synced();
    if (done) done(result);
  });
}

void MetaNet::hidden(MetaStore* profile) {
  if (profile && keyOn(*env_.store) && sync_.dirty(profile->record()))
    sync(profile, {.keepalive = true, .join = std::nullopt});
}

void MetaNet::makeKey(MetaStore* profile) {
  switchKeyOn(*env_.store);
  if (hooks_.showKeyTab) hooks_.showKeyTab();
  sync(profile, {}, [this](SyncResult) {
    if (hooks_.showKeyTab) hooks_.showKeyTab();
  });
}

void MetaNet::copyKey() {
  const std::string display = keyDisplay(*env_.store);
  // An empty answer from the copy hook means success. No key to show, no hook or a refusal all
  // fall through to selecting the key on screen, so that the player can copy it by hand.
  if (!display.empty() && hooks_.copy && hooks_.copy(display).empty()) return toast(KEY_COPIED);
  selectKey();
}

void MetaNet::selectKey() {
  if (hooks_.selectKey && hooks_.selectKey()) toast(KEY_SELECTED);
}

void MetaNet::useKey(MetaStore* profile) {
  if (!hooks_.keyField) return;
  const std::optional<std::string> typed = hooks_.keyField();
  if (!typed) return;
  const std::optional<std::string> key = parseKey(*typed);
  if (!key) return toast(NOT_A_KEY);
  // Compares the parsed key, not the typed text, and only when a key is on; joining the key
  // already in use would gain nothing.
  if (keyOn(*env_.store) && *key == playerKey(*env_.store)) return toast(SAME_KEY);
  toast(CHECKING);
  sync(profile, {.keepalive = false, .join = *key}, [this](SyncResult result) {
    // Indexed by the numeric value of SyncResult, so the order of these texts must follow the
    // order of that enum.
    static constexpr const char* SAID[] = {WELCOME, NOT_FOUND, NO_CONNECTION};
    toast(SAID[static_cast<int>(result)]);
    if (result == SyncResult::ok && hooks_.showKeyTab) hooks_.showKeyTab();
  });
}

void MetaNet::share(const std::string& text) {
  const std::string message = shareMessage(env_.sites, env_.game, text);
  if (hooks_.copy) hooks_.copy(message);  // a refusal is ignored
  // The message is on the clipboard already: a failed opener copies nothing more.
  open(shareLink(env_.sites, message), false);
  toast(LINK_COPIED);
}

void MetaNet::openGame(const std::string& id) {
  open(brandGamePage(env_.sites, id));
}

bool MetaNet::open(const std::string& url, bool copyOnFailure) {
  if (hooks_.open && hooks_.open(url)) return true;
  if (copyOnFailure && hooks_.copy && hooks_.copy(url).empty()) toast(ADDRESS_COPIED);
  return false;
}

void MetaNet::checkForUpdate() {
  if (updateChecked_ || debugFlag(*env_.store)) return;
  // Set before the outcome is known: a failed check is not repeated. The developer flag returns
  // earlier and does not use up this one try.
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
    if (hooks_.notice) hooks_.notice("Updating " + env_.title + " to version " + *version + "…");
    updateStatus_ = "installing";
    if (!env_.updates.install) {
      updateStatus_ = "error: no updater";
      if (hooks_.hideNotice) hooks_.hideNotice();
      return;
    }
    env_.updates.install([this](std::string failed) {
      // On success the notice and the status "installing" stay, because the host is about to close
      // the program.
      if (failed.empty()) return;
      updateStatus_ = "error: " + failed;
      // The running version goes on: the notice must not lock the player out.
      if (hooks_.hideNotice) hooks_.hideNotice();
    });
  });
}

std::optional<std::string> MetaNet::sendHello() {
  return caromi::sendHello(*env_.store, *env_.http, env_.sites.gameSite, env_.game, env_.clock());
}

}  // namespace caromi
