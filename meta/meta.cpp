/*
 * Drives the profile, season, overlay, toasts and panels from one object, with control actions
 * coming in as pairs of name and text. act turns a pair into a PanelAction for perform, or hands
 * it to a handler registered with onAction. The operations then change the profile store, pass the
 * effect on to the game or the overlay, and call changed() so that hooks can refresh. attach has
 * to come before init, which does nothing without a local store. The item list and the reward
 * track are derived from the seasons file in refreshSeason, so code that replaces the file calls
 * it afterwards.
 */
#include "meta/meta.h"

#include <algorithm>
#include <charconv>

#include "core/overloaded.h"
#include "platform/http.h"
#include "platform/store.h"
#include "ui/build.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {

namespace {

// The scope that the shared layer's controls carry: their actions come here.
constexpr const char* META_SCOPE = "meta";
constexpr const char* DEBUG_SUFFIX = ".debug";
// Has to stay above 0, because points() ignores anything else.
constexpr double DAILY_GIFT_POINTS = 5;

constexpr const char* TOAST_BG = "rgba(14,18,34,0.94)";
constexpr const char* TOAST_BORDER = "rgba(255,255,255,0.15)";
constexpr double TOAST_TOP_PX = 12;
constexpr double TOAST_MAX_WIDTH_PX = 460;
// The percentage rules on narrow screens and the pixel limit on wide ones: they meet at 500 px,
// where 92% is exactly 460 px.
constexpr double TOAST_WIDTH_PCT = 92;
constexpr double TOAST_GAP_PX = 6;
constexpr double TOAST_RADIUS_PX = 14;
constexpr double TOAST_PAD_Y_PX = 10, TOAST_PAD_X_PX = 16;
constexpr double TOAST_BORDER_PX = 1.5;
constexpr double TOAST_FONT_PX = 14;
constexpr int TOAST_WEIGHT = 600;

const std::string NOT_ENOUGH_GEMS =
    "Not enough gems yet. Claim your daily gift and season rewards.";

ui::Style toastStyle() {
  return ui::Style()
      .radius(TOAST_RADIUS_PX)
      .pad(TOAST_PAD_Y_PX, TOAST_PAD_X_PX)
      .bg(TOAST_BG)
      .border(ui::border(TOAST_BORDER_PX, TOAST_BORDER))
      .family("Fredoka, sans-serif")
      .fontSize(TOAST_FONT_PX)
      .weight(TOAST_WEIGHT)
      .text("#ffffff")
      .textAlign(ui::TextAlign::Center)
      .wrap(ui::Wrap::Ellipsis)
      .pointerEvents(false);
}

// The names controls carry for the shared layer's actions: written by
// panelActionText, read by parsePanelAction. An Open action's name is its
// panel's; a ChooseFx action's is the effects slot's.
constexpr const char* OPEN_PANELS[] = {"season", "shop", "daily"};
constexpr const char* CLOSE = "close";
constexpr const char* TAB = "tab";
constexpr const char* CLAIM = "claim";
constexpr const char* CLAIM_ALL = "claim-all";
constexpr const char* TAKE_DAILY = "take-daily";
constexpr const char* BUY = "buy";
constexpr const char* EQUIP = "equip";
constexpr const char* UNEQUIP = "unequip";

// "3:f" → {3, false}; "3:p" → {3, true}; none for anything else.
std::optional<std::pair<int, bool>> parseClaim(const std::string& arg) {
  // Exactly one character must follow the colon: "12:p" has its colon at 2 and a size of 4, while
  // "12:" and "12:pp" are turned away.
  const auto colon = arg.find(':');
  if (colon == std::string::npos || colon + 2 != arg.size()) return std::nullopt;
  const char column = arg[colon + 1];
  if (column != 'f' && column != 'p') return std::nullopt;
  int index = 0;
  const char* begin = arg.data();
  const auto [end, error] = std::from_chars(begin, begin + colon, index);
  // The number must fill everything before the colon, so "3x:f", ":f" and a number too large for
  // int give none. A minus sign does parse: "-1:f" gives {-1, false}, which claim() then ignores
  // by its tier check.
  if (error != std::errc() || end != begin + colon) return std::nullopt;
  return std::pair{index, column == 'p'};
}

}  // namespace

// now is declared before env_ and so is initialised first; it has to read env.now before env is
// moved from.
Meta::Meta(MetaEnv env) : now(env.now ? env.now : systemClock()), env_(std::move(env)) {}

Meta::~Meta() {
  *alive_ = false;
  // The pending timers capture this, so they are cancelled before the members go.
  for (ShownToast& t : toasts_)
    t.gone.cancel();
}

// Keeps plain pointers to both arguments, so they must outlive this object's use of them. The
// seasonal colour variables get starting values here, which stand until a season sets its own.
void Meta::attach(Store& localStore, ui::Stack& stack) {
  local_ = &localStore;
  stack_ = &stack;
  stack.setColorVariable(ui::seasonal::BASE, ui::color(ui::seasonal::BASE_START));
  stack.setColorVariable(ui::seasonal::DEEP, ui::color(ui::seasonal::DEEP_START));
  stack.setColorVariable(ui::seasonal::LIGHT, ui::color(ui::seasonal::LIGHT_START));
  stack.setColorVariable(ui::seasonal::ACCENT, ui::color(ui::seasonal::ACCENT_START));
}

// Runs once; a second call, or one before attach, returns at once. The order matters:
// refreshSeason needs the host's slots and the chosen file, and applyLooks and applyFx look items
// up in the list that refreshSeason builds.
void Meta::init(const MetaHost& host) {
  if (started_ || !local_) return;
  // 1. The host record and the profile.
  host_ = host;
  store_ = std::make_unique<MetaStore>(host_.game, *local_);
  // 2. The panel (hidden) and the toasts.
  if (panelView_.create) panelView_.create();
  buildToastLayer();
  // 3. The seasons file and the season.
  chooseSeasonsFile();
  refreshSeason();
  // 4. Equipped looks.
  applyLooks();
  // 5. The overlay.
  if (env_.makeOverlay && stack_) {
    overlay_ = env_.makeOverlay(*stack_);
    // fx is only a borrowed view; overlay_ owns the object.
    fx = overlay_.get();
  }
  applyFx();
  // 6. Actions of the shared layer's controls.
  if (stack_) {
    stack_->onAction(META_SCOPE, [this](const ui::Action& a) {
      // A disabled control can still be the source of an action, which is dropped here.
      if (a.source && a.source->disabled()) return;
      act(a.name, a.arg);
    });
  }
  // Set before the hooks run, so a hook that asks started() gets true.
  started_ = true;
  // 7. Later parts' start-up (the player key's sync, the update check, the hello).
  for (auto& hook : startedHooks_)
    hook();
  // 8. The seasons download.
  if (!debug()) downloadSeasons();
}

// ---- seasons ----

void Meta::chooseSeasonsFile() {
  file = BUILTIN_SEASONS;
  const auto cached = local_ ? local_->get(SEASONS_KEY) : std::nullopt;
  if (!cached) return;
  auto read = readSeasonsFile(*cached);
  // A cached file of the same age as the built-in one is still used; an older one loses, so a
  // program with newer built-in seasons is not held back by its cache.
  if (read && read->updated >= BUILTIN_SEASONS.updated) file = std::move(*read);
}

// Rebuilds the season, the items and the track together. Pointers got from item() point into the
// old list and must not be kept across this call. The overlay is not updated here, so callers
// follow with applyFx.
void Meta::refreshSeason() {
  season = currentSeason(file, now());
  items_ = buildCatalogue(host_.slots, file);
  track_ = season ? buildTrack(*season, host_.slots) : std::vector<TrackTier>{};
  if (stack_) {
    stack_->setMarker("season", season ? season->id : "");
    if (season) setSeasonColours();
  }
  changed();
}

// Reads season without a check, so it may be called only while there is one.
void Meta::setSeasonColours() {
  const Palette& p = season->palette;
  const std::pair<const char*, const std::string*> colours[] = {
      {ui::seasonal::BASE, &p.base},
      {ui::seasonal::DEEP, &p.deep},
      {ui::seasonal::LIGHT, &p.light},
      {ui::seasonal::ACCENT, &p.accent},
  };
  for (const auto& [name, text] : colours) {
    // A colour that does not read keeps the variable's last value.
    if (auto c = canvas::parseColor(*text)) stack_->setColorVariable(name, *c);
  }
}

const Item* Meta::item(const std::string& id) const {
  auto found =
      std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.id == id; });
  return found == items_.end() ? nullptr : &*found;
}

void Meta::downloadSeasons() {
  if (!env_.http || env_.site.empty()) return;
  // The answer may arrive after this object is gone. alive_ is the only strong owner here, so the
  // weak pointer expires with the object, and the callback returns before touching this.
  std::weak_ptr<bool> alive = alive_;
  download_ = SeasonsDownload::pending;
  env_.http->get(env_.site + SEASONS_PATH, [this, alive](HttpResponse r) {
    if (alive.expired()) return;
    // One result covers a failed request, an unreadable file, one that is not newer and one that
    // could not be stored: refused.
    download_ = r.ok() && takeSeasons(r.body) ? SeasonsDownload::taken : SeasonsDownload::refused;
  });
}

bool Meta::takeSeasons(const std::string& body) {
  auto read = readSeasonsFile(body);
  if (!read || !(read->updated > file.updated)) return false;
  // Stored first: a file that cannot be kept is not used either.
  if (!local_ || !local_->set(SEASONS_KEY, body).ok) return false;
  file = std::move(*read);
  refreshSeason();
  applyFx();
  return true;
}

// ---- profile ----

int Meta::claimableCount() {
  if (!store_ || !season) return 0;
  return int(store_->claimable(season->key, track_).size());
}

void Meta::points(double n) {
  // Written as !(n > 0) so that a NaN is turned away along with zero and negative amounts.
  if (!store_ || !season || !(n > 0)) return;
  const int before = claimableCount();
  store_->addPoints(season->key, n);
  // Comparing the count before and after announces only rewards that these points unlocked, not
  // ones that were already waiting.
  if (claimableCount() > before)
    toast(season->name + " reward ready! Open the season to claim it.");
  changed();
}

// Does not check ownership; perform and buy do that before calling.
void Meta::equip(const Item& item) {
  if (!store_) return;
  if (item.slot == FX_SLOT) {
    // fxChoice reads this field, not the equipped slot, so both are set before applyFx chooses
    // again.
    store_->record().fx = item.id;
    store_->equip(std::string(FX_SLOT), item.id);
    applyFx();
  } else {
    store_->equip(item.slot, item.id);
    if (host_.apply) host_.apply(item.slot, item);
  }
  changed();
}

void Meta::unequip(const std::string& slot) {
  if (!store_) return;
  store_->equip(slot, std::nullopt);
  if (slot == FX_SLOT) {
    // Going back to "auto" lets the current season's particles show again instead of leaving the
    // overlay empty.
    store_->record().fx = "auto";
    store_->save();
    applyFx();
  } else if (host_.apply) {
    host_.apply(slot, std::nullopt);
  }
  changed();
}

void Meta::chooseFx(const std::string& choice) {
  if (!store_ || (choice != "auto" && choice != "off")) return;
  store_->record().fx = choice;
  store_->save();
  applyFx();
  changed();
}

void Meta::applyLooks() {
  if (!store_ || !host_.apply) return;
  // A copy, so a host callback that changes the record cannot disturb the loop.
  const auto eq = store_->record().eq;
  for (const auto& [slot, id] : eq) {
    if (slot == FX_SLOT) continue;
    const Item* it = item(id);
    // An id that has left the catalogue or is not owned is skipped, and the record keeps it.
    if (it && store_->owns(id)) host_.apply(slot, *it);
  }
}

// Tries "off" first, then an owned effect whose season is in the file, then the current season,
// and shows nothing if there is none. "auto" is no effect item, so it falls through to the current
// season, as does an effect whose season the file lacks.
FxChoice Meta::fxChoice() const {
  const FxChoice off{
      .kind = "none", .palette = BUILTIN_SEASONS.seasons.front().palette, .gold = false};
  if (!store_) return off;
  const std::string& choice = store_->record().fx;
  if (choice == "off") return off;
  if (const Item* it = item(choice);
      it && it->slot == FX_SLOT && store_->owns(choice) && it->season) {
    auto from = std::find_if(file.seasons.begin(), file.seasons.end(),
                             [&](const Season& s) { return s.id == *it->season; });
    if (from != file.seasons.end())
      return {.kind = from->particles, .palette = from->palette, .gold = it->style == "deluxe"};
  }
  if (season) return {.kind = season->particles, .palette = season->palette, .gold = false};
  return off;
}

void Meta::applyFx() {
  // Kept even without an overlay, so shownFx() still reports the choice.
  shownFx_ = fxChoice();
  if (fx) fx->set(shownFx_.kind, shownFx_.palette, shownFx_.gold);
}

// ---- toasts ----

void Meta::buildToastLayer() {
  if (!stack_) return;
  toastLayer_ = stack_->layer(META_TOASTS_LAYER);
  if (!toastLayer_) {
    toastLayer_ = &stack_->add({.name = META_TOASTS_LAYER,
                                .order = META_TOASTS_ORDER,
                                .passThrough = true,
                                .scroll = false,
                                .hidden = false,
                                .label = "",
                                .polite = true});
  }
  ui::Node column = ui::box("").style(ui::Style()
                                          .width(ui::pct(TOAST_WIDTH_PCT))
                                          .maxWidth(ui::px(TOAST_MAX_WIDTH_PX))
                                          .gap(TOAST_GAP_PX)
                                          .pointerEvents(false));
  // Taken before the node is moved into the layer, which then keeps the element alive;
  // toastColumn_ itself owns nothing.
  toastColumn_ = column.ptr.get();
  toastLayer_->setContent(std::move(column));
  toastLayer_->root().setStyle(ui::Style()
                                   .justify(ui::Justify::Start)
                                   .align(ui::Align::Center)
                                   .padding({TOAST_TOP_PX, 0, 0, 0})
                                   .pointerEvents(false));
}

void Meta::toast(const std::string& text) {
  // Makes room first: with a limit of 2, a third toast pushes out the oldest at once.
  while (int(toasts_.size()) >= META_TOASTS_MAX)
    removeToast(toasts_.front().id);
  toastLog_.push_back(text);
  ShownToast shown;
  shown.id = ++toastSerial_;
  shown.text = text;
  if (toastColumn_) {
    ui::Node n = ui::text(text).style(toastStyle());
    // The fade starts at 2600 ms and takes 400 ms, so it ends at 3000 ms, before the removal at
    // 3100 ms.
    n->animate(
        ui::motion::fadeOut(META_TOAST_FADE_MS, -META_TOAST_RISE_PX, META_TOAST_FADE_LENGTH_MS));
    shown.element = n.ptr;
    toastColumn_->append(n.ptr);
  }
  if (env_.loop) {
    // The timer carries the serial number, not a position, since positions shift when older toasts
    // go. Without a loop, a toast stays until newer ones push it out.
    shown.gone = env_.loop->after(META_TOAST_GONE_MS, [this, id = shown.id] { removeToast(id); });
  }
  toasts_.push_back(std::move(shown));
}

void Meta::removeToast(std::uint64_t id) {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const ShownToast& t) { return t.id == id; });
  // An id that is already gone is ignored.
  if (it == toasts_.end()) return;
  it->gone.cancel();
  if (toastColumn_ && it->element) toastColumn_->remove(it->element.get());
  toasts_.erase(it);
}

std::vector<std::string> Meta::toasts() const {
  std::vector<std::string> out;
  for (const ShownToast& t : toasts_)
    out.push_back(t.text);
  return out;
}

void Meta::rewarded(const Reward& reward) {
  if (reward.kind == Reward::Kind::gems) {
    toast("+" + std::to_string(reward.amount) + " gems");
  } else if (reward.kind == Reward::Kind::item) {
    const Item* it = item(reward.item);
    // Falls back to the raw id when the catalogue does not have the item.
    toast("New: " + (it ? it->name : reward.item));
  }
}

// ---- actions and panels ----

void Meta::onAction(const std::string& name, MetaAction handler) {
  actions_[name] = std::move(handler);
}

// These names are tried before the registered handlers, so a handler registered under one of them
// is not reached through act.
std::optional<PanelAction> parsePanelAction(const std::string& name, const std::string& arg) {
  using namespace panel_action;
  for (const char* panel : OPEN_PANELS)
    if (name == panel) return Open{name};
  if (name == CLOSE) return Close{};
  if (name == TAB) return Tab{arg};
  if (name == CLAIM) {
    const auto which = parseClaim(arg);
    // A malformed argument still counts as a claim, with tier -1, so act reports the name as taken
    // and hasAction can ask with an empty argument.
    return which ? Claim{which->first, which->second} : Claim{};
  }
  if (name == CLAIM_ALL) return ClaimAll{};
  if (name == TAKE_DAILY) return TakeDaily{};
  if (name == BUY) return Buy{arg};
  if (name == EQUIP) return Equip{arg};
  if (name == UNEQUIP) return Unequip{arg};
  if (name == FX_SLOT) return ChooseFx{arg};
  return std::nullopt;
}

// The inverse of parsePanelAction: Claim{3, true} becomes "claim" with "3:p", and parseClaim reads
// that back as {3, true}. A change to one needs the same change in the other. A new PanelAction
// alternative does not compile until it has a case here and in perform.
PanelActionText panelActionText(const PanelAction& action) {
  using namespace panel_action;
  using T = PanelActionText;
  return std::visit(Overloaded{
                        [](const Open& a) {
                          return T{a.panel, ""};
                        },
                        [](const Close&) {
                          return T{CLOSE, ""};
                        },
                        [](const Tab& a) {
                          return T{TAB, a.name};
                        },
                        [](const Claim& a) {
                          return T{CLAIM, std::to_string(a.tier) + ":" + (a.premium ? "p" : "f")};
                        },
                        [](const ClaimAll&) {
                          return T{CLAIM_ALL, ""};
                        },
                        [](const TakeDaily&) {
                          return T{TAKE_DAILY, ""};
                        },
                        [](const Buy& a) {
                          return T{BUY, a.id};
                        },
                        [](const Equip& a) {
                          return T{EQUIP, a.id};
                        },
                        [](const Unequip& a) {
                          return T{UNEQUIP, a.slot};
                        },
                        [](const ChooseFx& a) {
                          return T{std::string(FX_SLOT), a.choice};
                        },
                    },
                    action);
}

bool Meta::act(const std::string& name, const std::string& arg) {
  if (auto action = parsePanelAction(name, arg)) {
    perform(*action);
    return true;
  }
  auto found = actions_.find(name);
  if (found == actions_.end()) return false;
  MetaAction handler = found->second;  // a handler may replace itself
  handler(arg);
  return true;
}

void Meta::perform(const PanelAction& action) {
  using namespace panel_action;
  std::visit(Overloaded{
                 [this](const Open& a) { open(a.panel); },
                 [this](const Close&) { close(); },
                 [this](const Tab& a) { showShop(a.name); },
                 [this](const Claim& a) { claim(a); },
                 [this](const ClaimAll&) { claimAll(); },
                 [this](const TakeDaily&) { takeDaily(); },
                 [this](const Buy& a) { buy(a.id); },
                 [this](const Equip& a) {
                   const Item* it = item(a.id);
                   // Only an owned item is put in use.
                   if (it && store_ && store_->owns(a.id)) equip(*it);
                   // tab_ is the panel last opened, so showing it again rebuilds it with the new
                   // state.
                   open(tab_);
                 },
                 [this](const Unequip& a) {
                   unequip(a.slot);
                   open(tab_);
                 },
                 [this](const ChooseFx& a) {
                   chooseFx(a.choice);
                   open(tab_);
                 },
             },
             action);
}

void Meta::claim(const panel_action::Claim& which) {
  // Stops the -1 of a malformed argument before it reaches the store.
  if (which.tier >= 0 && store_ && season) {
    if (auto reward = store_->claim(season->key, track_, which.tier, which.premium))
      rewarded(*reward);
  }
  changed();
  open("season");
}

void Meta::claimAll() {
  if (store_ && season) {
    for (const auto& c : store_->claimable(season->key, track_))
      store_->claim(season->key, track_, c.i, c.premium);
  }
  toast("All rewards claimed!");
  changed();
  open("season");
}

void Meta::takeDaily() {
  if (store_) {
    if (auto reward = store_->claimDaily(now())) {
      rewarded(*reward);
      // Runs after the gift's own toast. If these points also unlock a reward, its toast is the
      // second, and the limit of two leaves room for both.
      if (season) points(DAILY_GIFT_POINTS);
    }
  }
  changed();
  open("daily");
}

void Meta::buy(const std::string& id) {
  const Item* it = item(id);
  if (it && store_ && store_->owns(id)) {
    // Already owned: nothing to pay, it is put in use.
    equip(*it);
  } else if (it && it->gems && store_ && store_->spend(*it->gems)) {
    // Given before equip, which relies on its callers for ownership; fxChoice also shows an effect
    // only when it is owned.
    store_->give(Reward::ofItem(id));
    toast(it->name + " is yours!");
    equip(*it);
  } else {
    toast(NOT_ENOUGH_GEMS);
  }
  changed();
  open("shop");
}

// Also used to refresh a panel that is already open. onOpen runs only on the step from no panel to
// one, so moving between panels or rebuilding one does not call it again.
void Meta::open(const std::string& panel) {
  // With no panel view plugged in nothing shows, so the game does not pause.
  if (panel_.empty() && panelView_.show && host_.onOpen) host_.onOpen();
  tab_ = panel;
  panel_ = panel;
  if (panelView_.show) panelView_.show(panel);
}

void Meta::showShop(const std::string& tab) {
  // Set before open, so that the view finds the new tab when it builds the shop.
  shopTab_ = tab;
  open("shop");
}

void Meta::close() {
  if (panel_.empty()) return;
  // Cleared before the callbacks, so a close() made from inside them returns at once. onClose runs
  // only when a show function is plugged in, the same condition under which open calls onOpen.
  panel_.clear();
  if (!panelView_.show) return;
  if (panelView_.hide) panelView_.hide();
  if (host_.onClose) host_.onClose();
}

void Meta::autoDaily() {
  if (debug()) return;
  // Opens nothing over a panel that is already showing.
  if (store_ && store_->dailyReady(now()) && panel_.empty()) open("daily");
}

// Only the key's name counts, not its value. Debug runs skip the seasons download at start-up and
// the automatic daily panel.
bool Meta::debug() const {
  if (!local_) return false;
  for (const std::string& key : local_->keys()) {
    if (key.ends_with(DEBUG_SUFFIX)) return true;
  }
  return false;
}

// Runs the hooks in the order they were registered, inside the caller's operation. A hook must not
// call onChange, as growing the list would break this loop, nor an operation that unconditionally
// ends in changed(), which would call it again without end.
void Meta::changed() {
  for (auto& hook : changeHooks_)
    hook();
}

}  // namespace caromi
