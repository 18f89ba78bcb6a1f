/*
 * Checks which URLs a ContentPolicy admits and what it says on refusal, then how share links are
 * built and where the site settings come from. The policy and link tests depend only on their
 * arguments. The settings test changes environment variables of the whole process and removes them
 * again before it compares with the built-in values.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/content_policy.h"
#include "platform/sites.h"

namespace caromi {
namespace {

TEST(ContentPolicy, AllowsOnlyTheSitesOverHttps) {
  // The trailing slash of the second entry does not matter. The http entry admits nothing, neither
  // over http nor over https, as the two plain.com cases show.
  const ContentPolicy policy(
      {"https://play.ludeva.com", "https://ludeva.com/", "http://plain.com"});
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://play.ludeva.com/seasons.json", true},
      {"HTTPS://PLAY.Ludeva.com:443/api/sync", true},
      {"https://ludeva.com/games/kiro/", true},
      {"http://play.ludeva.com/seasons.json", false},
      {"http://plain.com/", false},
      {"https://plain.com/", false},
      {"https://evil.example/", false},
      {"https://play.ludeva.com.evil.example/", false},
      {"https://play.ludeva.com:8443/", false},
      {"https://user@play.ludeva.com/", false},
      {"https://:pw@play.ludeva.com/", false},
      {"https://user:pw@play.ludeva.com/", false},
      {"https://ludeva.com@evil.example/", false},
      {"ftp://play.ludeva.com/", false},
      {"play.ludeva.com/seasons.json", false},
      {"https://play.ludeva.com/a b", false},
      {"", false},
  };
  for (const Case& c : cases) {
    PolicyVerdict v = policy.check(c.url);
    EXPECT_EQ(v.allowed, c.allowed) << c.url << ": " << v.reason;
    // The reason is empty exactly when the URL is allowed.
    EXPECT_EQ(v.reason.empty(), c.allowed) << c.url;
  }
}

TEST(ContentPolicy, RefusalSaysWhy) {
  const ContentPolicy policy({"https://play.ludeva.com"});
  EXPECT_EQ(policy.check("http://play.ludeva.com/").reason, "refused: only https is allowed");
  EXPECT_EQ(policy.check("https://evil.example/x").reason,
            "refused: evil.example is not an allowed site");
}

TEST(Sites, EncodesAUriComponentLikeTheBrowser) {
  EXPECT_EQ(encodeUriComponent("Table cleared: 23 shots! Can you beat me?"),
            "Table%20cleared%3A%2023%20shots!%20Can%20you%20beat%20me%3F");
  EXPECT_EQ(encodeUriComponent("a-_.!~*'()z/&=+#"), "a-_.!~*'()z%2F%26%3D%2B%23");
  // Encoding works on UTF-8 bytes, so the single letter é, stored as C3 A9, becomes two escapes.
  EXPECT_EQ(encodeUriComponent("caf\xc3\xa9"), "caf%C3%A9");
  EXPECT_EQ(shareLink({"", "", "https://wa.me/", ""}, "hi there"),
            "https://wa.me/?text=hi%20there");
  // The address already has a query, so the text is joined with "&" instead of "?", and the "&"
  // inside the text is escaped to keep it from starting a new parameter.
  EXPECT_EQ(shareLink({"", "", "https://x.example/share?app=1", ""}, "a&b"),
            "https://x.example/share?app=1&text=a%26b");
}

TEST(Sites, EnvironmentOverridesGameSiteAndBundle) {
  setenv("CAROMI_SITE", "https://127.0.0.1:8443/", 1);
  setenv("CAROMI_CA_BUNDLE", "/tmp/ca.pem", 1);
  SiteSettings sites = siteSettings();
  // The trailing slash given in the variable is dropped.
  EXPECT_EQ(sites.gameSite, "https://127.0.0.1:8443");
  EXPECT_EQ(sites.caBundle, "/tmp/ca.pem");
  EXPECT_EQ(sites.homeSite, builtInSiteSettings().homeSite);
  unsetenv("CAROMI_SITE");
  unsetenv("CAROMI_CA_BUNDLE");
  // The settings follow the environment at the time of the call: once the variables are gone, the
  // built-in site is back.
  EXPECT_EQ(siteSettings().gameSite, builtInSiteSettings().gameSite);
  EXPECT_EQ(builtInSiteSettings().gameSite.rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace caromi
