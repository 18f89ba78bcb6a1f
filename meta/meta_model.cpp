/*
 * Derives the season, the catalogue and the reward track from one seasons file, and changes the
 * player's profile through the store. init picks that file, applies the equipped looks and the
 * effect, tells the listeners and only then asks for a newer file, which takes the same path
 * through refreshSeason. Commands such as buy or claim change the store first, then the game or
 * the overlay, then report through toast and changed. Before init there is no store, and the
 * commands leave the profile alone.
 */
#include "meta/meta_model.h"

#include <algorithm>

#include "platform/http.h"
#include "platform/store.h"

namespace caromi {

namespace {

constexpr const char* DEBUG_SUFFIX = ".debug";
constexpr double DAILY_GIFT_POINTS = 5;

const std::string NOT_ENOUGH_GEMS =
    "Not enough gems yet. Claim your daily gift and season rewards.";

}  // namespace

MetaModel::MetaModel(Env env) : env_(std::move(env)), now_(env_.now ? env_.now : systemClock()) {}

MetaModel::~MetaModel() = default;

void MetaModel::init(const MetaHost& host) {
  // Runs once, and not before a local store is attached.
  if (started_ || !local_) return;
  // 1. The host record and the profile.
  host_ = host;
  store_ = std::make_unique<MetaStore>(host_.game, *local_);
  // 2. The seasons file and the season.
  chooseSeasonsFile();
  // Fills items_, in which applyLooks and fxChoice look up ids, so it has to run before both.
  refreshSeason();
  // 3. Equipped looks and the overlay's choice.
  applyLooks();
  applyFx();
  // Set before the listeners are told, so that they already find the model started.
  started_ = true;
  // 4. Later parts' start-up (the player key's sync, the update check, the hello).
  for (std::size_t i = 0; i < listeners_.size(); ++i)
    listeners_[i]->started();
  // 5. The seasons download.
  if (!debug()) downloadSeasons();
}

// ---- seasons ----

void MetaModel::chooseSeasonsFile() {
  file_ = BUILTIN_SEASONS;
  const auto cached = local_ ? local_->get(SEASONS_KEY) : std::nullopt;
  if (!cached) return;
  auto read = readSeasonsFile(*cached);
  // A stored file wins a tie with the built-in one but loses to a newer built-in one, so a program
  // that ships later seasons is not held back by an old download.
  if (read && read->updated >= BUILTIN_SEASONS.updated) file_ = std::move(*read);
}

void MetaModel::refreshSeason() {
  season_ = currentSeason(file_, now());
  // Replaces the whole catalogue: pointers and references obtained from item() before this call
  // are no longer valid.
  items_ = buildCatalogue(host_.slots, file_);
  track_ = season_ ? buildTrack(*season_, host_.slots) : std::vector<TrackTier>{};
  // The view comes before the listeners, so the season's colours are in place when those react to
  // the change.
  if (view_) view_->seasonChosen();
  changed();
}

void MetaModel::useSeasonsFile(SeasonsFile file) {
  file_ = std::move(file);
  refreshSeason();
}

// Gives a pointer into items_, good until the next refreshSeason, or null for an unknown id.
const Item* MetaModel::item(const std::string& id) const {
  auto found =
      std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.id == id; });
  return found == items_.end() ? nullptr : &*found;
}

void MetaModel::downloadSeasons() {
  if (!env_.http || env_.site.empty()) return;
  // The answer may arrive after the model is gone. The weak pointer is tested before any member is
  // touched.
  std::weak_ptr<bool> alive = alive_;
  download_ = SeasonsDownload::pending;
  env_.http->get(env_.site + SEASONS_PATH, [this, alive](HttpResponse r) {
    if (alive.expired()) return;
    // "refused" covers a failed request as well as a body that takeSeasons turns down.
    download_ = r.ok() && takeSeasons(r.body) ? SeasonsDownload::taken : SeasonsDownload::refused;
  });
}

bool MetaModel::takeSeasons(const std::string& body) {
  auto read = readSeasonsFile(body);
  // Unlike the stored file at start-up, a download must be strictly newer; one of equal age is
  // neither stored nor used.
  if (!read || !(read->updated > file_.updated)) return false;
  // Stored first: a file that cannot be kept is not used either.
  if (!local_ || !local_->set(SEASONS_KEY, body).ok) return false;
  file_ = std::move(*read);
  refreshSeason();
  // The new file may change the particles or palette behind the current choice, so the overlay is
  // set again.
  applyFx();
  return true;
}

// ---- profile ----

int MetaModel::claimableCount() {
  if (!store_ || !season_) return 0;
  return int(store_->claimable(season_->key, track_).size());
}

void MetaModel::points(double n) {
  // Written as a negation so that a NaN is turned away along with zero and negative amounts.
  if (!store_ || !season_ || !(n > 0)) return;
  const int before = claimableCount();
  store_->addPoints(season_->key, n);
  // Only a newly reached reward is announced: going from one claimable reward to two says so,
  // while one still waiting from earlier stays silent.
  if (claimableCount() > before)
    toast(season_->name + " reward ready! Open the season to claim it.");
  changed();
}

// Does not check ownership; buy and Meta::perform do so before they call.
void MetaModel::equip(const Item& item) {
  if (!store_) return;
  if (item.slot == FX_SLOT) {
    // An effect is kept in two places: the record's fx, which fxChoice reads, and the equipped
    // slot.
    store_->record().fx = item.id;
    store_->equip(std::string(FX_SLOT), item.id);
    applyFx();
  } else {
    store_->equip(item.slot, item.id);
    if (host_.side) host_.side->apply(item.slot, item);
  }
  changed();
}

void MetaModel::unequip(const std::string& slot) {
  if (!store_) return;
  store_->equip(slot, std::nullopt);
  if (slot == FX_SLOT) {
    // Taking an effect off falls back to the current season's own particles, not to none; "off" is
    // a separate choice.
    store_->record().fx = "auto";
    store_->save();
    applyFx();
  } else if (host_.side) {
    host_.side->apply(slot, std::nullopt);
  }
  changed();
}

void MetaModel::chooseFx(const std::string& choice) {
  // Takes the two general choices; a particular effect is put in use by equip, which writes fx
  // itself.
  if (!store_ || (choice != "auto" && choice != "off")) return;
  store_->record().fx = choice;
  store_->save();
  applyFx();
  changed();
}

void MetaModel::claim(int tier, bool premium) {
  // A negative tier comes from a claim argument out of form. Listeners are still told, though
  // nothing was claimed.
  if (tier >= 0 && store_ && season_) {
    if (auto reward = store_->claim(season_->key, track_, tier, premium)) rewarded(*reward);
  }
  changed();
}

void MetaModel::claimAll() {
  if (store_ && season_) {
    // The rewards are taken without a toast for each one; a single toast follows.
    for (const auto& c : store_->claimable(season_->key, track_))
      store_->claim(season_->key, track_, c.i, c.premium);
  }
  toast("All rewards claimed!");
  changed();
}

void MetaModel::takeDaily() {
  if (store_) {
    if (auto reward = store_->claimDaily(now())) {
      // The gift is announced before its points are added, so a "reward ready" toast they cause
      // comes after it. The gift needs no season, the points do.
      rewarded(*reward);
      if (season_) points(DAILY_GIFT_POINTS);
    }
  }
  changed();
}

void MetaModel::buy(const std::string& id) {
  const Item* it = item(id);
  if (it && store_ && store_->owns(id)) {
    // Already owned: nothing to pay, it is put in use.
    equip(*it);
  } else if (it && it->gems && store_ && store_->spend(*it->gems)) {
    // The item is given before it is equipped: for an effect, equip leads to fxChoice, which
    // passes over anything not owned.
    store_->give(Reward::ofItem(id));
    toast(it->name + " is yours!");
    equip(*it);
  } else {
    toast(NOT_ENOUGH_GEMS);
  }
  changed();
}

void MetaModel::applyLooks() {
  if (!store_ || !host_.side) return;
  // A copy, so the loop does not depend on the record staying unchanged while the game applies a
  // look.
  const auto eq = store_->record().eq;
  for (const auto& [slot, id] : eq) {
    if (slot == FX_SLOT) continue;
    const Item* it = item(id);
    // An equipped id that has left the catalogue or is not owned is passed over, and the slot
    // keeps the game's own look.
    if (it && store_->owns(id)) host_.side->apply(slot, *it);
  }
}

// Tries "off", then an owned effect, then the current season, then nothing. An effect whose season
// is not in the file falls through to the current season, without gold.
FxChoice MetaModel::fxChoice() const {
  const FxChoice off{
      .kind = "none", .palette = BUILTIN_SEASONS.seasons.front().palette, .gold = false};
  if (!store_) return off;
  const std::string& choice = store_->record().fx;
  if (choice == "off") return off;
  if (const Item* it = item(choice);
      it && it->slot == FX_SLOT && store_->owns(choice) && it->season) {
    auto from = std::find_if(file_.seasons.begin(), file_.seasons.end(),
                             [&](const Season& s) { return s.id == *it->season; });
    if (from != file_.seasons.end())
      return {.kind = from->particles, .palette = from->palette, .gold = it->style == "deluxe"};
  }
  if (season_) return {.kind = season_->particles, .palette = season_->palette, .gold = false};
  return off;
}

void MetaModel::applyFx() {
  shownFx_ = fxChoice();
  if (fx_) fx_->set(shownFx_.kind, shownFx_.palette, shownFx_.gold);
}

// ---- what was said ----

void MetaModel::toast(const std::string& text) {
  // Logged whether or not a view is set.
  toastLog_.push_back(text);
  if (view_) view_->said(text);
}

// Other kinds of reward are not announced.
void MetaModel::rewarded(const Reward& reward) {
  if (reward.kind == Reward::Kind::gems) {
    toast("+" + std::to_string(reward.amount) + " gems");
  } else if (reward.kind == Reward::Kind::item) {
    const Item* it = item(reward.item);
    // A reward missing from the catalogue is named by its id.
    toast("New: " + (it ? it->name : reward.item));
  }
}

// Debug mode is on while any key in the local store ends in ".debug", whatever precedes it. It
// keeps init from downloading seasons.
bool MetaModel::debug() const {
  if (!local_) return false;
  for (const std::string& key : local_->keys()) {
    if (key.ends_with(DEBUG_SUFFIX)) return true;
  }
  return false;
}

void MetaModel::listen(MetaListener& listener) {
  // Adding the same listener again changes nothing, so it is told once per change.
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
    listeners_.push_back(&listener);
}

void MetaModel::forget(MetaListener& listener) {
  std::erase(listeners_, &listener);
}

void MetaModel::changed() {
  // By index: a listener may come or go while they are told.
  for (std::size_t i = 0; i < listeners_.size(); ++i)
    listeners_[i]->changed();
}

}  // namespace caromi
