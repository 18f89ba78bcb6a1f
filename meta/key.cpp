/*
 * Makes, checks, reads and displays the player's key, and keeps it and a separate device id in the
 * store. Both are made on first request and read back afterwards; a stored value that fails its
 * check is replaced by a new one. Typed text goes through parseKey, which turns it into a prefixed
 * key. An empty string from playerKey or deviceId means that none could be made or kept.
 */
#include "meta/key.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/secure_random.h"

namespace caromi {

namespace {

bool inAlphabet(char c) {
  return KEY_ALPHABET.find(c) != std::string_view::npos;
}

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool all(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// `count` characters of the key alphabet, each from one secure random byte.
std::optional<std::string> randomKeyText(std::size_t count) {
  auto bytes = secureRandomBytes(count);
  if (!bytes) return std::nullopt;
  std::string text;
  // The remainder keeps the index inside the alphabet for every byte value.
  for (std::uint8_t b : *bytes)
    text += KEY_ALPHABET[b % KEY_ALPHABET.size()];
  return text;
}

// Characters typed for the ones the alphabet leaves out.
char mapLookAlike(char c) {
  static constexpr std::pair<char, char> LOOK_ALIKES[] = {
      {'o', '0'}, {'i', '1'}, {'l', '1'}, {'u', 'v'}};
  for (auto [typed, meant] : LOOK_ALIKES)
    if (c == typed) return meant;
  return c;
}

// Stores `value` under `key`; the value, or empty when the store refused it.
std::string keep(Store& store, std::string_view key, std::string value) {
  // A refused write gives an empty string, so callers never use a value that would be gone at the
  // next start.
  return store.set(key, value).ok ? value : std::string();
}

}  // namespace

bool isPlayerKey(std::string_view key) {
  // The prefix decides which length and character set apply.
  if (key.starts_with(KEY_PREFIX)) {
    std::string_view rest = key.substr(KEY_PREFIX.size());
    return rest.size() == KEY_CHARS && all(rest, inAlphabet);
  }
  if (key.starts_with(LEGACY_KEY_PREFIX)) {
    std::string_view rest = key.substr(LEGACY_KEY_PREFIX.size());
    return rest.size() == LEGACY_KEY_CHARS && all(rest, isLowerAlnum);
  }
  return false;
}

std::optional<std::string> newPlayerKey() {
  auto text = randomKeyText(KEY_CHARS);
  if (!text) return std::nullopt;
  return std::string(KEY_PREFIX) + *text;
}

std::optional<std::string> newDeviceId() {
  return randomKeyText(DEVICE_ID_CHARS);
}

std::string displayKey(std::string_view key) {
  std::string_view body = key.size() > KEY_PREFIX.size() ? key.substr(KEY_PREFIX.size()) : "";
  const std::size_t group = body.size() == KEY_CHARS ? KEY_GROUP : LEGACY_KEY_GROUP;
  std::string out(DISPLAY_PREFIX);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The dash goes before each group except the first: with groups of 4, abcdefgh becomes
    // ABCD-EFGH after the prefix.
    if (i > 0 && i % group == 0) out += '-';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(body[i])));
  }
  return out;
}

std::optional<std::string> parseKey(std::string_view typed) {
  std::string text;
  for (char c : typed)
    text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A leading "lud" goes, with any white space before it.
  const std::size_t start = std::find_if_not(text.begin(), text.end(), isSpace) - text.begin();
  // For blank input, start equals the size, which compare accepts, so nothing is erased. "
  // Lud-ab.cd" leaves "-ab.cd" here and "abcd" once the separators go.
  if (text.compare(start, 3, "lud") == 0) text.erase(0, start + 3);
  std::erase_if(text, [](char c) { return isSpace(c) || c == '-' || c == '_' || c == '.'; });
  // An older key is taken as typed: it may hold o, i, l and u, which the
  // look-alike mapping below would change.
  if (text.size() == LEGACY_KEY_CHARS && all(text, isLowerAlnum))
    return std::string(LEGACY_KEY_PREFIX) + text;
  std::transform(text.begin(), text.end(), text.begin(), mapLookAlike);
  if (text.size() == KEY_CHARS && all(text, inAlphabet)) return std::string(KEY_PREFIX) + text;
  return std::nullopt;
}

std::string playerKey(Store& store) {
  if (auto stored = store.get(PLAYER_KEY_STORE); stored && isPlayerKey(*stored)) return *stored;
  // A closed store gets no new key, since a different one would be made on each call.
  if (!store.isOpen()) return {};
  auto made = newPlayerKey();
  return made ? keep(store, PLAYER_KEY_STORE, *made) : std::string();
}

std::string keyDisplay(Store& store) {
  const std::string key = playerKey(store);
  return key.empty() ? std::string() : displayKey(key);
}

std::optional<std::string> shownKey(Store& store) {
  // The switch is tested first because keyDisplay makes and stores a key when there is none.
  if (!keyOn(store)) return std::nullopt;
  std::string display = keyDisplay(store);
  if (display.empty()) return std::nullopt;
  return display;
}

bool keyOn(const Store& store) {
  return store.get(KEY_ON_STORE) == "1";
}

void switchKeyOn(Store& store) {
  store.set(KEY_ON_STORE, "1");
}

std::string deviceId(Store& store) {
  // Lowercase letters and digits of the right length pass, whether or not the key alphabet holds
  // them.
  if (auto stored = store.get(DEVICE_STORE);
      stored && stored->size() == DEVICE_ID_CHARS && all(*stored, isLowerAlnum))
    return *stored;
  if (!store.isOpen()) return {};
  auto made = newDeviceId();
  return made ? keep(store, DEVICE_STORE, *made) : std::string();
}

void adoptKey(Store& store, const std::string& key) {
  // The key is stored unchecked, so pass one that isPlayerKey accepts; playerKey would replace
  // another on its next call with an open store.
  store.set(PLAYER_KEY_STORE, key);
  switchKeyOn(store);
}

}  // namespace caromi
