// The game site's profile sync: reading a request, the merge rules and the
// reply. Pure functions; the stores run them inside one transaction per sync.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace caromi::site {

// Bounds of what a request may carry.
inline constexpr std::int64_t MAX_DELTA_GEMS = 1'000'000;
inline constexpr std::int64_t MAX_BALANCE_GEMS = 1'000'000'000'000;
inline constexpr std::int64_t MAX_SEASON_POINTS = 1'000'000'000;
inline constexpr std::int64_t MAX_DAILY_TOTAL = 100'000'000;
inline constexpr std::int64_t MAX_DAILY_STEP = 6;
inline constexpr std::int64_t MAX_SEQ = 9'007'199'254'740'991;  // 2^53 - 1
inline constexpr int MAX_TIER_INDEX = 9;
inline constexpr std::size_t MAX_TIER_LIST = 20;
inline constexpr std::size_t MAX_REQUEST_ITEMS = 1000;
inline constexpr std::size_t MAX_REQUEST_SEASONS = 200;
// What one key may hold in all (across the brand's games).
inline constexpr std::size_t MAX_STORED_ITEMS = 4000;
inline constexpr std::size_t MAX_STORED_SEASONS = 1000;
inline constexpr int MAX_JSON_DEPTH = 8;

struct SeasonProgress {
  std::int64_t pts = 0;
  std::vector<int> free;
  std::vector<int> prem;
  bool operator==(const SeasonProgress&) const = default;
};

struct DailyRecord {
  std::string last;  // a YYYY-MM-DD date or ""
  std::int64_t step = 0;
  std::int64_t total = 0;
  bool operator==(const DailyRecord&) const = default;
};

// What the site keeps per key.
struct Profile {
  std::int64_t gems = 0;
  std::vector<std::string> inv;
  std::map<std::string, SeasonProgress> seasons;
  DailyRecord daily;
  bool operator==(const Profile&) const = default;
};

struct SyncRequest {
  std::string game;
  std::int64_t delta = 0;
  std::int64_t seq = 0;
  std::vector<std::string> inv;
  std::map<std::string, SeasonProgress> seasons;
  std::optional<DailyRecord> daily;
  bool join = false;
  std::string player;
  std::string device;
};

struct BadInput {
  std::string message;
};

// A player key in either stored form: "lk_" + 20 of the key alphabet, or the
// legacy "lp_" + 24 of a-z and 0-9.
bool isPlayerKey(std::string_view key);
bool isDeviceId(std::string_view id);
bool isItemId(std::string_view id);
bool isSeasonKey(std::string_view key);
bool isGameId(std::string_view id);
bool isDateKey(std::string_view date);

// SHA-256 of the key, as 64 lower-case hexadecimal digits: the only form of a
// key the site stores or uses for rate limits.
std::string keyHash(std::string_view key);

// Whether `text` nests arrays and objects deeper than `limit` (strings are
// skipped); checked before parsing.
bool nestsDeeperThan(std::string_view text, int limit);

std::variant<SyncRequest, BadInput> parseSyncRequest(std::string_view body);

// The last sync a device made under a key: kept to answer a retry.
struct DeviceMark {
  std::int64_t seq = 0;
  std::int64_t delta = 0;
  std::string reply;
};

// The stored columns of a record, as JSON texts.
struct ProfileTexts {
  std::string inv;
  std::string seasons;
  std::string daily;
};

struct SyncStep {
  bool replay = false;  // a retry: `reply` is the stored one, nothing changes
  Profile profile;      // the new record (unchanged on a replay)
  ProfileTexts texts;   // its columns to store (empty on a replay or refusal)
  DeviceMark mark;      // the device's new mark
  std::string reply;
  std::string error;  // non-empty: refused, nothing changes
};

// Applies one sync to the key's record, given the device's last mark.
SyncStep applySync(const Profile& current, const std::optional<DeviceMark>& last,
                   const SyncRequest& request);

// The reply body: {gems, inv, seasons, daily}; the same from the record's
// stored columns.
std::string replyJson(const Profile& profile);
std::string replyJson(std::int64_t gems, const ProfileTexts& texts);

// The stored columns of a profile, as JSON texts, and back. A stored text that
// cannot be read gives the empty value.
std::string invText(const std::vector<std::string>& inv);
std::string seasonsText(const std::map<std::string, SeasonProgress>& seasons);
std::string dailyText(const DailyRecord& daily);
ProfileTexts profileTexts(const Profile& profile);
Profile profileFromColumns(std::int64_t gems, std::string_view inv, std::string_view seasons,
                           std::string_view daily);

}  // namespace caromi::site
