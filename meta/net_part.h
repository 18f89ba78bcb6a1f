// Joins the network duties to the shared layer's controller: the key tab's
// actions ("makekey", "copykey", "usekey"), sharing ("share"), other games
// ("game"), the results screens' challenge button and other-games row, the
// sync 1.2 s after start-up when the key is on and when the window is
// hidden, the update check 2.5 s after start-up with its notice, and the
// daily hello.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "meta/meta.h"
#include "meta/meta_net.h"
#include "platform/sites.h"

namespace ui {
class Stack;
}

namespace caromi {

struct NetPartEnv {
  SiteSettings sites;
  UpdateService updates;
  // Opens an address outside the window: true on success.
  std::function<bool(const std::string& url)> open;
  // Puts text on the clipboard: empty on success, else why not.
  std::function<std::string(const std::string& text)> copy;
};

class NetPart : private MetaActions, private NetScreen, private MetaListener {
 public:
  // Plugs into `meta` before its start-up.
  NetPart(Meta& meta, NetPartEnv env);
  ~NetPart() override;
  NetPart(const NetPart&) = delete;
  NetPart& operator=(const NetPart&) = delete;

  // The window became hidden (or shown again).
  void visibility(bool hidden);
  // The once-a-day hello (sent once the shared layer has started).
  void hello();
  // A results screen's challenge button (into `shareSlot`; the share text is
  // empty where the shared layer writes its own) and other-games row.
  void fillResults(ui::Stack& stack, const std::string& shareSlot, const std::string& gamesSlot,
                   const std::string& shareText);
  // Meta's sync: "ok", "unknown" or "offline" reach `done`.
  void sync(ProfileSync::Options options, std::function<void(SyncResult)> done = {});
  // None before the shared layer has started.
  MetaNet* net() { return net_.get(); }

 private:
  // MetaActions: the network actions (parseNetAction), once started.
  bool has(const std::string& name) const override;
  void act(const std::string& name, const std::string& arg) override;

  // NetScreen: the controller's toasts and panels, the notice, the key tab's
  // fields and the program's clipboard and opener.
  void toast(const std::string& text) override;
  std::string copy(const std::string& text) override;
  bool open(const std::string& url) override;
  void notice(const std::string& text) override;
  void hideNotice() override;
  void synced() override;
  void showKeyTab() override;
  std::optional<std::string> keyField() override;
  bool selectKey() override;

  void started() override;

  Meta& meta_;
  NetPartEnv env_;
  std::unique_ptr<MetaNet> net_;
};

}  // namespace caromi
