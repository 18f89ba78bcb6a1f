/*
 * Installs, replaces and takes back a small shell-script program in a real temporary folder, and
 * looks at the links and folders left behind. The base fixture builds an old tree and packs newer
 * ones with tar; its tests hand the packages straight to installPackage. The derived fixture signs
 * a package, serves it with a manifest over local HTTPS and runs check, download and install,
 * pumping one queue until each callback has answered. The link `current` tells which version is
 * active, and the file `started` which program ran.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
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
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/caromi-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    root = dir / "opt";
    makeTree(root / "caromi-0.3.0", "old");
    // The link's text is relative, so tests can compare it with the bare name "caromi-0.3.0"
    // instead of a temporary path.
    fs::create_directory_symlink("caromi-0.3.0", root / "current");
    target.root = root;
  }
  void TearDown() override { fs::remove_all(dir); }

  // bin/caromi records where it ran from in <root>/started.
  void makeTree(const fs::path& tree, const std::string& tag) {
    fs::create_directories(tree / "bin");
    // The script writes started.tmp and renames it, so whoever sees `started` finds the whole line
    // in it. From <root>/caromi-0.3.0/bin, ../../started is <root>/started.
    testing::writeFile(
        tree / "bin" / "caromi",
        "#!/bin/sh\necho " + tag + " > \"$(dirname \"$0\")/../../started.tmp\"\n" +
            "mv \"$(dirname \"$0\")/../../started.tmp\" \"$(dirname \"$0\")/../../started\"\n");
    // A file written through a stream is not executable. The mode is set before packing, because
    // tar carries it into the archive.
    chmod((tree / "bin" / "caromi").c_str(), 0755);
  }

  // A .tar.gz of a tree made by `build` inside a fresh folder.
  std::string package(const std::function<void(const fs::path&)>& build) {
    // A test may pack several times. Without the fresh folder, the second package would also hold
    // the files of the first.
    const fs::path tree = dir / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree);
    build(tree);
    const fs::path out = dir / "pkg.tar.gz";
    // Packing "." from inside the tree gives the archive no outer folder, unless `build` made one
    // itself.
    const std::string cmd = "tar -czf '" + out.string() + "' -C '" + tree.string() + "' .";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return testing::readFile(out);
  }

  // Reads the link's own text without resolving it, so a wrapped package shows as
  // "<folder>/caromi".
  std::string current() const { return fs::read_symlink(root / "current").string(); }

  // Polls until `started` exists or the wait is over, and answers "" when nothing ran, since
  // reading a missing file gives an empty string. A wait for an expected start is just an upper
  // limit; a test that expects no start spends all of it.
  std::string startedTag(std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(root / "started") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    std::string tag = testing::readFile(root / "started");
    while (!tag.empty() && tag.back() == '\n')
      tag.pop_back();
    return tag;
  }

  // root lies one level inside dir, so the trees and archives built in dir do not count among the
  // entries of the install folder.
  fs::path dir, root;
  InstallTarget target;
};

TEST_F(InstallTest, FindsTheInstallAroundTheRunningProgram) {
  auto found = detectInstall(root / "current" / "bin" / "caromi");
  ASSERT_TRUE(found);
  // The expected root is made canonical too, as the temporary folder may itself be reached through
  // a link.
  EXPECT_EQ(found->root, fs::canonical(root));
  EXPECT_EQ(found->link, "current");
  EXPECT_EQ(found->program, fs::path("bin/caromi"));
  // The real path of the program, as /proc/self/exe gives it, works too.
  found = detectInstall(root / "caromi-0.3.0" / "bin" / "caromi");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, fs::canonical(root));
  EXPECT_FALSE(detectInstall(dir / "nowhere" / "caromi"));
  // The program is still there and was found a moment ago; taking away the link alone must end the
  // detection.
  fs::remove(root / "current");
  EXPECT_FALSE(detectInstall(root / "caromi-0.3.0" / "bin" / "caromi"));
}

TEST_F(InstallTest, UnpacksBesideAndSwitchesTheLink) {
  // A package may hold bin/ at its top or inside one folder, and in the second case the link has
  // to reach one level deeper. The second pass installs 0.3.1 over the 0.3.1 of the first.
  for (bool wrapped : {false, true}) {
    const std::string pkg =
        package([&](const fs::path& tree) { makeTree(wrapped ? tree / "caromi" : tree, "new"); });
    InstallResult r = installPackage(pkg, "0.3.1", target, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.installed.parent_path(), root);
    // rfind with position 0 tries the start alone, so 0 means the name begins with this prefix;
    // what follows the version is left open.
    EXPECT_EQ(r.installed.filename().string().rfind("caromi-0.3.1-", 0), 0u);
    EXPECT_EQ(current(), r.installed.filename().string() + (wrapped ? "/caromi" : ""));
    EXPECT_TRUE(fs::exists(root / "current" / "bin" / "caromi"));
    // 0.3.0 has to survive the second pass as well, although that pass replaces the first 0.3.1
    // and not this tree.
    EXPECT_TRUE(fs::exists(root / "caromi-0.3.0" / "bin" / "caromi"));
  }
}

TEST_F(InstallTest, RefusesUnusablePackagesAndKeepsTheCurrentVersion) {
  const std::string noProgram = package([](const fs::path& tree) {
    fs::create_directories(tree / "share");
    testing::writeFile(tree / "share" / "x", "x");
  });
  // bin/caromi is a link to itself: looking at it must end as an error.
  const std::string loop = package([](const fs::path& tree) {
    fs::create_directories(tree / "bin");
    fs::create_symlink("caromi", tree / "bin" / "caromi");
  });
  struct Case {
    std::string package, version;
    const char* error;
  };
  // The rows fail at different stages. The zip text lacks the gzip bytes 1f 8b; the next row has
  // them and breaks on unpacking. The last row has both a bad version and a package without a
  // program, and its error shows that the version is judged first.
  const Case cases[] = {
      {noProgram, "0.3.1", "the package has no bin/caromi"},
      {loop, "0.3.1", "the package has no bin/caromi"},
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
  // The two entries are caromi-0.3.0 and `current`; a half-unpacked folder would be a third.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root))
    ++entries;
  EXPECT_EQ(entries, 2u) << "leftovers in the install folder";
}

TEST_F(InstallTest, KeepsThePreviousVersionUntilTheNewOneHasStarted) {
  const std::string pkg = package([&](const fs::path& tree) { makeTree(tree, "new"); });
  InstallResult r = installPackage(pkg, "0.3.1", target, false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(fs::read_symlink(root / "previous"), "caromi-0.3.0");
  EXPECT_TRUE(fs::exists(root / "caromi-0.3.0" / "bin" / "caromi"));
  // The new version reports its start: the one it replaced goes.
  EXPECT_TRUE(confirmStarted(target));
  EXPECT_FALSE(fs::exists(root / "caromi-0.3.0"));
  // is_symlink looks at the link itself. exists would follow it and answer false for a link left
  // dangling, too.
  EXPECT_FALSE(fs::is_symlink(root / "previous"));
  EXPECT_EQ(current(), r.installed.filename().string());
  EXPECT_TRUE(fs::exists(root / "current" / "bin" / "caromi"));
  // Nothing to do a second time; the current version is never removed.
  EXPECT_TRUE(confirmStarted(target));
  // `previous` now names the same folder as `current`, so removing whatever it points at would
  // delete the active version.
  fs::create_directory_symlink(current(), root / "previous");
  EXPECT_TRUE(confirmStarted(target));
  EXPECT_TRUE(fs::exists(root / "current" / "bin" / "caromi"));
}

TEST_F(InstallTest, ANewVersionThatCannotStartIsTakenBack) {
  struct Case {
    const char* what;
    std::string program;
    const char* error;
  };
  // The first program runs and fails. The second never runs: its file exists, but the interpreter
  // in its first line does not, which the system reports as "No such file or directory".
  const Case cases[] = {
      {"exits with a failure", "#!/bin/sh\nexit 3\n",
       "the new version could not start: it exited with status 3"},
      {"cannot be run", "#!/nonexistent/interpreter\n",
       "the new version could not start: No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string pkg = package([&](const fs::path& tree) {
      fs::create_directories(tree / "bin");
      testing::writeFile(tree / "bin" / "caromi", c.program);
      chmod((tree / "bin" / "caromi").c_str(), 0755);
    });
    // With true the install also starts the new program, so a failed start comes back as the
    // result of the install.
    InstallResult r = installPackage(pkg, "0.3.1", target, true);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(current(), "caromi-0.3.0") << c.what;
    // Taking back means the new folder and any `previous` link are gone too, leaving the old tree
    // and `current`.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root))
      ++entries;
    EXPECT_EQ(entries, 2u) << c.what << ": leftovers in the install folder";
  }
}

// The whole path: manifest and package from the local HTTPS server, signed
// by minisign, installed, and the new version started.
class UpdaterEndToEnd : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // The skip returns from SetUp and the test body does not run; TearDown still removes the
    // folder made above.
    if (!testing::haveMinisign()) GTEST_SKIP() << "the minisign tool is missing";
    ASSERT_TRUE(keys.ok());
    good = package([&](const fs::path& tree) { makeTree(tree, "new"); });
    signature = testing::toBase64(keys.sign(good));
    // The handlers read `offered`, `signature` and `served` when a request comes in, so a test can
    // change them after the server has started.
    server.routes().Get("/updates/caromi/linux.json", [this](const auto&, httplib::Response& res) {
      // An empty signature leaves the field out of the manifest altogether instead of sending it
      // empty.
      const std::string sig = signature.empty() ? "" : R"(,"signature":")" + signature + "\"";
      res.set_content(R"({"version":")" + offered + R"(","notes":"Sharper aim",
        "pub_date":"2026-12-01","platforms":{"linux-x86_64":{"url":")" +
                          server.origin() + "/pkg/caromi-" + offered + R"(.tar.gz")" + sig + "}}}",
                      "application/json");
    });
    server.routes().Get(R"(/pkg/caromi-[0-9.]+\.tar\.gz)",
                        [this](const auto&, httplib::Response& res) {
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
    // The rounds are limited, so a check that never answers ends as a text the test can compare,
    // not as a hang.
    for (int i = 0; i < 300 && !checked; ++i)
      queue.waitAndPump(100ms);
    if (!checked) return "no check answer";
    // The prefix keeps a failed check apart from a failed install, whose text is returned bare.
    if (!checked->ok()) return "check: " + checked->error;
    if (!checked->update) return "no update";
    EXPECT_EQ(checked->update->version, "0.3.1");
    EXPECT_EQ(checked->update->body, "Sharper aim");
    std::optional<std::string> installed;
    updater.downloadAndInstall(*checked->update, [&](std::string e) { installed = std::move(e); });
    for (int i = 0; i < 600 && !installed; ++i)
      queue.waitAndPump(100ms);
    // Runs what may still be queued behind the answer before the caller looks at `quit`.
    queue.pump();
    // An empty text is the success of the install, so a missing answer needs words of its own.
    return installed.value_or("no answer");
  }

  testing::Minisign keys;
  testing::HttpsServer server;
  PumpedQueue queue;
  UpdaterSettings settings;
  // `good` stays as it was packed and signed; `served` is what the server sends, so a test can
  // damage it without touching the original.
  std::string good, signature, served;
  std::string offered = "0.3.1";
};

TEST_F(UpdaterEndToEnd, InstallsAVerifiedPackageAndStartsIt) {
  served = good;
  bool quit = false;
  EXPECT_EQ(update(quit), "");
  EXPECT_TRUE(quit);
  EXPECT_EQ(current().rfind("caromi-0.3.1-", 0), 0u) << current();
  // The program runs as its own process and may write its file after the install has answered,
  // hence the long limit.
  EXPECT_EQ(startedTag(20s), "new");
}

TEST_F(UpdaterEndToEnd, TamperedPackageIsNeverInstalledOrRun) {
  served = good;
  // Flips one bit in the middle: the length stays the same and the signature still belongs to the
  // unchanged package.
  served[served.size() / 2] ^= 0x20;
  bool quit = false;
  EXPECT_EQ(update(quit), "the signature does not match the package");
  EXPECT_FALSE(quit);
  EXPECT_EQ(current(), "caromi-0.3.0");
  EXPECT_EQ(startedTag(300ms), "");
}

TEST_F(UpdaterEndToEnd, TheRunningVersionIsOfferedNothing) {
  served = good;
  // The manifest stays complete and signed, so the version alone decides that there is nothing to
  // offer.
  offered = "0.3.0";
  bool quit = false;
  EXPECT_EQ(update(quit), "no update");
  EXPECT_FALSE(quit);
}

// The signed comment binds the package to the game, version and platform
// the manifest offers it as.
TEST_F(UpdaterEndToEnd, RefusesPackagesNotSignedAsWhatTheManifestOffers) {
  served = good;
  const std::string expected = "game=caromi version=0.3.1 platform=linux-x86_64";
  struct Case {
    const char* what;
    std::string comment, key, error;
  };
  // The first three signatures are made with the right key over the right bytes, so the comment
  // alone is refused. The last has the right comment and the wrong key.
  const Case cases[] = {
      {"an older package relabelled as newer", "game=caromi version=0.3.0 platform=linux-x86_64",
       "good",
       "the package was signed as \"game=caromi version=0.3.0 platform=linux-x86_64\", not as \"" +
           expected + "\""},
      {"another platform's package", "game=caromi version=0.3.1 platform=windows-x86_64", "good",
       "the package was signed as \"game=caromi version=0.3.1 platform=windows-x86_64\", not as "
       "\"" +
           expected + "\""},
      {"a loose comment", "caromi 0.3.1", "good",
       "the package was signed as \"caromi 0.3.1\", not as \"" + expected + "\""},
      {"another key", expected, "other", "the signature was made with another key"},
  };
  for (const Case& c : cases) {
    signature = testing::toBase64(keys.sign(good, false, c.key, c.comment));
    bool quit = false;
    EXPECT_EQ(update(quit), c.error) << c.what;
    EXPECT_FALSE(quit) << c.what;
    EXPECT_EQ(current(), "caromi-0.3.0") << c.what;
  }
  // One look after the loop covers every row, as nothing in between removes `started`.
  EXPECT_EQ(startedTag(300ms), "");
}

TEST_F(UpdaterEndToEnd, AnUnsignedPackageIsNeverOffered) {
  served = good;
  signature.clear();
  bool quit = false;
  // The refusal comes from the check, before there is an update to download.
  EXPECT_EQ(update(quit), "check: the update manifest's entry linux-x86_64 has no signature");
  EXPECT_EQ(current(), "caromi-0.3.0");
}

// An update this program could not install is an error, not an offer.
TEST_F(UpdaterEndToEnd, AnUpdateThatCannotBeInstalledIsAnError) {
  served = good;
  struct Case {
    const char* what;
    std::function<void(UpdaterSettings&)> change;
    std::string error;
  };
  const std::string prefix = "check: version 0.3.1 is offered but cannot be installed: ";
  std::vector<Case> cases = {
      {"no verification key", [](UpdaterSettings& s) { s.publicKey.clear(); },
       prefix + "this build has no update verification key"},
      {"a broken verification key", [](UpdaterSettings& s) { s.publicKey = "bm90IGEga2V5"; },
       prefix + "the update verification key is not valid"},
      {"no install to replace", [](UpdaterSettings& s) { s.install = {}; },
       prefix + "this installation cannot update itself"},
  };
  // Only an ordinary user is kept out of a folder without write permission.
  if (geteuid() != 0)
    cases.push_back({"a read-only install folder",
                     [this](UpdaterSettings&) { chmod(root.c_str(), 0555); },
                     prefix + "the install folder " + root.string() + " is read-only"});
  // Each row spoils one thing, so it has to begin from the settings as SetUp left them.
  const UpdaterSettings usable = settings;
  for (const Case& c : cases) {
    settings = usable;
    c.change(settings);
    bool quit = false;
    EXPECT_EQ(update(quit), c.error) << c.what;
    // Gives write permission back after each row; without it an ordinary user could not empty the
    // folder in TearDown.
    chmod(root.c_str(), 0755);
    EXPECT_EQ(current(), "caromi-0.3.0") << c.what;
  }
}

TEST(UpdaterCheck, RefusesAPlainHttpEndpoint) {
  PumpedQueue queue;
  // The policy names the https origin of the same host, so the endpoint differs from it in the
  // scheme.
  HttpClient http(queue, ContentPolicy({"https://play.ludeva.com"}), "");
  UpdaterSettings settings;
  settings.endpoint = "http://play.ludeva.com/updates/caromi/linux.json";
  Updater updater(http, queue, settings, nullptr);
  std::optional<CheckOutcome> checked;
  updater.check([&](CheckOutcome c) { checked = std::move(c); });
  queue.waitAndPump(5s);
  // Stops here when no answer came, as the next line dereferences it.
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->error, "the update endpoint must use https");
}

}  // namespace
}  // namespace caromi
