/*
 * Connects the network duties to the controller in both directions: controller events and named
 * actions go down to MetaNet, and its screen requests come back as toasts, panels and notices.
 * Construction only registers a listener; the MetaNet object appears at start-up, and only when
 * there is a local store and an HTTP client. Until then syncs answer offline, and the hello and
 * visibility changes do nothing. The controller is held by reference and must outlive this object.
 */
#include "meta/net_part.h"

#include "meta/key.h"
#include "meta/meta.h"
#include "meta/notice.h"
#include "meta/panels.h"
#include "meta/results.h"
#include "ui/stack.h"

namespace caromi {

namespace {

// Hidden layers are skipped, so a field on a closed panel counts as absent. The first match in
// layer order wins.
ui::Element* findInStack(ui::Stack* stack, const char* id) {
  if (!stack) return nullptr;
  for (const auto& layer : stack->layers())
    if (!layer->hidden())
      if (ui::Element* e = layer->root().find(id)) return e;
  return nullptr;
}

}  // namespace

NetPart::NetPart(Meta& meta, NetPartEnv env) : meta_(meta), env_(std::move(env)) {
  meta_.listen(*this);
}

void NetPart::fillResults(ui::Stack& stack, const std::string& shareSlot,
                          const std::string& gamesSlot, const std::string& shareText) {
  completeResults(stack, shareSlot, gamesSlot, shareText, meta_.host().game, meta_.host().title,
                  dateKeyOf(meta_.now()));
}

void NetPart::hello() {
  if (net_) net_->sendHello();
}

NetPart::~NetPart() {
  meta_.removeActions(*this);
  meta_.forget(*this);
}

void NetPart::toast(const std::string& text) {
  meta_.toast(text);
}

std::string NetPart::copy(const std::string& text) {
  // Without a clipboard function the base class answers "no clipboard", which is not empty and so
  // counts as a failure.
  return env_.copy ? env_.copy(text) : NetScreen::copy(text);
}

bool NetPart::open(const std::string& url) {
  // A missing opener gives false, which lets MetaNet fall back to copying the address.
  return env_.open && env_.open(url);
}

void NetPart::notice(const std::string& text) {
  if (meta_.stack()) showNotice(*meta_.stack(), text);
}

void NetPart::hideNotice() {
  // The qualifier is needed: the member of the same name hides the free function, and a plain call
  // would not find it.
  if (meta_.stack()) caromi::hideNotice(*meta_.stack());
}

void NetPart::synced() {
  meta_.applyLooks();
  // Opening the panel that is already open redraws it with the merged record.
  if (!meta_.panel().empty()) meta_.open(meta_.panel());
  meta_.changed();
}

void NetPart::showKeyTab() {
  meta_.showShop("key");
}

std::optional<std::string> NetPart::keyField() {
  ui::Element* field = findInStack(meta_.stack(), META_KEY_FIELD);
  if (!field) return std::nullopt;
  return field->edit().value;
}

bool NetPart::selectKey() {
  ui::Element* key = findInStack(meta_.stack(), META_KEY_TEXT);
  if (!key) return false;
  key->setSelected(true);
  return true;
}

void NetPart::started() {
  Store* store = meta_.localStore();
  if (!store || !meta_.http()) return;
  // The lambda below keeps this reference, not a copy, so `known` searches whatever the catalogue
  // holds when it is called. The cast to NetScreen is made here because the base is private and
  // make_unique could not convert to it.
  const std::vector<Item>& items = meta_.items();
  net_ = std::make_unique<MetaNet>(MetaNet::Env{.store = store,
                                                .http = meta_.http(),
                                                .sites = env_.sites,
                                                .game = meta_.host().game,
                                                .title = meta_.host().title,
                                                .known =
                                                    [&items](const std::string& id) {
                                                      for (const Item& item : items)
                                                        if (item.id == id) return true;
                                                      return false;
                                                    },
                                                .clock = systemClock(),
                                                .updates = env_.updates},
                                   static_cast<NetScreen&>(*this));
  net_->setProfile(meta_.profile());
  // Actions are added only after net_ exists, which is why act can use net_ without a test.
  meta_.addActions(*this);
  // The panels show the key only once it is switched on.
  if (platform::Loop* loop = meta_.loop()) {
    // Decided once, at start-up: a key switched on later gets its first sync from makeKey instead.
    if (keyOn(*store)) loop->after(START_SYNC_MS, [this] { sync({}); });
    if (!meta_.debug()) loop->after(UPDATE_CHECK_MS, [this] { net_->checkForUpdate(); });
  }
}

bool NetPart::has(const std::string& name) const {
  return parseNetAction(name, "").has_value();
}

void NetPart::act(const std::string& name, const std::string& arg) {
  if (auto action = parseNetAction(name, arg)) net_->act(*action);
}

void NetPart::visibility(bool hidden) {
  if (hidden && net_) net_->hidden(meta_.profile());
}

void NetPart::sync(ProfileSync::Options options, std::function<void(SyncResult)> done) {
  if (!net_) {
    // The callback is still answered, so a caller waiting on it is not left hanging.
    if (done) done(SyncResult::offline);
    return;
  }
  net_->sync(meta_.profile(), std::move(options), std::move(done));
}

}  // namespace caromi
