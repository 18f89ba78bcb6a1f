/*
 * Tests opening addresses and folders, the clipboard and the random bytes, with a script standing
 * in for xdg-open. The script leaves its argument in a file, and opened() polls for that file, so
 * the tests do not rely on the tool having finished when the opener returns. The first clipboard
 * test needs SDL's video system to be down; the second starts it and shuts it down again.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/clipboard.h"
#include "platform/opener.h"
#include "platform/secure_random.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;

// Puts a stand-in xdg-open first on PATH that records the address it got.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/caromi-open-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const fs::path tool = dir / "xdg-open";
    // The address goes to a temporary name first and is then renamed, so opened() cannot read a
    // half-written file.
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened.tmp").string()
                        << "\" && mv \"" << (dir / "opened.tmp").string() << "\" \""
                        << (dir / "opened").string() << "\"\n";
    chmod(tool.c_str(), 0755);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    // The old PATH stays behind the folder because the script still needs mv.
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(dir);
  }
  // Returns "" when no file appears in time, so a test of a refusal sits through the whole wait.
  std::string opened(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(dir / "opened") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(dir / "opened");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path dir;
  std::string savedPath;
};

TEST_F(OpenerTest, HandsAllowedAddressToTheSystem) {
  // An unquoted & would end a shell command, so an exact match shows that the address arrived as
  // one argument.
  const char* url = "https://ludeva.com/games/kiro/?a=1&b=2";
  OpenResult r = openAddress(url);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(opened(std::chrono::seconds(20)), url);
}

TEST_F(OpenerTest, RefusesOtherSchemesWithoutRunningAnything) {
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://ludeva.com/", "-https://x",
        "https:evil", "https://a b", "mailto:", "ludeva.com", "https://x\n--help", ""}) {
    OpenResult r = openAddress(url);
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.error, "refused: only http, https, mailto and tel addresses open") << url;
  }
  // One wait after the loop covers all ten refused addresses.
  EXPECT_EQ(opened(std::chrono::milliseconds(300)), "");
  for (const char* url : {"HTTP://ludeva.com", "mailto:a@b.c", "tel:+4912345"})
    EXPECT_TRUE(openableAddress(url)) << url;
}

TEST_F(OpenerTest, ShowsAnExistingFolderAndNothingElse) {
  EXPECT_FALSE(openFolder(dir / "missing").ok);
  std::ofstream(dir / "file.txt") << "x";
  EXPECT_FALSE(openFolder(dir / "file.txt").ok);
  EXPECT_EQ(opened(std::chrono::milliseconds(300)), "");
  const fs::path folder = dir / "replays";
  fs::create_directories(folder);
  const OpenResult r = openFolder(folder);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(opened(std::chrono::seconds(20)), "file://" + folder.string());
}

TEST(Clipboard, WithoutVideoSystemIsAnErrorNotACrash) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_FALSE(copyToClipboard("lk_key").empty());
  EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST(Clipboard, RoundTripWithARunningVideoSystem) {
  // The offscreen driver lets the video system start without a display.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_EQ(copyToClipboard("LK-ABCD-EFGH"), "");
  EXPECT_EQ(clipboardText(), "LK-ABCD-EFGH");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(SecureRandom, GivesTheBytesAskedForAndTheyVary) {
  // Equal draws would collapse into one entry, so four entries mean four different results.
  std::set<std::vector<std::uint8_t>> draws;
  for (int i = 0; i < 4; ++i) {
    auto bytes = secureRandomBytes(20);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 20u);
    draws.insert(*bytes);
  }
  EXPECT_EQ(draws.size(), 4u);
  // Asking for no bytes succeeds with an empty vector.
  EXPECT_EQ(secureRandomBytes(0)->size(), 0u);
}

}  // namespace
}  // namespace caromi
