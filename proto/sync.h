// The profile sync between the game and its site, written once for both
// sides: POST /api/sync carries a SyncRequest; the reply is the key's
// Profile. Here are the records, their JSON in and out, the limits of every
// member, the validators the site applies to what it stores and the game to
// what it receives, and the one merge of items, season progress and daily
// record that both sides call.
//
// The rule for limits: a key holds at most what a request may carry and a
// reply may bring, so whatever one side writes, the other accepts.
//
// Gems: the site keeps one balance per key. A device sends `delta`, the gems
// it gained minus those it spent since its last acknowledged sync (its
// `pend`; on its first sync ever its whole balance), and subtracts the
// `delta` from `pend` once the reply arrives; it then shows the reply's
// balance plus what is still pending. A join carries only that too: gems a
// device already saved under another key stay with that key. Each device
// numbers its syncs: `seq` only grows, over joins too; the site answers a
// request whose `seq` equals that device's last one under the key as a retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace caromi::proto {

// ---- Limits ---------------------------------------------------------------

// Gems one request may add or take away (either sign). A device with more
// pending sends this much and the rest with its next sync.
inline constexpr std::int64_t MAX_DELTA_GEMS = 1'000'000;
// Gems one key may hold. The balance never goes below 0.
inline constexpr std::int64_t MAX_BALANCE_GEMS = 1'000'000'000'000;
// Season points per season.
inline constexpr std::int64_t MAX_SEASON_POINTS = 1'000'000'000;
// Days of the daily gift's cycle: `step` is 0 to DAILY_CYCLE_STEPS - 1.
inline constexpr std::int64_t DAILY_CYCLE_STEPS = 7;
// Daily gifts ever claimed.
inline constexpr std::int64_t MAX_DAILY_TOTAL = 100'000'000;
// Sync sequence numbers: 1 to 2^53 - 1 (every JSON reader keeps it exact).
inline constexpr std::int64_t MAX_SEQ = 9'007'199'254'740'991;
// Tier indices of a season track: 0 to MAX_TIER_INDEX.
inline constexpr int MAX_TIER_INDEX = 9;
// Entries of one claim list as read (repeats are dropped on reading).
inline constexpr std::size_t MAX_TIER_LIST = 20;
// Item ids a key holds (across the brand's games); a request or a reply
// carries at most as many.
inline constexpr std::size_t MAX_ITEMS = 4000;
// Seasons a key holds; a request or a reply carries at most as many.
inline constexpr std::size_t MAX_SEASONS = 1000;
// Nesting of arrays and objects in a body.
inline constexpr int MAX_JSON_DEPTH = 8;
// Bytes of the largest request a device can send within the limits above
// (4,000 ids of 64 characters, 1,000 full seasons), rounded up: the site
// must take bodies this large.
inline constexpr std::size_t MAX_REQUEST_BYTES = 512 * 1024;

// ---- Forms of the texts -----------------------------------------------------

// A player key: "lk_" and 20 characters of 0-9 and a-z without i, l, o and
// u, or the legacy "lp_" and 24 of a-z and 0-9.
bool isPlayerKey(std::string_view key);
// A device id: 12 of a-z and 0-9.
bool isDeviceId(std::string_view id);
// An item id: 2 to 64 of a-z, 0-9 and "-".
bool isItemId(std::string_view id);
// A game id (and a platform word): 2 to 24 of a-z, 0-9 and "-".
bool isGameId(std::string_view id);
// A season key: a season id (2 to 24 of a-z, 0-9 and "-"), "-" and a
// four-digit year, e.g. winter-2026.
bool isSeasonKey(std::string_view key);
// A calendar date YYYY-MM-DD that exists (2027-02-30 does not; 2028-02-29
// does).
bool isDateKey(std::string_view date);

// ---- Records ----------------------------------------------------------------

// Progress on one season's track.
struct SeasonProgress {
  // Season points earned: 0 to MAX_SEASON_POINTS on the wire.
  std::int64_t pts = 0;
  // Tier indices (0 to MAX_TIER_INDEX) whose first-column reward was
  // claimed, in claim order, each once.
  std::vector<int> free;
  // Tier indices whose second-column reward was claimed, likewise.
  std::vector<int> prem;
  // Members beyond these that a stored record of the game carried: kept and
  // written back by the game's profile, never sent nor read on the wire.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  bool operator==(const SeasonProgress&) const = default;
};

// The daily gift.
struct DailyRecord {
  // The local date of the last claim (isDateKey), or "" before the first.
  // The record with the later date wins whole.
  std::string last;
  // The day of the cycle the next claim gives: 0 to DAILY_CYCLE_STEPS - 1.
  std::int64_t step = 0;
  // Claims ever made: 0 to MAX_DAILY_TOTAL on the wire.
  std::int64_t total = 0;
  // As SeasonProgress::extra.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  bool operator==(const DailyRecord&) const = default;
};

// Everything a key holds on the site, and the sync's reply:
// {"daily", "gems", "inv", "seasons"}.
struct Profile {
  // The key's gem balance: 0 to MAX_BALANCE_GEMS.
  std::int64_t gems = 0;
  // Item ids (isItemId), across the brand's games, in the order first seen,
  // each once; at most MAX_ITEMS.
  std::vector<std::string> inv;
  // Progress by season key (isSeasonKey); at most MAX_SEASONS.
  std::map<std::string, SeasonProgress> seasons;
  DailyRecord daily;

  bool operator==(const Profile&) const = default;
};

// The body of POST /api/sync, members in this order.
struct SyncRequest {
  // The game id (isGameId), e.g. "caromi".
  std::string game;
  // Gems to add to the key's balance: -MAX_DELTA_GEMS to MAX_DELTA_GEMS.
  std::int64_t delta = 0;
  // This device's sync number, 1 to MAX_SEQ: its last acknowledged one + 1,
  // joins included. Equal to the device's last one under the key: a retry.
  std::int64_t seq = 0;
  // The device's items, progress and daily record, within the limits of a
  // Profile. A missing or null list, map or record reads as empty.
  std::vector<std::string> inv;
  std::map<std::string, SeasonProgress> seasons;
  DailyRecord daily;
  // True when the device adopts `player` (typed in from another device);
  // the site answers 404 for a key it does not know, and changes nothing.
  bool join = false;
  // The key (isPlayerKey): the one joined, else the device's own.
  std::string player;
  // The device id (isDeviceId).
  std::string device;
};

// Why a body was not read, or a record breaks a limit.
struct BadInput {
  std::string message;
};

// ---- JSON -------------------------------------------------------------------

nlohmann::ordered_json seasonsJson(const std::map<std::string, SeasonProgress>& seasons);
nlohmann::ordered_json dailyJson(const DailyRecord& daily);

nlohmann::ordered_json requestJson(const SyncRequest& request);
// Every member checked against its form and limits.
std::variant<SyncRequest, BadInput> readRequest(std::string_view body);

// The reply body, members by name: {"daily","gems","inv","seasons"}.
std::string replyText(const Profile& profile);
// Every member checked as the site checks what it stores (checkProfile); a
// missing or null `inv`, `seasons` or `daily` reads as empty.
std::variant<Profile, BadInput> readReply(std::string_view body);

// Whether `text` nests arrays and objects deeper than `limit` (strings are
// skipped); checked before parsing.
bool nestsDeeperThan(std::string_view text, int limit);

// A request or reply body as a JSON object, or none with why not in `why`:
// one larger than `limit` bytes or nesting deeper than MAX_JSON_DEPTH is
// refused before it is parsed.
std::optional<nlohmann::json> readObject(std::string_view body, std::string& why,
                                         std::size_t limit = SIZE_MAX);

// ---- Rules ------------------------------------------------------------------

// What a key may hold: the message of the first limit broken, or none.
std::optional<std::string> checkProfile(const Profile& profile);

// Brings what a device would send within the limits, so that the site takes
// it: ids and season keys of another form are left out (they stay on the
// device), lists and maps are cut at their limits, points, totals and `delta`
// are held within theirs, a daily date that is not one is sent as "".
// A `delta` cut short leaves the rest pending for the next sync.
void fitRequest(SyncRequest& request);

// An item id filter: true for ids to take. An empty filter takes every id.
using ItemFilter = std::function<bool(const std::string& id)>;

// The items, season progress and daily record that merge.
struct Holdings {
  std::vector<std::string>& inv;
  std::map<std::string, SeasonProgress>& seasons;
  DailyRecord& daily;
};

// The merge of one side's holdings into the other's: items unite (new ones
// appended in their order, those `keep` refuses left out); per season key the
// larger `pts` wins and the claimed tiers unite; the daily record with the
// later `last` wins whole (without the other's extra members). The site
// merges a request into the key's record with it, the game a reply into its
// profile.
void mergeHoldings(Holdings into, const std::vector<std::string>& inv,
                   const std::map<std::string, SeasonProgress>& seasons, const DailyRecord& daily,
                   const ItemFilter& keep = {});

}  // namespace caromi::proto
