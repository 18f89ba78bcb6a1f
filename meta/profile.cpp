// Reading a stored record mends what would otherwise corrupt it or stop the
// program: balances and counters that are not whole numbers, negative or
// absurdly large; a daily step outside the cycle; lists and maps of the wrong
// shape and their entries of the wrong type; repeats in the inventory and in
// the claim lists. Everything else is kept as stored, unknown members too.
#include "meta/profile.h"

#include <algorithm>
#include <cmath>

#include "meta/json_text.h"

namespace caromi {
namespace {

using nlohmann::ordered_json;

// Saved records are looked up under this prefix plus the game id, so with a different prefix
// existing profiles would not be found and players would start from the defaults.
constexpr std::string_view PROFILE_KEY_PREFIX = "ludeva.lm.";
constexpr std::string_view FX_AUTO = "auto";
// Taken from the gift table itself, so a step reduced by this count is a valid index into
// DAILY_GIFTS even when gifts are added or removed.
constexpr int DAILY_CYCLE_DAYS = static_cast<int>(DAILY_GIFTS.size());
// The largest whole number that every JSON reader keeps exactly (2^53 - 1).
constexpr long long MAX_WHOLE = 9'007'199'254'740'991LL;

// Must list each name that profileFromJson reads into a field of its own. A name left out would
// also be copied into `extra`; for "sent", which is written only while set, the old copy would
// then come back on the next save after it had been cleared.
const char* const KNOWN_MEMBERS[] = {"v",       "gems", "inv",    "eq",  "fx",  "daily",
                                     "seasons", "pend", "synced", "seq", "sent"};

bool known(const std::string& member) {
  return std::any_of(std::begin(KNOWN_MEMBERS), std::end(KNOWN_MEMBERS),
                     [&](const char* k) { return member == k; });
}

// A finite number rounded down into [min, MAX_WHOLE]; `fallback` otherwise.
long long whole(const ordered_json& value, long long min, long long fallback) {
  if (!value.is_number()) return fallback;
  // Read as a double whatever number type the JSON holds, so an integer beyond the range of long
  // long cannot wrap before it is limited.
  double d = value.get<double>();
  if (!std::isfinite(d)) return fallback;
  d = std::floor(d);
  // The limits are tested before the cast because converting an out-of-range double to long long
  // is undefined. With min 0, 12.7 gives 12, -0.5 floors to -1 and gives 0, and 1e300 gives
  // MAX_WHOLE.
  if (d <= static_cast<double>(min)) return min;
  if (d >= static_cast<double>(MAX_WHOLE)) return MAX_WHOLE;
  return static_cast<long long>(d);
}

std::vector<std::string> readInventory(const ordered_json& value) {
  std::vector<std::string> inv;
  if (!value.is_array()) return inv;
  for (const ordered_json& id : value) {
    if (!id.is_string()) continue;
    std::string text = id.get<std::string>();
    // The first occurrence keeps its place, so the order in which items were gained survives: a,
    // b, a reads as a, b.
    if (std::find(inv.begin(), inv.end(), text) == inv.end()) inv.push_back(std::move(text));
  }
  return inv;
}

// Entries come out in the order of the stored text, which ordered_json keeps; a sorted map here
// would change the order in which looks are put on.
std::vector<std::pair<std::string, std::string>> readEquipped(const ordered_json& value) {
  std::vector<std::pair<std::string, std::string>> eq;
  if (!value.is_object()) return eq;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.value().is_string()) eq.emplace_back(it.key(), it.value().get<std::string>());
  }
  return eq;
}

// A member that is absent keeps the default of DailyRecord, while one that is present with the
// wrong type is set to the fallback given here.
DailyRecord readDaily(const ordered_json& value) {
  DailyRecord daily;
  if (!value.is_object()) return daily;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const ordered_json& member = it.value();
    if (it.key() == "last") {
      daily.last = member.is_string() ? member.get<std::string>() : std::string();
    } else if (it.key() == "step") {
      // The remainder in C++ takes the sign of the left side, so a negative one is lifted by a
      // full cycle. In a cycle of seven, -1 would become 6 and 9 would become 2.
      long long step = whole(member, -MAX_WHOLE, 0) % DAILY_CYCLE_DAYS;
      daily.step = static_cast<int>(step < 0 ? step + DAILY_CYCLE_DAYS : step);
    } else if (it.key() == "total") {
      daily.total = whole(member, 0, 0);
    } else {
      daily.extra[it.key()] = member;
    }
  }
  return daily;
}

// Tier indices of a claim list: whole numbers of the track, each once.
std::vector<int> readTiers(const ordered_json& value) {
  std::vector<int> tiers;
  if (!value.is_array()) return tiers;
  for (const ordered_json& entry : value) {
    if (!entry.is_number()) continue;
    double d = entry.get<double>();
    // Fractions are dropped, not rounded, since rounding would mark a tier nobody claimed: 2.0
    // counts as tier 2, 2.5 is skipped. The range is checked while the value is still a double,
    // which keeps the cast below defined.
    if (d != std::floor(d) || d < 0 || d >= TRACK_TIERS) continue;
    int i = static_cast<int>(d);
    if (std::find(tiers.begin(), tiers.end(), i) == tiers.end()) tiers.push_back(i);
  }
  return tiers;
}

std::map<std::string, SeasonProgress> readSeasons(const ordered_json& value) {
  std::map<std::string, SeasonProgress> seasons;
  if (!value.is_object()) return seasons;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.value().is_object()) seasons[it.key()] = seasonProgressFromJson(it.value());
  }
  return seasons;
}

// An unsettled sync is of use only with a valid key to send it to, so without one the whole entry
// is dropped. A missing or non-boolean `join` merely reads as false.
std::optional<SentSync> readSent(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto player = value.find("player");
  auto join = value.find("join");
  // The order of these tests matters: the iterator may be dereferenced only after the end check,
  // and get_ref throws unless the value is a string.
  if (player == value.end() || !player->is_string() ||
      !proto::isPlayerKey(player->get_ref<const std::string&>()))
    return std::nullopt;
  return SentSync{.player = player->get<std::string>(),
                  .join = join != value.end() && join->is_boolean() && join->get<bool>()};
}

ordered_json withExtra(ordered_json j, const ordered_json& extra) {
  if (!extra.is_object()) return j;
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    // Names already written win, so a leftover in `extra` cannot override a live field.
    if (!j.contains(it.key())) j[it.key()] = it.value();
  }
  return j;
}

}  // namespace

std::optional<std::string> ProfileRecord::equipped(std::string_view slot) const {
  for (const auto& [s, id] : eq)
    if (s == slot) return id;
  return std::nullopt;
}

// Replacing in place keeps the slot's position in the order looks are put on. Removing a slot that
// is not there changes nothing.
void ProfileRecord::setEquipped(const std::string& slot, const std::optional<std::string>& id) {
  auto it =
      std::find_if(eq.begin(), eq.end(), [&](const auto& entry) { return entry.first == slot; });
  if (!id) {
    if (it != eq.end()) eq.erase(it);
  } else if (it != eq.end()) {
    it->second = *id;
  } else {
    eq.emplace_back(slot, *id);
  }
}

std::string profileKey(std::string_view game) {
  return std::string(PROFILE_KEY_PREFIX) + std::string(game);
}

SeasonProgress seasonProgressFromJson(const ordered_json& value) {
  SeasonProgress progress;
  if (!value.is_object()) return progress;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "pts") {
      progress.pts = whole(it.value(), 0, 0);
    } else if (it.key() == "free") {
      progress.free = readTiers(it.value());
    } else if (it.key() == "prem") {
      progress.prem = readTiers(it.value());
    } else {
      progress.extra[it.key()] = it.value();
    }
  }
  return progress;
}

ordered_json seasonProgressJson(const SeasonProgress& progress) {
  // Each inner list is a pair that starts with a string, which is what makes nlohmann build an
  // object here and not an array.
  return withExtra({{"pts", progress.pts}, {"free", progress.free}, {"prem", progress.prem}},
                   progress.extra);
}

std::optional<ProfileRecord> profileFromJson(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto v = value.find("v");
  // Compared as a number, so both 1 and 1.0 pass, while the string "1" does not.
  if (v == value.end() || !v->is_number() || v->get<double>() != 1.0) return std::nullopt;
  ProfileRecord r;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& name = it.key();
    const ordered_json& member = it.value();
    if (name == "gems") r.gems = whole(member, 0, 0);
    if (name == "inv") r.inv = readInventory(member);
    if (name == "eq") r.eq = readEquipped(member);
    if (name == "fx") r.fx = member.is_string() ? member.get<std::string>() : std::string(FX_AUTO);
    if (name == "daily") r.daily = readDaily(member);
    if (name == "seasons") r.seasons = readSeasons(member);
    // `pend` may be below zero, because spending lowers it too, so its lower limit is -MAX_WHOLE
    // and not 0 as for gems.
    if (name == "pend") r.pend = whole(member, -MAX_WHOLE, 0);
    if (name == "synced") r.synced = member.is_boolean() && member.get<bool>();
    if (name == "seq") r.seq = whole(member, -MAX_WHOLE, 0);
    if (name == "sent") r.sent = readSent(member);
    if (!known(name)) r.extra[name] = member;
  }
  return r;
}

ProfileRecord readProfile(std::string_view text) {
  std::optional<ordered_json> value = parseJsonText(text);
  if (!value) return {};
  return profileFromJson(*value).value_or(ProfileRecord{});
}

ordered_json profileJson(const ProfileRecord& r) {
  // Created as an object explicitly: a default-constructed value would be written as null when no
  // slot is filled.
  ordered_json eq = ordered_json::object();
  for (const auto& [slot, id] : r.eq)
    eq[slot] = id;
  ordered_json daily = withExtra(
      {{"last", r.daily.last}, {"step", r.daily.step}, {"total", r.daily.total}}, r.daily.extra);
  ordered_json seasons = ordered_json::object();
  for (const auto& [key, progress] : r.seasons)
    seasons[key] = seasonProgressJson(progress);
  ordered_json j = {{"v", r.v},           {"gems", r.gems}, {"inv", r.inv},       {"eq", eq},
                    {"fx", r.fx},         {"daily", daily}, {"seasons", seasons}, {"pend", r.pend},
                    {"synced", r.synced}, {"seq", r.seq}};
  if (r.sent) j["sent"] = {{"player", r.sent->player}, {"join", r.sent->join}};
  return withExtra(std::move(j), r.extra);
}

std::string profileText(const ProfileRecord& record) {
  return profileJson(record).dump();
}

// load() reads key_ and store_, so record_ has to stay declared after them in the class; members
// are initialised in declaration order, not in the order listed here.
MetaStore::MetaStore(std::string game, Store& store, CoinHook coins)
    : key_(profileKey(game)), store_(store), coins_(std::move(coins)), record_(load()) {}

ProfileRecord MetaStore::load() const {
  std::optional<std::string> text = store_.get(key_);
  // An absent record is passed on as the JSON text null, which is not an object and therefore
  // yields the defaults.
  return readProfile(text ? *text : "null");
}

void MetaStore::save() {
  store_.set(key_, profileText(record_));
}

bool MetaStore::owns(std::string_view id) const {
  return std::find(record_.inv.begin(), record_.inv.end(), id) != record_.inv.end();
}

// Saves for every kind of reward, even when nothing in the record changed. claim and claimDaily
// rely on this: they set their marks first and leave the writing to this call.
void MetaStore::give(const Reward& reward) {
  switch (reward.kind) {
    case Reward::Kind::gems:
      // Held within what the record reads back, as points are.
      record_.gems = std::min(record_.gems + reward.amount, MAX_WHOLE);
      record_.pend = std::min(record_.pend + reward.amount, MAX_WHOLE);
      break;
    case Reward::Kind::coins:
      // Coins are not part of this record; without a hook none are credited.
      if (coins_) coins_(reward.amount);
      break;
    case Reward::Kind::item:
      if (!owns(reward.item)) record_.inv.push_back(reward.item);
      break;
  }
  save();
}

// Lowers `pend` by the same amount as the balance, so it stays the net change since the last
// acknowledged sync. With 50 gems and pend 10, spending 30 leaves 20 gems and pend -20. Spending 0
// succeeds.
bool MetaStore::spend(long long n) {
  if (n < 0 || record_.gems < n) return false;
  record_.gems -= n;
  record_.pend -= n;
  save();
  return true;
}

void MetaStore::equip(const std::string& slot, const std::optional<std::string>& id) {
  record_.setEquipped(slot, id);
  save();
}

// The reference points into the map and stays valid when other seasons are added, but not once
// this entry is erased or the record is replaced.
SeasonProgress& MetaStore::season(const std::string& key) {
  return record_.seasons[key];
}

long long MetaStore::addPoints(const std::string& key, double n) {
  // Rounded half up; nothing for a negative or non-finite amount.
  double rounded = std::isfinite(n) ? std::floor(n + 0.5) : 0;
  // Clamped before the cast, which would be undefined for a huge double. An n of 2.5 adds 3, and
  // -4 adds 0.
  long long add = static_cast<long long>(std::clamp(rounded, 0.0, static_cast<double>(MAX_WHOLE)));
  SeasonProgress& progress = season(key);
  // Two amounts of at most MAX_WHOLE sum to less than 2^54, so the addition fits in 64 bits before
  // it is capped. The type is spelled out because std::min needs both arguments to have the same
  // one.
  progress.pts = std::min<std::int64_t>(progress.pts + add, MAX_WHOLE);
  save();
  return progress.pts;
}

std::vector<Claimable> MetaStore::claimable(const std::string& key,
                                            const std::vector<TrackTier>& track) const {
  std::vector<Claimable> list;
  // Looked up with find, not through season(), so that asking does not create an entry and the
  // method can be const.
  auto found = record_.seasons.find(key);
  if (found == record_.seasons.end()) return list;
  const SeasonProgress& p = found->second;
  auto has = [](const std::vector<int>& tiers, int i) {
    return std::find(tiers.begin(), tiers.end(), i) != tiers.end();
  };
  for (int i = 0; i < static_cast<int>(track.size()); ++i) {
    // Reaching the threshold exactly is enough. With 100 points and tiers at 50, 100 and 200, the
    // first two are considered; for each, the free reward is listed before the premium one.
    if (p.pts < track[i].pts) continue;
    if (!has(p.free, i)) list.push_back({.i = i, .premium = false});
    if (track[i].premium && !has(p.prem, i)) list.push_back({.i = i, .premium = true});
  }
  return list;
}

std::optional<Reward> MetaStore::claim(const std::string& key, const std::vector<TrackTier>& track,
                                       int i, bool premium) {
  if (i < 0 || i >= static_cast<int>(track.size())) return std::nullopt;
  const TrackTier& tier = track[i];
  SeasonProgress& p = season(key);
  if (p.pts < tier.pts) return std::nullopt;
  std::vector<int>& claimed = premium ? p.prem : p.free;
  std::optional<Reward> reward = premium ? tier.premium : std::optional<Reward>(tier.free);
  // An empty reward here means a premium claim on a tier that has none in that column.
  if (!reward || std::find(claimed.begin(), claimed.end(), i) != claimed.end()) {
    return std::nullopt;
  }
  // Marked before give, whose save then stores the mark and the reward in one write. In the
  // reverse order the saved record would hold the reward but not the mark, and after a reload it
  // could be claimed again.
  claimed.push_back(i);
  give(*reward);
  return reward;
}

bool MetaStore::dailyReady(TimePoint now) const {
  // The date keys are compared for equality only, which allows one claim per key.
  return record_.daily.last != dateKeyOf(now);
}

std::optional<Reward> MetaStore::claimDaily(TimePoint now) {
  if (!dailyReady(now)) return std::nullopt;
  DailyRecord& daily = record_.daily;
  // The step is kept within the cycle whatever code set it to.
  int step = (daily.step % DAILY_CYCLE_DAYS + DAILY_CYCLE_DAYS) % DAILY_CYCLE_DAYS;
  Reward reward = DAILY_GIFTS[step];
  daily.last = dateKeyOf(now);
  // The step moves only when a gift is claimed, so skipped days do not reset the cycle. After the
  // last gift it returns to 0.
  daily.step = (step + 1) % DAILY_CYCLE_DAYS;
  daily.total = std::min<std::int64_t>(daily.total + 1, MAX_WHOLE);
  give(reward);
  return reward;
}

}  // namespace caromi
