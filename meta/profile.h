// The player's profile in this game on this device: gems, owned and equipped
// looks, the overlay choice, the daily gift and the progress on every season
// track. MetaStore keeps it as one JSON record in the local store and offers
// the operations that change it; each saves at once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "meta/calendar.h"
#include "meta/catalogue.h"
#include "meta/clock.h"
#include "platform/store.h"
#include "proto/sync.h"

namespace caromi {

// The daily gift and the progress on a season's track: the records the
// sync carries (proto/sync.h documents their members and ranges). Members
// beyond these in a stored record are kept in `extra` and written back.
using proto::DailyRecord;
using proto::SeasonProgress;

// A sync that was sent but whose reply never came: the site may have applied
// it. Before this device syncs with another key it sends this one again (a
// retry, which the site applies at most once), so that gems on their way to
// one key are neither lost nor also given to another.
struct SentSync {
  std::string player;  // the key it went to
  bool join = false;
};

struct ProfileRecord {
  int v = 1;
  long long gems = 0;
  std::vector<std::string> inv;  // owned item ids, in the order gained, no repeats
  // Slot id to item id, in stored order (the order looks are put on).
  std::vector<std::pair<std::string, std::string>> eq;
  std::string fx = "auto";  // "auto", "off" or an owned effect's id
  DailyRecord daily;
  std::map<std::string, SeasonProgress> seasons;  // by season key, e.g. winter-2026
  long long pend = 0;  // gems gained minus spent since the last acknowledged sync
  bool synced = false;
  long long seq = 0;             // the number of the last acknowledged sync; joins count too
  std::optional<SentSync> sent;  // stored as {"player", "join"} while unsettled
  // Members beyond these, kept as they are and written back.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  // The item equipped in a slot, or none.
  std::optional<std::string> equipped(std::string_view slot) const;
  // Sets the slot's item in place (new slots go last), or removes the slot.
  void setEquipped(const std::string& slot, const std::optional<std::string>& id);
};

// A reward that can be claimed now: tier i, first column or second.
struct Claimable {
  int i = 0;
  bool premium = false;

  bool operator==(const Claimable&) const = default;
};

// Store key of a game's profile: "ludeva.lm." and the game id.
std::string profileKey(std::string_view game);

// The record laid over the defaults; none for anything but an object whose v
// is the number 1. Members of the wrong shape are mended (see profile.cpp).
std::optional<ProfileRecord> profileFromJson(const nlohmann::ordered_json& value);
// The stored text read; the defaults when it is not such a record.
ProfileRecord readProfile(std::string_view text);
nlohmann::ordered_json profileJson(const ProfileRecord& record);
std::string profileText(const ProfileRecord& record);

SeasonProgress seasonProgressFromJson(const nlohmann::ordered_json& value);
nlohmann::ordered_json seasonProgressJson(const SeasonProgress& progress);

class MetaStore {
 public:
  // Receives coin rewards in a game with its own coin currency.
  using CoinHook = std::function<void(long long coins)>;

  // Loads the record of `game` from `store`, which must outlive this object.
  MetaStore(std::string game, Store& store, CoinHook coins = {});

  // The record as stored; the defaults when absent or unreadable.
  ProfileRecord load() const;
  // Writes the whole record; a failed write is ignored.
  void save();

  const std::string& key() const { return key_; }
  ProfileRecord& record() { return record_; }
  const ProfileRecord& record() const { return record_; }

  bool owns(std::string_view id) const;
  void give(const Reward& reward);
  // False, changing nothing, when the balance is short (or n is negative).
  bool spend(long long n);
  void equip(const std::string& slot, const std::optional<std::string>& id);
  // The progress under a season key, created (not saved) when missing.
  SeasonProgress& season(const std::string& key);
  // Adds max(0, round(n)) points; returns the season's new total.
  long long addPoints(const std::string& key, double n);
  std::vector<Claimable> claimable(const std::string& key,
                                   const std::vector<TrackTier>& track) const;
  std::optional<Reward> claim(const std::string& key, const std::vector<TrackTier>& track, int i,
                              bool premium);
  bool dailyReady(TimePoint now) const;
  std::optional<Reward> claimDaily(TimePoint now);

 private:
  std::string key_;
  Store& store_;
  CoinHook coins_;
  ProfileRecord record_;
};

}  // namespace caromi
