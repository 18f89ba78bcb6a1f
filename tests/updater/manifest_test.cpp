/*
 * Checks how version texts are ordered and how a manifest becomes an offer, no offer or an error,
 * with strings alone and no network or files. readManifest takes the manifest, the running version
 * and the platform name. Its outcome has three forms the tests keep apart: an error, ok without an
 * update, and ok with one.
 */
#include <gtest/gtest.h>

#include "host/updater_manifest.h"

namespace caromi {
namespace {

TEST(SemVer, OrdersBySemanticVersionPrecedence) {
  // Each version comes strictly before the next.
  const char* ordered[] = {"0.2.9",      "0.3.0-alpha",  "0.3.0-alpha.1", "0.3.0-alpha.beta",
                           "0.3.0-beta", "0.3.0-beta.2", "0.3.0-beta.11", "0.3.0-rc.1",
                           "0.3.0",      "0.3.1",        "0.10.0",        "1.0.0"};
  // Compares neighbours in both directions. The list holds the pairs that plain text order gets
  // wrong: beta.2 comes before beta.11, 0.3.1 before 0.10.0, and a pre-release before its release.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parseSemVer(ordered[i]), b = parseSemVer(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compareSemVer(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compareSemVer(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // A leading v and the build part after + do not count, so both sides are equal.
  EXPECT_EQ(compareSemVer(*parseSemVer("v0.3.0+build.7"), *parseSemVer("0.3.0")), 0);
  // These must be refused and not repaired: missing or extra parts, leading zeros, empty
  // identifiers, stray characters, and a number of twenty nines, which is more than 64 bits can
  // hold. Path pieces matter because the version becomes part of the install folder's name.
  for (const char* bad :
       {"", "0.3", "0.3.0.0", "00.3.0", "0.3.0-", "0.3.0-01", "0.3.x", "0.3.0+", "0.3.0-a..b",
        "../0.3.1", "0.3.1/x", " 0.3.1", "99999999999999999999.0.0"})
    EXPECT_FALSE(parseSemVer(bad)) << bad;
}

// Here a signature just has to be well-formed base64; no test in this group verifies it against a
// package.
constexpr const char* SIG = "dW50cnVzdGVkIGNvbW1lbnQ6IHg=";

TEST(Manifest, OffersOnlyNewerVersions) {
  const std::string newer =
      std::string(R"({"version":"0.3.1","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://play.ludeva.com/p.tar.gz","signature":")") +
      SIG + R"("}}})";
  CheckOutcome offered = readManifest(newer, "0.3.0", "linux-x86_64");
  ASSERT_TRUE(offered.ok()) << offered.error;
  ASSERT_TRUE(offered.update);
  const UpdateHandle& u = *offered.update;
  EXPECT_TRUE(u.available);
  EXPECT_EQ(u.currentVersion, "0.3.0");
  EXPECT_EQ(u.version, "0.3.1");
  EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(u.body, "Fixes");
  // The raw text is kept exactly as received, line breaks included.
  EXPECT_EQ(u.rawJson, newer);
  EXPECT_EQ(u.url, "https://play.ludeva.com/p.tar.gz");
  EXPECT_EQ(u.signature, SIG);

  // The same version, an older one, a pre-release of the running one, and one that differs in v
  // and build part alone: none ranks above 0.3.0.
  for (const char* version : {"0.3.0", "0.2.9", "0.3.0-rc.1", "v0.3.0+build.2"}) {
    std::string same = newer;
    // The first "0.3.1" in the text is the version field, and 5 is its length.
    same.replace(same.find("0.3.1"), 5, version);
    CheckOutcome none = readManifest(same, "0.3.0", "linux-x86_64");
    EXPECT_TRUE(none.ok()) << version << ": " << none.error;
    EXPECT_FALSE(none.update) << version;
  }
}

TEST(Manifest, TopLevelPackageServesEveryPlatform) {
  const std::string m =
      std::string(R"({"version":"1.0.0","url":"https://x/p","signature":")") + SIG + R"("})";
  // Without a platforms table the package at the top level is used, whatever platform is asked
  // for.
  CheckOutcome c = readManifest(m, "0.3.0", "windows-x86_64");
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_TRUE(c.update);
  EXPECT_EQ(c.update->url, "https://x/p");
  // A missing date is no error and stays empty.
  EXPECT_EQ(c.update->date, "");
}

TEST(Manifest, BrokenManifestsAreErrors) {
  const std::string sig = SIG;
  struct Case {
    std::string json;
    const char* error;
  };
  // The order of the checks shows in two rows: "next" is refused for its version although it has
  // no package either, and the last row offers just the running version, yet its bad signature is
  // an error and not "no update".
  const Case cases[] = {
      {"not json", "the update manifest is not a JSON object"},
      {"[1]", "the update manifest is not a JSON object"},
      {R"({"url":"https://x","signature":")" + sig + R"("})", "the update manifest has no version"},
      {R"({"version":"next"})", "the update manifest's version is not a semantic version: next"},
      {R"({"version":"0.3.1","platforms":{"windows-x86_64":{"url":"https://x","signature":")" +
           sig + R"("}}})",
       "the update manifest has no package for linux-x86_64"},
      {R"({"version":"0.3.1","platforms":{"linux-x86_64":{"signature":")" + sig + R"("}}})",
       "the update manifest's entry linux-x86_64 has no url"},
      {R"({"version":"0.3.1","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "the update manifest's entry linux-x86_64 has no signature"},
      {R"({"version":"0.3.1","platforms":{"linux-x86_64":{"url":"https://x","signature":"@@not base64"}}})",
       "the update manifest's entry linux-x86_64 has a signature that is not valid base64"},
      {R"({"version":"0.3.1","url":"https://x"})", "the update manifest has no signature"},
      {R"({"version":"0.3.0","url":"https://x","signature":"abc"})",
       "the update manifest has a signature that is not valid base64"},
  };
  for (const Case& c : cases) {
    CheckOutcome out = readManifest(c.json, "0.3.0", "linux-x86_64");
    EXPECT_EQ(out.error, c.error) << c.json;
    EXPECT_FALSE(out.update) << c.json;
  }
}

}  // namespace
}  // namespace caromi
