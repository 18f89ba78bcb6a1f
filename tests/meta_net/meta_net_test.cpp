/*
 * Drives MetaNet against a local HTTPS server and records every request it makes of the interface.
 * An action or update check sends a request through HttpClient; the server's handler answers it,
 * and the result comes back through the pumped queue, so nothing is reported until a test pumps
 * with until() or waitAndPump(). Recorder then writes the toasts, copies, opened pages and notices
 * into the fixture's members, which the tests compare. UpdateCheckTest reuses the same SetUp and
 * hooks in its own routes and a real Updater. The network objects point at one another, so the
 * order of building and tearing down matters.
 */
#include "meta/meta_net.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "host/updater.h"
#include "meta/key.h"
#include "tests/meta_net/store_fixture.h"
#include "tests/net/https_server.h"
#include "tests/updater/minisign_fixture.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The network duties over a local game site, with hooks that record what
// the interface was asked to do.
class MetaNetTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Handlers run on the server's side while the test goes on, so the request list is touched
    // only under the mutex.
    server.routes().Post("/api/sync", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // With exceptions turned off, a malformed body becomes a discarded JSON value instead of
      // throwing inside the handler.
      syncs.push_back(nlohmann::json::parse(req.body, nullptr, false));
      res.status = status;
      res.set_content(R"({"gems":250})", "application/json");
    });
    // Virtual hook: derived fixtures add their routes and files here, before the server starts and
    // before make() asks for updates().
    routes();
    ASSERT_TRUE(server.start());
    http = std::make_unique<HttpClient>(queue, ContentPolicy({server.origin()}), server.caFile());
    profile = std::make_unique<MetaStore>("caromi", store);
    make();
  }
  void TearDown() override {
    // MetaNet was given a raw pointer to the HttpClient, so it goes first; the store's folder is
    // removed last.
    net.reset();
    http.reset();
    StoreFixture::TearDown();
  }
  virtual void routes() {}
  virtual UpdateService updates() { return {}; }

  // Needs the started server, http and profile: the Env takes raw pointers and the server's
  // origin, and updates() may use *http. `known` accepts any item id, so no reply is filtered
  // here.
  void make() {
    net = std::make_unique<MetaNet>(MetaNet::Env{.store = &store,
                                                 .http = http.get(),
                                                 .sites = {.gameSite = server.origin(),
                                                           .homeSite = "https://ludeva.com",
                                                           .shareAddress = "https://wa.me/",
                                                           .caBundle = server.caFile()},
                                                 .game = "caromi",
                                                 .title = "caromi",
                                                 .known = [](const std::string&) { return true; },
                                                 .clock = systemClock(),
                                                 .updates = updates()},
                                    screen);
    net->setProfile(profile.get());
  }

  // Pumps until `done` holds.
  void until(const std::function<bool()>& done) {
    // Gives up after 300 pumps, about 30 seconds if each waits its full 100 ms. It reports no
    // failure itself, so the expectations after a call must catch a condition that never held.
    for (int i = 0; i < 300 && !done(); ++i)
      queue.waitAndPump(100ms);
  }
  size_t syncCount() {
    std::lock_guard lock(mutex);
    return syncs.size();
  }

  testing::HttpsServer server;
  PumpedQueue queue;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<MetaStore> profile;
  std::unique_ptr<MetaNet> net;
  std::mutex mutex;
  std::vector<nlohmann::json> syncs;
  int status = 200;
  std::vector<std::string> toasts, copied, opened;
  // What copy() returns: an empty string means the text was copied, anything else is the reason it
  // was not.
  std::string copyError;
  bool openWorks = true;
  // An empty `notice` means none is showing; an empty `field` means there is no key field on
  // screen.
  std::optional<std::string> notice, field;
  bool keyOnScreen = true;
  int syncedCalls = 0, keyTabShown = 0;

  // The interface: records what the network duties asked of it.
  struct Recorder final : NetScreen {
    MetaNetTest& t;
    explicit Recorder(MetaNetTest& test) : t(test) {}
    void toast(const std::string& text) override { t.toasts.push_back(text); }
    std::string copy(const std::string& text) override {
      t.copied.push_back(text);
      return t.copyError;
    }
    bool open(const std::string& url) override {
      t.opened.push_back(url);
      return t.openWorks;
    }
    void notice(const std::string& text) override { t.notice = text; }
    // Clears the text, so a notice shown and taken away again reads the same as one never shown.
    void hideNotice() override { t.notice.reset(); }
    void synced() override { ++t.syncedCalls; }
    void showKeyTab() override { ++t.keyTabShown; }
    std::optional<std::string> keyField() override { return t.field; }
    bool selectKey() override { return t.keyOnScreen; }
  };
  Recorder screen{*this};
};

TEST_F(MetaNetTest, UsingAKeyHasFourOutcomes) {
  const std::string other = "lk_zzzzzyyyyyxxxxxwwwww";
  // No field on screen: nothing at all.
  net->act(net_action::UseKey{});
  EXPECT_TRUE(toasts.empty());

  // Text that is not shaped like a key is turned down on the spot; the zero sync count below
  // covers this case too.
  field = "LUD-1234";
  net->act(net_action::UseKey{});
  EXPECT_EQ(toasts.back(), MetaNet::NOT_A_KEY);

  switchKeyOn(store);
  // The field holds the device's own key in its displayed form, which must be recognised as the
  // same key without asking the site.
  field = keyDisplay(store);
  net->act(net_action::UseKey{});
  EXPECT_EQ(toasts.back(), MetaNet::SAME_KEY);
  EXPECT_EQ(syncCount(), 0u);

  struct Case {
    int status;
    const char* said;
  };
  // Success has to come last: it makes `other` the device's key, after which entering it again
  // would give SAME_KEY instead of a request.
  for (const Case& c : {Case{404, MetaNet::NOT_FOUND}, Case{503, MetaNet::NO_CONNECTION},
                        Case{200, MetaNet::WELCOME}}) {
    toasts.clear();
    status = c.status;
    field = displayKey(other);
    net->act(net_action::UseKey{});
    // Each attempt gives two toasts: CHECKING when the request goes out and the outcome once the
    // answer is pumped.
    until([&] { return toasts.size() == 2; });
    EXPECT_EQ(toasts, (std::vector<std::string>{MetaNet::CHECKING, c.said})) << c.status;
  }
  EXPECT_EQ(playerKey(store), other);
  EXPECT_EQ(profile->record().gems, 250);
  // Three attempts reached the site but only the 200 counts here: the 404 and 503 neither report a
  // sync nor show the key tab.
  EXPECT_EQ(syncedCalls, 1);
  EXPECT_EQ(keyTabShown, 1);
}

TEST_F(MetaNetTest, GettingAKeySyncsAndShowsTheKeyTab) {
  net->act(net_action::MakeKey{});
  EXPECT_TRUE(keyOn(store));
  // Checked before any pumping: the key is on and its tab shown without waiting for the site. The
  // second showing, awaited next, comes with the answer.
  EXPECT_EQ(keyTabShown, 1);
  until([&] { return keyTabShown == 2; });
  EXPECT_EQ(syncCount(), 1u);
  EXPECT_EQ(profile->record().gems, 250);
  // Hidden with nothing changed since: no sync; with a change: one that may
  // outlive the program.
  net->hidden(profile.get());
  // The gain leaves 5 gems pending, which makes the profile differ from what was last synced.
  profile->give(Reward::ofGems(5));
  net->hidden(profile.get());
  // The handler records a request before it answers, so once the sync has ended the count is
  // final.
  until([&] { return !net->profileSync().syncing(); });
  EXPECT_EQ(syncCount(), 2u);
}

TEST_F(MetaNetTest, CopyingTheKeyFallsBackToSelectingIt) {
  net->act(net_action::CopyKey{});
  EXPECT_EQ(copied, std::vector<std::string>{keyDisplay(store)});
  EXPECT_EQ(toasts.back(), MetaNet::KEY_COPIED);
  // A refused copy leads to selectKey(); as the key is on screen, the toast tells the player it is
  // selected.
  copyError = "no clipboard";
  net->act(net_action::CopyKey{});
  EXPECT_EQ(toasts.back(), MetaNet::KEY_SELECTED);
  // With no key to select either, there is nothing true to say, so no toast appears.
  keyOnScreen = false;
  toasts.clear();
  net->act(net_action::CopyKey{});
  EXPECT_TRUE(toasts.empty());
}

TEST_F(MetaNetTest, SharingAndOpeningGames) {
  copyError = "refused";  // the toast comes all the same
  net->act(net_action::Share{"You lose in caromi. Can you beat me?"});
  const std::string message =
      "You lose in caromi. Can you beat me? " + server.origin() + "/caromi/";
  EXPECT_EQ(copied, std::vector<std::string>{message});
  ASSERT_EQ(opened.size(), 1u);
  // The message goes into a query parameter, so its spaces, question mark and slashes must be
  // encoded.
  EXPECT_EQ(opened[0], "https://wa.me/?text=" + encodeUriComponent(message));
  EXPECT_EQ(toasts, std::vector<std::string>{MetaNet::LINK_COPIED});

  copyError.clear();
  net->act(net_action::OpenGame{"kiro"});
  // Other games are opened under homeSite, whereas the shared link above uses gameSite.
  EXPECT_EQ(opened.back(), "https://ludeva.com/games/kiro/");
  // The browser cannot be opened: the address is copied instead.
  openWorks = false;
  net->act(net_action::OpenGame{"bubo"});
  EXPECT_EQ(copied.back(), "https://ludeva.com/games/bubo/");
  EXPECT_EQ(toasts.back(), MetaNet::ADDRESS_COPIED);
}

// Each network action is written as its name and argument, as the places
// file and the accessibility tree show them, and reads back the same; other
// names (the panels' own among them) are none of these.
TEST(NetActions, EachIsWrittenAsItsNameAndArgumentAndReadsBack) {
  namespace na = net_action;
  const struct {
    NetAction action;
    const char* name;
    const char* arg;
  } cases[] = {
      {na::MakeKey{}, "makekey", ""},
      {na::CopyKey{}, "copykey", ""},
      {na::UseKey{}, "usekey", ""},
      {na::Share{"Can you beat me?"}, "share", "Can you beat me?"},
      {na::OpenGame{"kiro"}, "game", "kiro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelActionText text = netActionText(c.action);
    EXPECT_EQ(text.name, c.name);
    EXPECT_EQ(text.arg, c.arg);
    const auto back = parseNetAction(text.name, text.arg);
    ASSERT_TRUE(back);
    // The index shows only that the same kind of action came back; writing it out again checks its
    // argument.
    EXPECT_EQ(back->index(), c.action.index());
    EXPECT_EQ(netActionText(*back).arg, c.arg);
  }
  // Names are case-sensitive: "game" is read above, "Game" is not.
  for (const char* other : {"nothing", "buy", "close", "Game", ""})
    EXPECT_FALSE(parseNetAction(other, "")) << other;
}

// The update check through the host's real updater: an installed tree
// <root>/caromi-0.3.0 with <root>/current, a manifest and a signed package.
class UpdateCheckTest : public MetaNetTest {
 protected:
  void routes() override {
    // The skip returns from this hook only. SetUp carries on, and GoogleTest then leaves out the
    // test body.
    if (!testing::haveMinisign()) GTEST_SKIP() << "the minisign tool is missing";
    ASSERT_TRUE(keys.ok());
    root = dir / "opt";
    fs::create_directories(root / "caromi-0.3.0" / "bin");
    // The link target is relative, and read_symlink returns it as written, so the tests compare
    // with the bare folder name.
    fs::create_directory_symlink("caromi-0.3.0", root / "current");
    fs::create_directories(dir / "tree" / "bin");
    testing::writeFile(dir / "tree" / "bin" / "caromi", "#!/bin/sh\nexit 0\n");
    chmod((dir / "tree" / "bin" / "caromi").c_str(), 0755);
    // Packing "." from inside the tree puts bin/caromi at the top of the archive, with no
    // enclosing "tree" folder.
    const std::string cmd =
        "tar -czf '" + (dir / "p.tar.gz").string() + "' -C '" + (dir / "tree").string() + "' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    package = testing::readFile(dir / "p.tar.gz");
    // Built anew for each request, so a test can change `offered` after SetUp. The signature
    // covers `package`, while the download route hands out `served`; a test can make the two
    // differ.
    server.routes().Get("/updates/caromi/linux.json", [this](const auto&, httplib::Response& res) {
      res.set_content(R"({"version":")" + offered + R"(","url":")" + server.origin() +
                          R"(/p.tar.gz","signature":")" + testing::toBase64(keys.sign(package)) +
                          R"("})",
                      "application/json");
    });
    server.routes().Get("/p.tar.gz", [this](const auto&, httplib::Response& res) {
      res.set_content(served, "application/gzip");
    });
  }
  // Called from make(), when http exists and routes() has filled in root. Quitting only sets a
  // flag, so the test process lives on.
  UpdateService updates() override {
    UpdaterSettings settings;
    settings.endpoint = server.origin() + "/updates/caromi/linux.json";
    settings.publicKey = keys.publicKey();
    settings.target = "linux-x86_64";
    settings.install.root = root;
    updater = std::make_unique<Updater>(*http, queue, settings, [this] { quit = true; });
    return {.check = [this](UpdateService::Checked done) { updater->checkVersion(done); },
            .install = [this](auto done) { updater->installOffered(done); }};
  }
  void TearDown() override {
    // The updater was given *http, which the base TearDown destroys, so it must go first.
    updater.reset();
    MetaNetTest::TearDown();
  }

  testing::Minisign keys;
  fs::path root;
  std::string package, served, offered = "0.3.1";
  std::unique_ptr<Updater> updater;
  bool quit = false;
};

TEST_F(UpdateCheckTest, TheRunningVersionIsCurrent) {
  offered = "0.3.0";
  net->checkForUpdate();
  until([&] { return !net->updateStatus().empty(); });
  EXPECT_EQ(net->updateStatus(), "current");
  EXPECT_FALSE(notice);
}

TEST_F(UpdateCheckTest, ANewerVersionInstallsBehindTheNotice) {
  served = package;
  net->checkForUpdate();
  // The updater asks to quit at the end of an install, so by then the `current` link has moved.
  until([&] { return quit; });
  EXPECT_EQ(net->updateStatus(), "installing");
  EXPECT_EQ(notice, "Updating caromi to version 0.3.1…");
  EXPECT_NE(fs::read_symlink(root / "current"), "caromi-0.3.0");
}

TEST_F(UpdateCheckTest, ARefusedPackageLeavesTheRunningVersionPlaying) {
  served = package;
  // Flips a single bit in the middle of the served copy; `package`, which the signature is made
  // from, stays whole.
  served[served.size() / 2] ^= 0x10;
  net->checkForUpdate();
  until([&] { return net->updateStatus().starts_with("error"); });
  EXPECT_EQ(net->updateStatus(), "error: the signature does not match the package");
  EXPECT_FALSE(notice);
  EXPECT_FALSE(quit);
  EXPECT_EQ(fs::read_symlink(root / "current"), "caromi-0.3.0");
}

TEST_F(UpdateCheckTest, NoCheckWithTheDeveloperFlag) {
  store.set("ludeva.debug", "1");
  net->checkForUpdate();
  // There is no event to wait for when nothing should happen, so this allows 300 ms for a stray
  // answer to arrive.
  queue.waitAndPump(300ms);
  EXPECT_EQ(net->updateStatus(), "");
}

}  // namespace
}  // namespace caromi
