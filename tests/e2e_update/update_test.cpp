// The update path end to end, with nothing stood in: scripts/keygen makes the
// signing key pair, scripts/release packages the real program as version
// 0.3.1, signs it and writes the manifest into the releases folder of a real
// caromi-site on HTTPS (test CA), and the updater of this 0.3.0 build checks,
// downloads, verifies, installs and starts it under an Xvfb server of the
// test's own. A tampered package and an older package relabelled as newer
// are refused, and the installed version stays as it was. A Windows package
// made elsewhere and published by the script is served beside the Linux one
// and verifies under its own platform entry.
//
// The program is built once: the release packages the binary already built
// (scripts/release --program) rather than building a second time.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/updater.h"
#include "platform/store.h"
#include "tests/site/test_site.h"
#include "x_session.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path SOURCE = CAROMI_SOURCE_DIR;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// Runs a shell command; its standard output, or none when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
    out.append(buf, n);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// The processes whose program lies under `root`.
std::vector<pid_t> programsUnder(const fs::path& root) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.string().rfind(root.string() + "/", 0) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  // One key pair and one X server for the whole suite.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/caromi-e2e-update-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    shared_ = tmpl;
    const auto printed = run(quoted(SOURCE / "scripts/keygen") + " " + quoted(shared_ / "keys"));
    ASSERT_TRUE(printed) << "scripts/keygen failed";
    const std::string setting = "-DCAROMI_UPDATE_KEY=";
    const auto at = printed->find(setting);
    ASSERT_NE(at, std::string::npos) << *printed;
    publicKey_ = printed->substr(at + setting.size());
    publicKey_.erase(publicKey_.find_last_not_of(" \n") + 1);
    xvfb_ = new testsupport::Xvfb;
    const std::string error = xvfb_->start();
    ASSERT_TRUE(error.empty()) << error;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
    fs::remove_all(shared_);
  }

  // An install of this build: <root>/caromi-0.3.0/bin/caromi, <root>/current
  // pointing at it; a data folder for the started version; a site serving
  // the releases folder.
  void SetUp() override {
    char tmpl[] = "/tmp/caromi-e2e-install-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    root_ = dir_ / "opt";
    fs::create_directories(root_ / "caromi-0.3.0" / "bin");
    fs::copy_file(CAROMI_BINARY, root_ / "caromi-0.3.0" / "bin" / "caromi");
    fs::create_directory_symlink("caromi-0.3.0", root_ / "current");
    releases_ = dir_ / "releases";
    fs::create_directories(releases_);
    // The started version runs on the test's X server with a store of its
    // own; the developer flag keeps it from checking for updates itself.
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    Store::open(data).set("e2e.debug", "1");
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("CAROMI_DATA_DIR", data.c_str(), 1);
    ::setenv("CAROMI_AUTOMATION", "1", 1);
    testing::TestSiteOptions options;
    options.releases = releases_;
    site_ = std::make_unique<testing::TestSite>(std::move(options));
    ASSERT_TRUE(site_->ok()) << site_->output();
  }

  void TearDown() override {
    for (pid_t pid : programsUnder(root_)) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    site_.reset();
    fs::remove_all(dir_);
  }

  // scripts/release VERSION into the releases folder: of the built program,
  // or as `how` says (further options).
  bool release(const std::string& version, const std::string& how = "") {
    const std::string what = how.empty() ? "--program " + quoted(CAROMI_BINARY) : how;
    const std::string command =
        "CAROMI_SIGN_KEY_FILE=" + quoted(shared_ / "keys" / "caromi-update.key") + " " +
        quoted(SOURCE / "scripts/release") + " " + version + " --releases " + quoted(releases_) +
        " --site " + site_->origin() + " " + what + " 2>&1";
    const auto out = run(command);
    if (!out) ADD_FAILURE() << "scripts/release " << version << " failed";
    return out.has_value();
  }

  // The updater as the program sets it up, around the installed program.
  UpdaterSettings settings() const {
    SiteSettings sites;
    sites.gameSite = site_->origin();
    sites.caBundle = site_->caFile();
    UpdaterSettings s = defaultUpdaterSettings(sites, (root_ / "current/bin/caromi").string());
    s.publicKey = publicKey_;
    return s;
  }

  // Checks, downloads and installs; the install's error text ("" when it
  // installed), or why it got no further.
  std::string update(bool& quit, std::string* offered = nullptr) {
    SiteSettings sites;
    sites.gameSite = site_->origin();
    sites.caBundle = site_->caFile();
    HttpClient http(queue_, sites);
    Updater updater(http, queue_, settings(), [&] { quit = true; });
    std::optional<CheckOutcome> checked;
    updater.check([&](CheckOutcome c) { checked = std::move(c); });
    for (int i = 0; i < 300 && !checked; ++i)
      queue_.waitAndPump(100ms);
    if (!checked) return "no check answer";
    if (!checked->ok()) return "check: " + checked->error;
    if (!checked->update) return "no update";
    if (offered) *offered = checked->update->version;
    std::optional<std::string> installed;
    updater.downloadAndInstall(*checked->update, [&](std::string e) { installed = std::move(e); });
    for (int i = 0; i < 600 && !installed; ++i)
      queue_.waitAndPump(100ms);
    queue_.pump();
    return installed.value_or("no install answer");
  }

  // A GET on the site with the program's own client; the body, or nothing.
  std::optional<std::string> fetch(const std::string& url) {
    SiteSettings sites;
    sites.gameSite = site_->origin();
    sites.caBundle = site_->caFile();
    HttpClient http(queue_, sites);
    std::optional<HttpResponse> got;
    http.get(url, [&](HttpResponse r) { got = std::move(r); });
    for (int i = 0; i < 300 && !got; ++i)
      queue_.waitAndPump(100ms);
    if (!got || !got->ok()) return std::nullopt;
    return got->body;
  }

  std::string current() const { return fs::read_symlink(root_ / "current").string(); }

  // Whether a window named caromi is on the test's X server.
  bool windowShown() const {
    return !testsupport::runTool({"xdotool", "search", "--name", "^caromi$"}, xvfb_->display())
                .empty();
  }

  static inline fs::path shared_;
  static inline std::string publicKey_;
  static inline testsupport::Xvfb* xvfb_ = nullptr;
  fs::path dir_, root_, releases_;
  std::unique_ptr<testing::TestSite> site_;
  PumpedQueue queue_;
};

TEST_F(UpdateEndToEnd, InstallsTheReleasedVersionAndStartsIt) {
  ASSERT_TRUE(release("0.3.1"));
  // The site serves the manifest the release wrote, pointing at itself.
  const std::string manifest = readFile(releases_ / "linux.json");
  EXPECT_NE(manifest.find(site_->origin() + "/updates/caromi/caromi-0.3.1-linux-x86_64.tar.gz"),
            std::string::npos)
      << manifest;

  bool quit = false;
  std::string offered;
  EXPECT_EQ(update(quit, &offered), "");
  EXPECT_EQ(offered, "0.3.1");
  EXPECT_TRUE(quit) << "the program is told to close for the new version";
  EXPECT_EQ(current().rfind("caromi-0.3.1-", 0), 0u) << current();
  EXPECT_TRUE(fs::exists(root_ / "current" / "bin" / "caromi"));
  // The new version runs: its window is up, and it has confirmed its start
  // (the version it replaced is gone).
  EXPECT_TRUE(testsupport::waitFor([&] { return windowShown(); }, 20s));
  EXPECT_FALSE(programsUnder(root_).empty());
  EXPECT_TRUE(testsupport::waitFor([&] { return !fs::is_symlink(root_ / "previous"); }, 20s));
  EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(root_ / "caromi-0.3.0"); }, 10s));
  // The site's request log holds the manifest and the package.
  const std::string log = site_->output();
  EXPECT_NE(log.find("GET /updates/caromi/linux.json 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /updates/caromi/caromi-0.3.1-linux-x86_64.tar.gz 200"), std::string::npos)
      << log;
}

// What the updater refuses, and that the installed version goes on as it was.
TEST_F(UpdateEndToEnd, RefusesATamperedOrRelabelledPackage) {
  struct Case {
    const char* what;
    std::function<void()> spoil;  // changes the published release
    std::string error;
  };
  const std::string package = "caromi-0.3.1-linux-x86_64.tar.gz";
  const Case cases[] = {
      {"a package changed after signing",
       [&] {
         std::string bytes = readFile(releases_ / package);
         bytes[bytes.size() / 2] ^= 0x20;
         writeFile(releases_ / package, bytes);
       },
       "the signature does not match the package"},
      {"an older release offered as newer",
       [&] {
         // A genuine, signed 0.3.0 release whose manifest is edited to
         // offer it as 0.3.1.
         fs::remove(releases_ / "linux.json");
         ASSERT_TRUE(release("0.3.0"));
         std::string manifest = readFile(releases_ / "linux.json");
         const std::string from = "\"version\": \"0.3.0\"";
         const auto at = manifest.find(from);
         ASSERT_NE(at, std::string::npos) << manifest;
         manifest.replace(at, from.size(), "\"version\": \"0.3.1\"");
         writeFile(releases_ / "linux.json", manifest);
       },
       "the package was signed as \"game=caromi version=0.3.0 platform=linux-x86_64\", not as "
       "\"game=caromi version=0.3.1 platform=linux-x86_64\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(releases_))
      fs::remove(entry.path());
    ASSERT_TRUE(release("0.3.1"));
    c.spoil();
    bool quit = false;
    EXPECT_EQ(update(quit), c.error);
    EXPECT_FALSE(quit);
    EXPECT_EQ(current(), "caromi-0.3.0");
    EXPECT_FALSE(fs::exists(root_ / "previous"));
    EXPECT_EQ(readFile(root_ / "current/bin/caromi"), readFile(CAROMI_BINARY));
    EXPECT_TRUE(programsUnder(root_).empty());
  }
  EXPECT_FALSE(windowShown());
}

TEST_F(UpdateEndToEnd, PublishesAWindowsPackageThatVerifiesUnderItsOwnEntry) {
  ASSERT_TRUE(release("0.3.1"));
  const std::string linuxManifest = readFile(releases_ / "linux.json");
  // The installer is made on Windows; its bytes only have to arrive intact.
  const fs::path installer = dir_ / "caromi-setup.msi";
  writeFile(installer, "MZ" + std::string(4096, '\x5a'));
  ASSERT_TRUE(release("0.3.1", "--platform windows-x86_64 --package " + quoted(installer)));
  EXPECT_EQ(readFile(releases_ / "linux.json"), linuxManifest);

  const auto manifest = fetch(site_->origin() + "/updates/caromi/windows.json");
  ASSERT_TRUE(manifest) << site_->output();
  const CheckOutcome offer = readManifest(*manifest, "0.3.0", "windows-x86_64");
  ASSERT_TRUE(offer.ok()) << offer.error;
  ASSERT_TRUE(offer.update) << *manifest;
  EXPECT_EQ(offer.update->version, "0.3.1");
  EXPECT_EQ(offer.update->url, site_->origin() + "/updates/caromi/caromi-0.3.1-windows-x86_64.msi");
  const auto package = fetch(offer.update->url);
  ASSERT_TRUE(package) << site_->output();
  EXPECT_EQ(*package, readFile(installer));

  // The signature names the platform entry: the package is installable only
  // as the Windows one.
  struct Case {
    const char* target;
    std::string error;
  };
  const Case cases[] = {
      {"windows-x86_64", ""},
      {"linux-x86_64",
       "the package was signed as \"game=caromi version=0.3.1 platform=windows-x86_64\", not as "
       "\"game=caromi version=0.3.1 platform=linux-x86_64\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verifyPackage(*package, *offer.update, "caromi", publicKey_, c.target), c.error)
        << c.target;
}

}  // namespace
}  // namespace caromi
