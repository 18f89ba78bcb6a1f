// The game site's side of the profile sync: the records, limits and merge
// are the contract's (proto/sync.h); here are the rules only the site keeps:
// the key hash, the device marks that answer retries, and one sync applied to
// a key's record. Pure functions; the stores run them inside one transaction
// per sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "proto/sync.h"

namespace caromi::site {

using proto::BadInput;
using proto::DailyRecord;
using proto::isDateKey;
using proto::isDeviceId;
using proto::isGameId;
using proto::isItemId;
using proto::isPlayerKey;
using proto::isSeasonKey;
using proto::nestsDeeperThan;
using proto::Profile;
using proto::SeasonProgress;
using proto::SyncRequest;

// Devices whose last sync a key remembers (to answer their retries); the
// mark of the device seen least lately goes first.
inline constexpr int MAX_DEVICES_PER_KEY = 32;

// SHA-256 of the key, as 64 lower-case hexadecimal digits: the only form of a
// key the site stores or uses for rate limits.
std::string keyHash(std::string_view key);

// A request body read and checked (proto::readRequest).
std::variant<SyncRequest, BadInput> parseSyncRequest(std::string_view body);

// The last sync a device made under a key: enough to answer its retry with
// the key's record as it is now.
struct DeviceMark {
  std::int64_t seq = 0;
  std::int64_t delta = 0;
};

// The stored columns of a record, as JSON texts.
struct ProfileTexts {
  std::string inv;
  std::string seasons;
  std::string daily;
};

struct SyncStep {
  bool replay = false;  // a retry with nothing new: the record is unchanged
  Profile profile;      // the new record (unchanged on a replay)
  ProfileTexts texts;   // its columns to store (empty on a replay or refusal)
  DeviceMark mark;      // the device's new mark
  std::string reply;
  std::string error;  // non-empty: refused, nothing changes
};

// Applies one sync to the key's record, given the device's last mark. The
// same `seq` as the mark's is a retry: with the same `delta` nothing changes
// and the reply is the key's record as it is now; with another `delta` only
// the difference is added (gems the device gained or spent since the first
// attempt) and the rest merges as any sync does (which adds nothing twice).
// The new record must pass proto::checkProfile, or the sync is refused.
SyncStep applySync(const Profile& current, const std::optional<DeviceMark>& last,
                   const SyncRequest& request);

// The reply body: {daily, gems, inv, seasons}; the same from the record's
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
