// The player key: a random identifier, with no account behind it, under which
// the game site keeps a player's gems, looks and season progress for every
// device that uses it. Also the device id sent along with each sync.
//
// Stored forms: "lk_" and 20 characters of KEY_ALPHABET (made here), or the
// older "lp_" and 24 characters of a-z and 0-9. Display form: "LUD-" and the
// key without its prefix in upper case, in groups of 5 (groups of 6 for an
// older key).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store.h"

namespace caromi {

// Crockford's base32 in lower case: no i, l, o or u.
inline constexpr std::string_view KEY_ALPHABET = "0123456789abcdefghjkmnpqrstvwxyz";

inline constexpr std::string_view PLAYER_KEY_STORE = "ludeva.player";
inline constexpr std::string_view KEY_ON_STORE = "ludeva.keyon";
inline constexpr std::string_view DEVICE_STORE = "ludeva.device";

inline constexpr std::string_view KEY_PREFIX = "lk_";
inline constexpr std::string_view LEGACY_KEY_PREFIX = "lp_";
inline constexpr std::string_view DISPLAY_PREFIX = "LUD-";
inline constexpr std::size_t KEY_CHARS = 20;
inline constexpr std::size_t LEGACY_KEY_CHARS = 24;
inline constexpr std::size_t DEVICE_ID_CHARS = 12;
inline constexpr std::size_t KEY_GROUP = 5;
inline constexpr std::size_t LEGACY_KEY_GROUP = 6;

// Whether `key` has one of the two stored forms.
bool isPlayerKey(std::string_view key);

// A new key from the secure random source; none without one.
std::optional<std::string> newPlayerKey();
// A new device id from the secure random source; none without one.
std::optional<std::string> newDeviceId();

// The display form of a key in stored form.
std::string displayKey(std::string_view key);

// A typed key in stored form, or none: any letter case, with or without
// "LUD", with spaces, dots, dashes or underscores between the groups, and O,
// I, L and U typed for 0, 1, 1 and V.
std::optional<std::string> parseKey(std::string_view typed);

// This device's key: the stored one, else a new one, stored. Empty when the
// store cannot be used.
std::string playerKey(Store& store);
// The display form of this device's key (empty when there is none).
std::string keyDisplay(Store& store);

// The key as the key tab shows it: its display form once the key is
// switched on, else none.
std::optional<std::string> shownKey(Store& store);

// Whether the player has switched the key on (false when unreadable).
bool keyOn(const Store& store);
void switchKeyOn(Store& store);

// The stored device id, else a new one, stored. Empty when the store cannot
// be used.
std::string deviceId(Store& store);

// Makes `key` this device's key and switches it on.
void adoptKey(Store& store, const std::string& key);

}  // namespace caromi
