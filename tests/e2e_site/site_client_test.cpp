// The game's own network code against the real game site: caromi-site
// started on HTTPS with a test CA and a fresh SQLite database, and each
// "device" a data folder of its own with the shared layer's network part
// (MetaNet: the key tab's actions, profile sync and the daily hello) over the
// real HTTP client. Nothing of the client or the site is stood in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meta/catalogue.h"
#include "meta/hello.h"
#include "meta/key.h"
#include "meta/meta_net.h"
#include "meta/profile.h"
#include "meta/sync.h"
#include "platform/http.h"
#include "platform/store.h"
#include "platform/task_sink.h"
#include "site/store.h"
#include "tests/site/test_site.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<Slot> SLOTS = {{"table", "Tables", "table"}, {"cue", "Cues", "cue"}};
const std::string SEASON = "winter-2026";

TimePoint utcNoon(int day) {
  // 2026-12-<day> 12:00 UTC.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = 12;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// One device: a data folder, its profile and the shared layer's network part.
class Device {
 public:
  Device(const testing::TestSite& site, PumpedQueue& queue, TimePoint now = utcNoon(16))
      : queue_(queue) {
    char tmpl[] = "/tmp/caromi-e2e-device-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    store = std::make_unique<Store>(Store::open(dir_));
    profile = std::make_unique<MetaStore>("caromi", *store);
    SiteSettings sites;
    sites.gameSite = site.origin();
    sites.caBundle = site.caFile();
    http = std::make_unique<HttpClient>(queue, sites);
    clock = now;
    MetaNet::Env env{.store = store.get(),
                     .http = http.get(),
                     .sites = sites,
                     .game = "caromi",
                     .title = "caromi",
                     .known = [](const std::string& id) { return known(id); },
                     .clock = [this] { return clock; },
                     .updates = {}};
    net = std::make_unique<MetaNet>(std::move(env), screen);
    net->setProfile(profile.get());
  }
  ~Device() {
    net.reset();
    http.reset();
    profile.reset();
    store.reset();
    fs::remove_all(dir_);
  }

  static bool known(const std::string& id) {
    static const std::vector<Item> items = buildCatalogue(SLOTS, BUILTIN_SEASONS);
    for (const Item& it : items)
      if (it.id == id) return true;
    return false;
  }

  // A sync as the program runs one; its result once the reply is merged.
  std::optional<SyncResult> sync(std::optional<std::string> join = std::nullopt) {
    std::optional<SyncResult> result;
    net->sync(profile.get(), {.keepalive = false, .join = std::move(join)},
              [&](SyncResult r) { result = r; });
    pumpUntil([&] { return result.has_value(); });
    return result;
  }

  // Presses "Use my key" with `text` in the key field; the last toast.
  std::string useKey(const std::string& text) {
    typed = text;
    const std::size_t before = toasts.size();
    net->act(net_action::UseKey{});
    pumpUntil([&] {
      return toasts.size() >= before + 2 ||
             (toasts.size() > before && toasts.back() != MetaNet::CHECKING);
    });
    return toasts.empty() ? "" : toasts.back();
  }

  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
      queue_.waitAndPump(50ms);
  }

  const ProfileRecord& record() const { return profile->record(); }
  std::string key() { return playerKey(*store); }

  std::unique_ptr<Store> store;
  std::unique_ptr<MetaStore> profile;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<MetaNet> net;
  TimePoint clock;
  std::vector<std::string> toasts;
  std::optional<std::string> typed;
  int synced = 0;

  // The interface: toasts, syncs and the key field.
  struct Screen final : NetScreen {
    Device& d;
    explicit Screen(Device& device) : d(device) {}
    void toast(const std::string& text) override { d.toasts.push_back(text); }
    void synced() override { ++d.synced; }
    std::optional<std::string> keyField() override { return d.typed; }
  };
  Screen screen{*this};

 private:
  PumpedQueue& queue_;
  fs::path dir_;
};

class SiteClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hello is not sent while automation drives the program.
    ::unsetenv("CAROMI_AUTOMATION");
    ASSERT_TRUE(server.ok()) << server.output();
  }

  // The site's own record of a key, read from its database.
  std::optional<site::Profile> siteProfile(const std::string& key) {
    auto store = site::openStore(server.dbUrl(), 1);
    return store->profile(site::keyHash(key));
  }

  testing::TestSite server;
  PumpedQueue queue;
};

// The first sync sends the whole balance; a second device that joins the key
// receives the gems, looks, season progress and daily record, and its own
// gems are added to the key.
TEST_F(SiteClient, ASecondDeviceJoiningTheKeyReceivesEverything) {
  const std::vector<Item> items = buildCatalogue(SLOTS, BUILTIN_SEASONS);
  const std::string look = items.front().id;
  Device a(server, queue);
  a.profile->give(Reward::ofGems(120));
  a.profile->give(Reward::ofItem(look));
  a.profile->give(Reward::ofItem("another-game-look"));
  a.profile->addPoints(SEASON, 45);
  a.profile->season(SEASON).free = {0, 1};
  a.profile->record().daily = {.last = "2026-12-16", .step = 3, .total = 3};
  a.profile->save();
  // "Get my ludeva key": the key goes on and the first sync runs.
  a.net->act(net_action::MakeKey{});
  a.pumpUntil([&] { return a.record().synced; });
  ASSERT_TRUE(a.record().synced) << server.output();
  EXPECT_TRUE(keyOn(*a.store));
  EXPECT_EQ(a.record().pend, 0);
  EXPECT_EQ(a.record().seq, 1);
  EXPECT_EQ(a.record().gems, 120);
  auto held = siteProfile(a.key());
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->gems, 120);

  Device b(server, queue);
  b.profile->give(Reward::ofGems(10));
  EXPECT_EQ(b.useKey(displayKey(a.key())), MetaNet::WELCOME);
  EXPECT_EQ(b.key(), a.key());
  EXPECT_TRUE(keyOn(*b.store));
  EXPECT_EQ(b.record().gems, 130);
  EXPECT_EQ(b.record().pend, 0);
  EXPECT_TRUE(b.profile->owns(look));
  EXPECT_FALSE(b.profile->owns("another-game-look")) << "another game's item is not added";
  ASSERT_EQ(b.record().seasons.count(SEASON), 1u);
  EXPECT_EQ(b.record().seasons.at(SEASON).pts, 45);
  EXPECT_EQ(b.record().seasons.at(SEASON).free, (std::vector<int>{0, 1}));
  EXPECT_EQ(b.record().daily.last, "2026-12-16");
  EXPECT_EQ(b.record().daily.step, 3);
  EXPECT_GE(b.synced, 1) << "the looks are put on again after the merge";

  // The first device sees the second one's gems at its next sync.
  ASSERT_EQ(a.sync(), SyncResult::ok);
  EXPECT_EQ(a.record().gems, 130);
}

// A request whose reply was lost is sent again with the same sequence number:
// the site answers it without adding the gems a second time.
TEST_F(SiteClient, ARetriedSyncDoesNotDoubleTheGems) {
  Device a(server, queue);
  a.profile->give(Reward::ofGems(50));
  switchKeyOn(*a.store);
  const SyncRequest request = syncRequestFor(a.record(), "caromi", std::nullopt);
  std::vector<long long> replies;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto sent = postSync(*a.http, *a.store, server.origin(), request, false,
                               [&](SyncResult r, std::optional<SyncReply> reply) {
                                 EXPECT_EQ(r, SyncResult::ok);
                                 replies.push_back(reply ? reply->gems : -1);
                               });
    ASSERT_TRUE(sent.has_value());
    a.pumpUntil([&] { return int(replies.size()) > attempt; });
  }
  EXPECT_EQ(replies, (std::vector<long long>{50, 50}));
  // The program's own sync carries that same request (its reply never
  // arrived): still 50, and the record is settled.
  ASSERT_EQ(a.sync(), SyncResult::ok);
  EXPECT_EQ(a.record().gems, 50);
  EXPECT_EQ(a.record().pend, 0);
  ASSERT_EQ(a.sync(), SyncResult::ok);
  EXPECT_EQ(a.record().gems, 50);
  EXPECT_EQ(siteProfile(a.key())->gems, 50);
}

// The site takes in a request whatever a key can hold: a key with more
// seasons than one request used to carry syncs on, from every device.
TEST_F(SiteClient, AKeyHoldingManySeasonsSyncsOn) {
  constexpr int SEASONS = 210;
  Device a(server, queue);
  switchKeyOn(*a.store);
  for (int i = 0; i < SEASONS; ++i)
    a.profile->addPoints("s" + std::to_string(i) + "-2026", i);
  ASSERT_EQ(a.sync(), SyncResult::ok) << server.output();
  ASSERT_EQ(a.sync(), SyncResult::ok) << server.output();
  Device b(server, queue);
  EXPECT_EQ(b.useKey(displayKey(a.key())), MetaNet::WELCOME);
  EXPECT_EQ(b.record().seasons.size(), static_cast<std::size_t>(SEASONS));
  EXPECT_EQ(b.sync(), SyncResult::ok);
  EXPECT_EQ(siteProfile(a.key())->seasons.size(), static_cast<std::size_t>(SEASONS));
}

TEST_F(SiteClient, AnUnknownKeyIsNotFoundAndChangesNothing) {
  Device c(server, queue);
  c.profile->give(Reward::ofGems(25));
  const std::string own = c.key();
  const std::string stranger = *newPlayerKey();
  EXPECT_EQ(c.useKey(displayKey(stranger)), MetaNet::NOT_FOUND);
  EXPECT_EQ(c.key(), own);
  EXPECT_FALSE(keyOn(*c.store));
  EXPECT_EQ(c.record().gems, 25);
  EXPECT_EQ(c.record().pend, 25);
  EXPECT_FALSE(c.record().synced);
  EXPECT_FALSE(siteProfile(stranger).has_value());
  // The site logs a request after its reply has gone out.
  c.pumpUntil([&] { return server.output().find("POST /api/sync 404") != std::string::npos; });
  EXPECT_NE(server.output().find("POST /api/sync 404"), std::string::npos) << server.output();
}

// One hello per UTC day, counted by the site; the first start on a device
// says so.
TEST_F(SiteClient, OneHelloPerUtcDay) {
  Device d(server, queue);
  auto hellosLogged = [&] {
    const std::string log = server.output();
    int n = 0;
    for (auto at = log.find("POST /api/hello 204"); at != std::string::npos;
         at = log.find("POST /api/hello 204", at + 1))
      ++n;
    return n;
  };
  const auto first = d.net->sendHello();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, R"({"g":"caromi","p":"linux","n":1})");
  EXPECT_FALSE(d.net->sendHello().has_value()) << "the same UTC day";
  d.clock = utcNoon(17);
  const auto next = d.net->sendHello();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, R"({"g":"caromi","p":"linux","n":0})");
  d.pumpUntil([&] { return hellosLogged() >= 2; });
  EXPECT_EQ(hellosLogged(), 2) << server.output();

  std::int64_t firstStarts = 0, laterStarts = 0;
  for (const site::HelloCount& c : site::openStore(server.dbUrl(), 1)->helloCounts()) {
    EXPECT_EQ(c.game, "caromi");
    EXPECT_EQ(c.platform, "linux");
    (c.n == 1 ? firstStarts : laterStarts) += c.count;
  }
  EXPECT_EQ(firstStarts, 1);
  EXPECT_EQ(laterStarts, 1);
}

}  // namespace
}  // namespace caromi
