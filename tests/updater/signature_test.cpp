/*
 * Checks minisign signatures over an update package, signing during the run through a fixture that
 * needs the minisign tool. One signing object serves the whole suite; without the tool its pointer
 * stays null and the tests skip before they touch it. The tests sign a fixed package, spoil one
 * input at a time and compare the exact error text, an empty text meaning that the signature
 * holds. The last test also reads the trusted comment that comes back and tries the key check
 * alone.
 */
#include <gtest/gtest.h>

#include "host/updater_manifest.h"
#include "host/updater_signature.h"
#include "tests/updater/minisign_fixture.h"

namespace caromi {
namespace {

class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::haveMinisign()) return;
    keys = new testing::Minisign();
  }
  static void TearDownTestSuite() {
    delete keys;
    keys = nullptr;
  }
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies may
    // use keys without a null check.
    if (!keys) GTEST_SKIP() << "the minisign tool is missing";
    ASSERT_TRUE(keys->ok());
  }
  static inline testing::Minisign* keys = nullptr;
  // The explicit length of 20 (2 + 15 + 3 bytes) keeps the zero byte; built from the pointer
  // alone, the string would end there.
  const std::string package =
      std::string("\x1f\x8b package bytes \0\x01\x02", 20) + std::string(5000, 'p');
};

TEST_F(SignatureTest, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const std::string sig = keys->sign(package, legacy);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(verifyMinisign(package, sig, keys->publicKey()), "") << "legacy " << legacy;
  }
  // The key line alone serves too.
  const std::string file = decodeBase64(keys->publicKey()).value_or("");
  // Skips the key file's comment line. The key is 42 bytes (2 algorithm, 8 key id, 32 key), which
  // is 56 base64 characters.
  const std::string keyLine = file.substr(file.find('\n') + 1, 56);
  EXPECT_EQ(verifyMinisign(package, keys->sign(package), keyLine), "");
}

TEST_F(SignatureTest, RefusesEveryTamperingWithItsReason) {
  const std::string good = keys->sign(package);
  const std::string legacy = keys->sign(package, true);
  std::string changed = package;
  changed[100] ^= 1;
  std::string comment = good;
  // The fixture's default comment must contain this version, or find() gives npos and replace()
  // throws. The package signature stays as it was, so the refusal has to come from the comment's
  // own signature.
  comment.replace(comment.find("version=0.3.1"), 13, "version=9.9.9");
  std::string algorithm = good;
  {
    // Swap the algorithm bytes of the signature line ("ED" -> "Xd").
    const size_t start = algorithm.find('\n') + 1;
    const size_t end = algorithm.find('\n', start);
    auto raw = decodeBase64(algorithm.substr(start, end - start)).value_or("");
    raw[0] = 'X';
    algorithm.replace(start, end - start, testing::toBase64(raw));
  }
  struct Case {
    const char* what;
    std::string data, signature, key;
    const char* error;
  };
  const Case cases[] = {
      {"one byte changed", changed, good, keys->publicKey(),
       "the signature does not match the package"},
      {"one byte changed, legacy", changed, legacy, keys->publicKey(),
       "the signature does not match the package"},
      {"another key", package, keys->sign(package, false, "other"), keys->publicKey(),
       "the signature was made with another key"},
      {"trusted comment edited", package, comment, keys->publicKey(),
       "the trusted comment's signature does not match"},
      {"unknown algorithm", package, algorithm, keys->publicKey(),
       "the signature uses an unknown algorithm"},
      {"no signature", package, "", keys->publicKey(), "the signature is not a minisign signature"},
      {"key not set", package, good, "", "the update verification key is not set"},
      {"key not valid", package, good, "bm90IGEga2V5", "the update verification key is not valid"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verifyMinisign(c.data, c.signature, c.key), c.error) << c.what;
}

TEST_F(SignatureTest, AnswersTheTrustedCommentOnlyWhenItHolds) {
  const std::string comment = "game=caromi version=0.3.2 platform=linux-x86_64";
  MinisignCheck ok =
      checkMinisign(package, keys->sign(package, false, "good", comment), keys->publicKey());
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.trustedComment, comment);
  MinisignCheck bad =
      checkMinisign(package, keys->sign(package, false, "other", comment), keys->publicKey());
  // A comment from a failed check must come back empty, so that no caller can show text the key
  // did not vouch for.
  EXPECT_NE(bad.error, "");
  EXPECT_EQ(bad.trustedComment, "");
  EXPECT_TRUE(validMinisignKey(keys->publicKey()));
  EXPECT_FALSE(validMinisignKey(""));
  EXPECT_FALSE(validMinisignKey("bm90IGEga2V5"));
}

}  // namespace
}  // namespace caromi
