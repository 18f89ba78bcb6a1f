/*
 * Checks the player key and device id helpers, first as plain text work and then over a store. A
 * stored key is turned into its grouped display form, and what a person types is read back into
 * the stored form, so the two directions have to agree. Over the fixture's store, the first read
 * makes a value and saves it, later reads return it, and a malformed one is replaced. The last
 * test uses a store that was never opened and expects empty answers instead of a key that could
 * not be kept.
 */
#include "meta/key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/meta_net/store_fixture.h"

namespace caromi {
namespace {

using KeyStore = testing::StoreFixture;

// The lk_ form has 20 characters after its prefix and is shown in fives; the older lp_ form has 24
// and is shown in sixes.
const std::string KEY = "lk_0123456789abcdefghjk";
const std::string LEGACY = "lp_oilu00abcdefghijklmnopqr";  // holds the look-alike letters

TEST(Key, DisplayFormInGroups) {
  EXPECT_EQ(displayKey(KEY), "LUD-01234-56789-ABCDE-FGHJK");
  EXPECT_EQ(displayKey(LEGACY), "LUD-OILU00-ABCDEF-GHIJKL-MNOPQR");
  EXPECT_EQ(displayKey("lp_abcdefghijklmnopqrstuvwx"), "LUD-ABCDEF-GHIJKL-MNOPQR-STUVWX");
}

TEST(Key, TypedBackInAnyFormReadsTheSame) {
  struct Case {
    std::string typed;
    std::optional<std::string> key;
  };
  // Prefix, case and separators don't count. Look-alikes are folded only in the 20-character form:
  // O1234 reads as 01234, but OILU00 in a 24-character key stays as it is.
  const Case cases[] = {
      {"LUD-01234-56789-ABCDE-FGHJK", KEY},
      {"lud-01234-56789-abcde-fghjk", KEY},
      {"  Lud 01234 56789 AbCdE FGHJK  ", KEY},
      {"LUD.01234.56789.ABCDE.FGHJK", KEY},
      {"01234_56789_abcde_fghjk", KEY},
      {"\tLUD-O1234-56789-ABCDE-FGHJK\n", KEY},                    // O typed for 0
      {"LUD-0I234-56789-ABCDE-FGHJK", KEY},                        // I typed for 1
      {"LUD-0L234-56789-ABCDE-FGHJK", KEY},                        // L typed for 1
      {"LUD-01234-56789-ABCDE-FGHJU", "lk_0123456789abcdefghjv"},  // U typed for V
      {"LUD-01234-56789-ABCDE-FGHJ", std::nullopt},                // 19 characters
      {"LUD-01234-56789-ABCDE-FGHJKK", std::nullopt},              // 21 characters
      {"LUD-01234-56789-ABCDE-FGHJ!", std::nullopt},
      {"", std::nullopt},
      {"lud", std::nullopt},
      // An older key comes back as it was typed, look-alikes and all.
      {"LUD-OILU00-ABCDEF-GHIJKL-MNOPQR", LEGACY},
      {"lud oilu00 abcdef ghijkl mnopqr", LEGACY},
      {"LUD-ABCDEF-GHIJKL-MNOPQR-STUVWX", "lp_abcdefghijklmnopqrstuvwx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseKey(c.typed), c.key) << "'" << c.typed << "'";
}

TEST(Key, NewKeysAndDeviceIdsUseTheAlphabet) {
  // Keys are random, so one sample could miss a wrong character by luck.
  for (int i = 0; i < 50; ++i) {
    auto key = newPlayerKey();
    ASSERT_TRUE(key);
    EXPECT_TRUE(isPlayerKey(*key)) << *key;
    EXPECT_EQ(key->size(), 3 + KEY_CHARS);
    // Its display form, typed back in lower case with spaces, is the key.
    std::string typed = displayKey(*key);
    std::replace(typed.begin(), typed.end(), '-', ' ');
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(parseKey(typed), key);
    auto device = newDeviceId();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->size(), DEVICE_ID_CHARS);
    EXPECT_EQ(device->find_first_not_of(KEY_ALPHABET), std::string::npos) << *device;
  }
  // Also fails if both calls give nothing, since two empty optionals are equal.
  EXPECT_NE(newPlayerKey(), newPlayerKey());
}

TEST_F(KeyStore, KeyIsMadeOnceAndKept) {
  const std::string key = playerKey(store);
  EXPECT_TRUE(isPlayerKey(key));
  EXPECT_EQ(store.get(PLAYER_KEY_STORE), key);
  EXPECT_EQ(playerKey(store), key);
  EXPECT_EQ(keyDisplay(store), displayKey(key));
  // A value of neither form is replaced; an older key is kept.
  store.set(PLAYER_KEY_STORE, "lk_short");
  EXPECT_NE(playerKey(store), "lk_short");
  EXPECT_TRUE(isPlayerKey(*store.get(PLAYER_KEY_STORE)));
  store.set(PLAYER_KEY_STORE, LEGACY);
  EXPECT_EQ(playerKey(store), LEGACY);
}

TEST_F(KeyStore, DeviceIdKeptOnlyWhenWellFormed) {
  const std::string id = deviceId(store);
  EXPECT_EQ(id.size(), DEVICE_ID_CHARS);
  EXPECT_EQ(deviceId(store), id);
  store.set(DEVICE_STORE, "abcdefghijkl");  // letters outside the alphabet are fine
  EXPECT_EQ(deviceId(store), "abcdefghijkl");
  // Wrong by upper case, by length (3), by a dash and by length again (13 instead of 12).
  for (const char* bad : {"ABCDEFGHIJKL", "abc", "abcdefghijk-", "abcdefghijklm"}) {
    store.set(DEVICE_STORE, bad);
    EXPECT_NE(deviceId(store), bad);
    EXPECT_EQ(deviceId(store).size(), DEVICE_ID_CHARS);
  }
}

TEST_F(KeyStore, SwitchingOnAndAdopting) {
  EXPECT_FALSE(keyOn(store));
  EXPECT_EQ(shownKey(store), std::nullopt);
  switchKeyOn(store);
  EXPECT_TRUE(keyOn(store));
  EXPECT_EQ(shownKey(store), keyDisplay(store));
  // Clears the flag so that the keyOn() below can only come from adoptKey(), which also has to
  // replace the key made above.
  store.remove(KEY_ON_STORE);
  adoptKey(store, KEY);
  EXPECT_TRUE(keyOn(store));
  EXPECT_EQ(playerKey(store), KEY);
}

TEST(KeyWithoutStore, EverythingIsEmpty) {
  Store closed;
  EXPECT_EQ(playerKey(closed), "");
  EXPECT_EQ(keyDisplay(closed), "");
  EXPECT_EQ(deviceId(closed), "");
  EXPECT_FALSE(keyOn(closed));
}

}  // namespace
}  // namespace caromi
