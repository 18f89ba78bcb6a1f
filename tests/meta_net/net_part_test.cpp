// The network duties joined to the shared layer's controller: actions, the
// sync after start-up, the hidden window, the update check and the results.
#include "meta/net_part.h"

#include <gtest/gtest.h>

#include <mutex>

#include "meta/key.h"
#include "meta/meta.h"
#include "meta/notice.h"
#include "tests/meta_net/store_fixture.h"
#include "tests/net/https_server.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

// Joins a real Meta and NetPart to a local site. Timers follow `clock`, which only advance()
// moves, while requests travel in real time; a test therefore sees timers and answers take effect
// only while it advances.
class NetPartTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    server.routes().Post("/api/sync", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on the server's side while the test reads it, hence the atomic. The reply is the
      // same whatever the request holds.
      ++syncs;
      res.set_content(R"({"gems":70})", "application/json");
    });
    ASSERT_TRUE(server.start());
    stack.resize(1100, 800, 1);
  }
  void TearDown() override {
    // Taken down in reverse order of building: the part was built on *meta, and Meta holds a raw
    // pointer to http.
    part.reset();
    meta.reset();
    http.reset();
    StoreFixture::TearDown();
  }

  // The controller and the part, started on a clock the test moves.
  void start(UpdateService updates = {}) {
    http = std::make_unique<HttpClient>(loop, ContentPolicy({server.origin()}), server.caFile());
    meta = std::make_unique<Meta>(MetaEnv{.loop = &loop,
                                          .http = http.get(),
                                          .site = server.origin(),
                                          .now = systemClock(),
                                          .overlay = nullptr});
    // The part is built before attach() and init(), so it is already joined when the controller
    // starts up.
    part = std::make_unique<NetPart>(*meta, NetPartEnv{.sites = {.gameSite = server.origin(),
                                                                 .homeSite = "https://ludeva.com",
                                                                 .shareAddress = "https://wa.me/",
                                                                 .caBundle = server.caFile()},
                                                       .updates = std::move(updates),
                                                       .open =
                                                           [this](const std::string& url) {
                                                             opened.push_back(url);
                                                             // Reports that no page could be opened, which sends
                                                             // each opening down the path that copies the
                                                             // address.
                                                             return false;
                                                           },
                                                       .copy =
                                                           [this](const std::string& text) {
                                                             copied.push_back(text);
                                                             return std::string();
                                                           }});
    meta->attach(store, stack);
    MetaHost host;
    host.game = "caromi";
    host.title = "caromi";
    host.slots = GAME_SLOTS;
    meta->init(host);
  }

  // Moves the clock by `ms`, running timers and posted answers meanwhile.
  void advance(double ms) {
    const double until = clock + ms;
    while (clock < until) {
      // Timers are seen in steps of 50 ms, so advance(1000) makes 20 steps. Each runs the due
      // timers, sleeps 5 real milliseconds so the server can answer, then runs what was posted;
      // without the sleep the clock would outrun the requests.
      clock += 50;
      loop.runTimers();
      std::this_thread::sleep_for(5ms);
      loop.runPosted();
    }
  }

  double clock = 0;
  // Reads the `clock` member through the fixture, so time stands still between calls to advance().
  platform::Loop loop{[this] { return clock; }};
  testing::HttpsServer server;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<NetPart> part;
  std::atomic<int> syncs{0};
  std::vector<std::string> opened, copied;
};

TEST_F(NetPartTest, SyncsAfterStartUpOnlyWithTheKeyOn) {
  start();
  advance(3000);
  EXPECT_EQ(syncs, 0);
  // The old part and controller must go before start() is called again, because start() replaces
  // the HttpClient that Meta points to.
  part.reset();
  meta.reset();
  switchKeyOn(store);
  start();
  advance(1000);
  EXPECT_EQ(syncs, 0);
  // Brackets the delay: no sync at 1000 ms after the start, one by 2500 ms with its answer merged.
  advance(1500);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(meta->profile()->record().gems, 70);
  // Hidden with nothing new: no sync; after a gain: one.
  part->visibility(true);
  // Five unsent gems give the second visibility(true) something to carry, bringing the total to
  // two.
  meta->profile()->give(Reward::ofGems(5));
  part->visibility(true);
  advance(1500);
  EXPECT_EQ(syncs, 2);
}

TEST_F(NetPartTest, ActionsOfTheKeyTabTheChallengeAndOtherGames) {
  start();
  for (const char* action : {"makekey", "copykey", "usekey", "share", "game"})
    EXPECT_TRUE(meta->hasAction(action)) << action;
  meta->act("share", "You lose in caromi. Can you beat me?");
  EXPECT_EQ(copied.back(), "You lose in caromi. Can you beat me? " + server.origin() + "/caromi/");
  EXPECT_EQ(meta->toastLog().back(), MetaNet::LINK_COPIED);
  // The opener fails here: the page's address is copied instead.
  meta->act("game", "kiro");
  EXPECT_EQ(opened.back(), "https://ludeva.com/games/kiro/");
  EXPECT_EQ(copied.back(), "https://ludeva.com/games/kiro/");
  EXPECT_EQ(meta->toastLog().back(), MetaNet::ADDRESS_COPIED);

  // The shop opens on its key tab at once, before the site has answered.
  meta->act("makekey");
  EXPECT_TRUE(keyOn(store));
  EXPECT_EQ(meta->panel(), "shop");
  EXPECT_EQ(meta->shopTab(), "key");
  // Stays within the 1000 ms in which the start-up sync is not yet due, so the one request counted
  // comes from "makekey".
  advance(1000);
  EXPECT_EQ(syncs, 1);
  meta->act("copykey");
  EXPECT_EQ(copied.back(), keyDisplay(store));
  EXPECT_EQ(meta->toastLog().back(), MetaNet::KEY_COPIED);
}

TEST_F(NetPartTest, TheUpdateCheckRunsOnceAfterStartUp) {
  int checks = 0;
  start({.check =
             [&](UpdateService::Checked done) {
               ++checks;
               // Answers inside the call itself: a newer version and no error text, which leads
               // straight on to the install below.
               done("0.3.1", "");
             },
         .install = [](std::function<void(std::string)> done) { done("could not download"); }});
  // The check is due later than 2000 ms and no later than 3000 ms after the start.
  advance(2000);
  EXPECT_EQ(checks, 0);
  advance(1000);
  EXPECT_EQ(checks, 1);
  // The text passed on by the failed install becomes the status, with "error: " put before it.
  EXPECT_EQ(part->net()->updateStatus(), "error: could not download");
  // The failed install took its notice away again.
  ASSERT_NE(stack.layer(NOTICE_LAYER), nullptr);
  // The notice's layer stays on the stack and is only hidden, so it is looked up first and then
  // asked for its state.
  EXPECT_TRUE(stack.layer(NOTICE_LAYER)->hidden());
}

}  // namespace
}  // namespace caromi
