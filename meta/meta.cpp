/*
 * Puts the model on screen and feeds control actions back to it. A control's name and argument
 * arrive in act, which either parses them into a PanelAction for perform or passes them to an
 * added part; perform changes the model, then opens a panel again so that it is rebuilt from the
 * new state. The other way round, the model reports through said and seasonChosen, which put up
 * toasts and recolour the stack. attach has to come before init, since init returns at once
 * without a local store and builds the toast layer, overlay and action scope only on a known
 * stack.
 */
#include "meta/meta.h"

#include <algorithm>
#include <charconv>

#include "core/overloaded.h"
#include "ui/build.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {

namespace {

// The scope that the shared layer's controls carry: their actions come here.
constexpr const char* META_SCOPE = "meta";

constexpr const char* TOAST_BG = "rgba(14,18,34,0.94)";
constexpr const char* TOAST_BORDER = "rgba(255,255,255,0.15)";
constexpr double TOAST_TOP_PX = 12;
constexpr double TOAST_MAX_WIDTH_PX = 460;
// The toast column takes 92 % of its layer's width up to the 460 px cap: a 400 px layer gives 368
// px, and from 500 px on the cap applies.
constexpr double TOAST_WIDTH_PCT = 92;
constexpr double TOAST_GAP_PX = 6;
constexpr double TOAST_RADIUS_PX = 14;
constexpr double TOAST_PAD_Y_PX = 10, TOAST_PAD_X_PX = 16;
constexpr double TOAST_BORDER_PX = 1.5;
constexpr double TOAST_FONT_PX = 14;
constexpr int TOAST_WEIGHT = 600;

// Pointer events are off here, on the column and on the layer's root, so a toast never swallows a
// tap meant for what lies beneath it.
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
  const auto colon = arg.find(':');
  // Exactly one character must follow the colon: "3:p" has its colon at 1 and size 3, so 1 + 2
  // fits, while "3:" and "3:pp" are refused.
  if (colon == std::string::npos || colon + 2 != arg.size()) return std::nullopt;
  const char column = arg[colon + 1];
  if (column != 'f' && column != 'p') return std::nullopt;
  int index = 0;
  const char* begin = arg.data();
  const auto [end, error] = std::from_chars(begin, begin + colon, index);
  // The number must fill everything before the colon, so ":f", "3x:f" and a number too large for
  // int give none. A minus sign does read: "-1:f" becomes {-1, false}, which claim ignores because
  // of its negative tier.
  if (error != std::errc() || end != begin + colon) return std::nullopt;
  return std::pair{index, column == 'p'};
}

}  // namespace

Meta::Meta(MetaEnv env)
    : MetaModel({.http = env.http, .site = std::move(env.site), .now = std::move(env.now)}),
      loop_(env.loop),
      overlayMaker_(env.overlay) {
  // From here on the model's toasts and season changes reach this object.
  setView(this);
}

Meta::~Meta() {
  // The base class is destroyed after this body, so the model must first stop pointing at the
  // view. The toast timers hold this object's address too and are cancelled for the same reason.
  setView(nullptr);
  for (ShownToast& t : toasts_)
    t.gone.cancel();
}

void Meta::attach(Store& localStore, ui::Stack& stack) {
  MetaModel::attach(localStore);
  stack_ = &stack;
  // Gives the seasonal variables a value before any season is known. They stay in force when there
  // is no season or when a season's colour cannot be read.
  stack.setColorVariable(ui::seasonal::BASE, ui::color(ui::seasonal::BASE_START));
  stack.setColorVariable(ui::seasonal::DEEP, ui::color(ui::seasonal::DEEP_START));
  stack.setColorVariable(ui::seasonal::LIGHT, ui::color(ui::seasonal::LIGHT_START));
  stack.setColorVariable(ui::seasonal::ACCENT, ui::color(ui::seasonal::ACCENT_START));
}

void Meta::init(const MetaHost& host) {
  if (started() || !localStore()) return;
  // 1. The panel (hidden) and the toasts.
  if (panelView_) panelView_->create();
  // The toast column must exist before the model starts, because a listener told of the start may
  // already say something.
  buildToastLayer();
  // 2. The overlay.
  if (overlayMaker_ && stack_) {
    // The sink is set before MetaModel::init, whose own applyFx then hands the first choice to the
    // new overlay.
    overlay_ = overlayMaker_->make(*stack_);
    setFxSink(overlay_.get());
  }
  // 3. Actions of the shared layer's controls.
  if (stack_) {
    stack_->onAction(META_SCOPE, [this](const ui::Action& a) {
      // A disabled control does nothing; an action that has no source element is carried out.
      if (a.source && a.source->disabled()) return;
      act(a.name, a.arg);
    });
  }
  // 4. The model: profile, season, looks, the overlay's choice, later parts'
  // start-up and the seasons download.
  MetaModel::init(host);
}

void Meta::seasonChosen() {
  if (!stack_) return;
  // Without a season the marker is emptied, but the colour variables keep what they had.
  stack_->setMarker("season", season() ? season()->id : "");
  if (season()) setSeasonColours();
}

// Needs both a season and a stack; seasonChosen checks them before calling.
void Meta::setSeasonColours() {
  const Palette& p = season()->palette;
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

// ---- toasts ----

void Meta::buildToastLayer() {
  if (!stack_) return;
  toastLayer_ = stack_->layer(META_TOASTS_LAYER);
  // A layer of this name that is already on the stack is used again rather than added twice; its
  // content is replaced below either way.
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
  // The address is taken before the node is moved into the layer. It is not an owning pointer:
  // said and removeToast use it for as long as the layer holds the column.
  toastColumn_ = column.ptr.get();
  toastLayer_->setContent(std::move(column));
  toastLayer_->root().setStyle(ui::Style()
                                   .justify(ui::Justify::Start)
                                   .align(ui::Align::Center)
                                   .padding({TOAST_TOP_PX, 0, 0, 0})
                                   .pointerEvents(false));
}

void Meta::said(const std::string& text) {
  // Makes room for one more: with two toasts up, the oldest goes at once, without waiting for its
  // fade, and the new one brings the count back to two.
  while (int(toasts_.size()) >= META_TOASTS_MAX)
    removeToast(toasts_.front().id);
  ShownToast shown;
  // Ids are never reused, so a timer finds its own toast or nothing, even after others have been
  // removed and the queue has shifted.
  shown.id = ++toastSerial_;
  shown.text = text;
  if (toastColumn_) {
    ui::Node n = ui::text(text).style(toastStyle());
    // The fade starts at 2600 ms and lasts 400 ms, so it ends at 3000 ms, 100 ms before the timer
    // below removes the element.
    n->animate(
        ui::motion::fadeOut(META_TOAST_FADE_MS, -META_TOAST_RISE_PX, META_TOAST_FADE_LENGTH_MS));
    shown.element = n.ptr;
    toastColumn_->append(n.ptr);
  }
  // With no loop there is no timer, and a toast stays until later ones push it out.
  if (loop_) {
    shown.gone = loop_->after(META_TOAST_GONE_MS, [this, id = shown.id] { removeToast(id); });
  }
  // The toast is recorded even when no column shows it, so toasts() also works without a stack.
  toasts_.push_back(std::move(shown));
}

void Meta::removeToast(std::uint64_t id) {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const ShownToast& t) { return t.id == id; });
  // An id that is no longer listed is ignored.
  if (it == toasts_.end()) return;
  // When a toast is pushed out early its timer is still pending and is stopped here.
  it->gone.cancel();
  // The element leaves the column while the entry still holds it; erasing first would end the
  // iterator this line reads.
  if (toastColumn_ && it->element) toastColumn_->remove(it->element.get());
  toasts_.erase(it);
}

std::vector<std::string> Meta::toasts() const {
  std::vector<std::string> out;
  for (const ShownToast& t : toasts_)
    out.push_back(t.text);
  return out;
}

// ---- actions and panels ----

std::optional<PanelAction> parsePanelAction(const std::string& name, const std::string& arg) {
  using namespace panel_action;
  for (const char* panel : OPEN_PANELS)
    if (name == panel) return Open{name};
  if (name == CLOSE) return Close{};
  if (name == TAB) return Tab{arg};
  if (name == CLAIM) {
    const auto which = parseClaim(arg);
    // An argument out of form still counts as a claim, with tier -1. The name thus stays the
    // shared layer's own and is not offered to the parts, and hasAction, which passes an empty
    // argument, recognises it.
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

// The inverse of parsePanelAction: Claim{3, true} is written as "claim" with "3:p" and reads back
// as the same value. A new action needs a branch in both functions and in perform.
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
  // The shared layer's names are tried first, so a part cannot take one of them over.
  if (auto action = parsePanelAction(name, arg)) {
    perform(*action);
    return true;
  }
  for (MetaActions* part : parts_) {
    // The first part that knows the name gets the action, and the loop ends there, so a part may
    // add or remove parts while it acts.
    if (part->has(name)) {
      part->act(name, arg);
      return true;
    }
  }
  return false;
}

bool Meta::hasAction(const std::string& name) const {
  if (parsePanelAction(name, "")) return true;
  return std::any_of(parts_.begin(), parts_.end(),
                     [&](const MetaActions* part) { return part->has(name); });
}

// The actions that change the profile open a panel afterwards even when the change was refused.
// That is what redraws the panel, since open calls show again for one that is already up.
void Meta::perform(const PanelAction& action) {
  using namespace panel_action;
  std::visit(Overloaded{
                 [this](const Open& a) { open(a.panel); },
                 [this](const Close&) { close(); },
                 [this](const Tab& a) { showShop(a.name); },
                 [this](const Claim& a) {
                   claim(a.tier, a.premium);
                   open("season");
                 },
                 [this](const ClaimAll&) {
                   claimAll();
                   open("season");
                 },
                 [this](const TakeDaily&) {
                   takeDaily();
                   open("daily");
                 },
                 [this](const Buy& a) {
                   buy(a.id);
                   open("shop");
                 },
                 [this](const Equip& a) {
                   const Item* it = item(a.id);
                   // Only an owned item is put in use.
                   if (it && profile() && profile()->owns(a.id)) equip(*it);
                   // tab_ outlives close, so a look changed while no panel is open brings up the
                   // panel last used, or the season panel if there was none.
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

// The game is told only on the step from no panel to some panel. Going from "season" to "shop", or
// rebuilding "shop", finds panel_ filled and does not pause it a second time.
void Meta::open(const std::string& panel) {
  // With no panel view plugged in nothing shows, so the game does not pause.
  if (panel_.empty() && panelView_ && host().side) host().side->onOpen();
  // perform passes tab_ itself as the argument, so this may assign the string to itself, which
  // leaves it unchanged.
  tab_ = panel;
  panel_ = panel;
  if (panelView_) panelView_->show(panel);
}

void Meta::showShop(const std::string& tab) {
  // Set before open, so that the view finds the new tab when it builds the shop.
  shopTab_ = tab;
  open("shop");
}

void Meta::close() {
  // Closing twice is harmless: onClose is called only if a panel was open, which keeps it paired
  // with the onOpen in open.
  if (panel_.empty()) return;
  panel_.clear();
  if (!panelView_) return;
  panelView_->hide();
  if (host().side) host().side->onClose();
}

// Leaves an open panel alone instead of replacing it with the gift, and stays silent in debug
// mode.
void Meta::autoDaily() {
  if (debug()) return;
  if (profile() && profile()->dailyReady(now()) && panel_.empty()) open("daily");
}

}  // namespace caromi
