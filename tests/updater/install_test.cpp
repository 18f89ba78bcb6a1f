#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "host/updater.h"
#include "tests/net/https_server.h"
#include "tests/updater/minisign_fixture.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An installed tree <root>/caromi-0.3.0 with <root>/current pointing at it,
// and packages of newer trees.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/caromi-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    root = dir / "opt";
    makeTree(root / "caromi-0.3.0", "old");
    fs::create_directory_symlink("caromi-0.3.0", root / "current");
    target.root = root;
  }
  void TearDown() override { fs::remove_all(dir); }

  // bin/caromi records where it ran from in <root>/started.
  void makeTree(const fs::path& tree, const std::string& tag) {
    fs::create_directories(tree / "bin");
    testing::writeFile(
        tree / "bin" / "caromi",
        "#!/bin/sh\necho " + tag + " > \"$(dirname \"$0\")/../../started.tmp\"\n" +
            "mv \"$(dirname \"$0\")/../../started.tmp\" \"$(dirname \"$0\")/../../started\"\n");
    chmod((tree / "bin" / "caromi").c_str(), 0755);
  }

  // A .tar.gz of a tree made by `build` inside a fresh folder.
  std::string package(const std::function<void(const fs::path&)>& build) {
    const fs::path tree = dir / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree);
    build(tree);
    const fs::path out = dir / "pkg.tar.gz";
    const std::string cmd = "tar -czf '" + out.string() + "' -C '" + tree.string() + "' .";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return testing::readFile(out);
  }

  std::string current() const { return fs::read_symlink(root / "current").string(); }

  std::string startedTag(std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(root / "started") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    std::string tag = testing::readFile(root / "started");
    while (!tag.empty() && tag.back() == '\n')
      tag.pop_back();
    return tag;
  }

  fs::path dir, root;
  InstallTarget target;
};

TEST_F(InstallTest, FindsTheInstallAroundTheRunningProgram) {
  auto found = detectInstall(root / "current" / "bin" / "caromi");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, fs::canonical(root));
  EXPECT_EQ(found->link, "current");
  EXPECT_EQ(found->program, fs::path("bin/caromi"));
  // The real path of the program, as /proc/self/exe gives it, works too.
  found = detectInstall(root / "caromi-0.3.0" / "bin" / "caromi");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, fs::canonical(root));
  EXPECT_FALSE(detectInstall(dir / "nowhere" / "caromi"));
  fs::remove(root / "current");
  EXPECT_FALSE(detectInstall(root / "caromi-0.3.0" / "bin" / "caromi"));
}

TEST_F(InstallTest, UnpacksBesideAndSwitchesTheLink) {
  for (bool wrapped : {false, true}) {
    const std::string pkg =
        package([&](const fs::path& tree) { makeTree(wrapped ? tree / "caromi" : tree, "new"); });
    InstallResult r = installPackage(pkg, "0.3.1", target, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.installed.parent_path(), root);
    EXPECT_EQ(r.installed.filename().string().rfind("caromi-0.3.1-", 0), 0u);
    EXPECT_EQ(current(), r.installed.filename().string() + (wrapped ? "/caromi" : ""));
    EXPECT_TRUE(fs::exists(root / "current" / "bin" / "caromi"));
    EXPECT_TRUE(fs::exists(root / "caromi-0.3.0" / "bin" / "caromi"));
  }
}

TEST_F(InstallTest, RefusesUnusablePackagesAndKeepsTheCurrentVersion) {
  const std::string noProgram = package([](const fs::path& tree) {
    fs::create_directories(tree / "share");
    testing::writeFile(tree / "share" / "x", "x");
  });
  struct Case {
    std::string package, version;
    const char* error;
  };
  const Case cases[] = {
      {noProgram, "0.3.1", "the package has no bin/caromi"},
      {"PK\x03\x04 zip", "0.3.1", "the package is not a .tar.gz archive"},
      {std::string("\x1f\x8b broken gzip", 14), "0.3.1", "could not unpack the package"},
      {noProgram, "../../etc", "the update's version is not valid"},
  };
  for (const Case& c : cases) {
    InstallResult r = installPackage(c.package, c.version, target, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(current(), "caromi-0.3.0");
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root))
    ++entries;
  EXPECT_EQ(entries, 2u) << "leftovers in the install folder";
}

// The whole path: manifest and package from the local HTTPS server, signed
// by minisign, installed, and the new version started.
class UpdaterEndToEnd : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    if (!testing::haveMinisign()) GTEST_SKIP() << "the minisign tool is missing";
    ASSERT_TRUE(keys.ok());
    good = package([&](const fs::path& tree) { makeTree(tree, "new"); });
    signature = testing::toBase64(keys.sign(good));
    server.routes().Get("/updates/caromi/linux.json", [this](const auto&, httplib::Response& res) {
      res.set_content(R"({"version":"0.3.1","notes":"Sharper aim","pub_date":"2026-12-01",
        "platforms":{"linux-x86_64":{"url":")" +
                          server.origin() + R"(/pkg/caromi-0.3.1.tar.gz",
        "signature":")" + signature +
                          R"("}}})",
                      "application/json");
    });
    server.routes().Get("/pkg/caromi-0.3.1.tar.gz", [this](const auto&, httplib::Response& res) {
      res.set_content(served, "application/gzip");
    });
    ASSERT_TRUE(server.start());
    settings.endpoint = server.origin() + "/updates/caromi/linux.json";
    settings.publicKey = keys.publicKey();
    settings.target = "linux-x86_64";
    settings.install = target;
  }

  // Checks, then downloads and installs; answers the install's error text.
  std::string update(bool& quit) {
    HttpClient http(queue, ContentPolicy({server.origin()}), server.caFile());
    Updater updater(http, queue, settings, [&] { quit = true; });
    std::optional<CheckOutcome> checked;
    updater.check([&](CheckOutcome c) { checked = std::move(c); });
    for (int i = 0; i < 300 && !checked; ++i)
      queue.waitAndPump(100ms);
    if (!checked || !checked->ok() || !checked->update) return "check failed";
    EXPECT_EQ(checked->update->version, "0.3.1");
    EXPECT_EQ(checked->update->body, "Sharper aim");
    std::optional<std::string> installed;
    updater.downloadAndInstall(*checked->update, [&](std::string e) { installed = std::move(e); });
    for (int i = 0; i < 600 && !installed; ++i)
      queue.waitAndPump(100ms);
    queue.pump();
    return installed.value_or("no answer");
  }

  testing::Minisign keys;
  testing::HttpsServer server;
  PumpedQueue queue;
  UpdaterSettings settings;
  std::string good, signature, served;
};

TEST_F(UpdaterEndToEnd, InstallsAVerifiedPackageAndStartsIt) {
  served = good;
  bool quit = false;
  EXPECT_EQ(update(quit), "");
  EXPECT_TRUE(quit);
  EXPECT_EQ(current().rfind("caromi-0.3.1-", 0), 0u) << current();
  EXPECT_EQ(startedTag(20s), "new");
}

TEST_F(UpdaterEndToEnd, TamperedPackageIsNeverInstalledOrRun) {
  served = good;
  served[served.size() / 2] ^= 0x20;
  bool quit = false;
  EXPECT_EQ(update(quit), "the signature does not match the package");
  EXPECT_FALSE(quit);
  EXPECT_EQ(current(), "caromi-0.3.0");
  EXPECT_EQ(startedTag(300ms), "");
}

TEST(UpdaterCheck, RefusesAPlainHttpEndpoint) {
  PumpedQueue queue;
  HttpClient http(queue, ContentPolicy({"https://play.ludeva.com"}), "");
  UpdaterSettings settings;
  settings.endpoint = "http://play.ludeva.com/updates/caromi/linux.json";
  Updater updater(http, queue, settings, nullptr);
  std::optional<CheckOutcome> checked;
  updater.check([&](CheckOutcome c) { checked = std::move(c); });
  queue.waitAndPump(5s);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->error, "the update endpoint must use https");
}

}  // namespace
}  // namespace caromi
