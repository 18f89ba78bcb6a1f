// Gems are conserved across any sequence of earning, spending, syncing, lost
// replies, retries, joins and key switches: three devices (each a data
// folder with its profile and the game's own ProfileSync over the real HTTP
// client) and three keys, on a real caromi-site with SQLite. Between the
// devices and the site sits a relay that can lose a reply: the site applies
// the request, the device never sees the answer.
//
// After every step: the keys' balances plus every device's unsent gems equal
// all gems earned minus all spent; and a device that has just synced shows
// its key's balance plus its unsent gems.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "meta/key.h"
#include "meta/profile.h"
#include "meta/sync.h"
#include "platform/http.h"
#include "platform/store.h"
#include "platform/task_sink.h"
#include "site/store.h"
#include "tests/net/https_server.h"
#include "tests/site/test_site.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int DEVICES = 3;
constexpr int STEPS = 240;
constexpr unsigned SEEDS[] = {1, 2, 3};

// Passes /api/sync on to the site; told to, it loses the next reply that the
// site gave with 200 (the device gets 502), noting the delta the site applied
// for that device, until a reply to that device comes through.
class Relay {
 public:
  explicit Relay(int sitePort) : site_("127.0.0.1", sitePort) {
    server_.routes().Post("/api/sync", [this](const httplib::Request& req, httplib::Response& res) {
      auto answer = site_.Post("/api/sync", req.body, "application/json");
      if (!answer) {
        res.status = 502;
        return;
      }
      std::lock_guard lock(mutex_);
      const json sent = json::parse(req.body);
      const std::string device = sent["device"].get<std::string>();
      if (std::exchange(loseNext_, false) && answer->status == 200) {
        lost_[device] = sent["delta"].get<long long>();
        res.status = 502;
        return;
      }
      if (answer->status == 200) lost_.erase(device);
      res.status = answer->status;
      res.set_content(answer->body, "application/json");
    });
    ok_ = server_.start();
  }

  bool ok() const { return ok_; }
  std::string origin() const { return server_.origin(); }
  std::string caFile() const { return server_.caFile(); }

  void loseNextReply(bool lose = true) {
    std::lock_guard lock(mutex_);
    loseNext_ = lose;
  }
  // The delta the site applied for a device whose reply was lost, if any.
  std::optional<long long> lostDelta(const std::string& device) {
    std::lock_guard lock(mutex_);
    auto it = lost_.find(device);
    return it == lost_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  testing::HttpsServer server_;
  httplib::Client site_;
  std::mutex mutex_;
  bool loseNext_ = false;
  std::map<std::string, long long> lost_;
  bool ok_ = false;
};

struct Device {
  Device(Relay& relay, PumpedQueue& queue) {
    char tmpl[] = "/tmp/caromi-e2e-gems-XXXXXX";
    dir = ::mkdtemp(tmpl);
    store = std::make_unique<Store>(Store::open(dir));
    profile = std::make_unique<MetaStore>("caromi", *store);
    SiteSettings sites;
    sites.gameSite = relay.origin();
    sites.caBundle = relay.caFile();
    http = std::make_unique<HttpClient>(queue, sites);
    sync = std::make_unique<ProfileSync>(
        ProfileSync::Env{.store = store.get(),
                         .http = http.get(),
                         .gameSite = relay.origin(),
                         .game = "caromi",
                         .known = [](const std::string&) { return true; }});
    switchKeyOn(*store);
    ownKey = playerKey(*store);
    id = deviceId(*store);
  }
  ~Device() {
    sync.reset();
    http.reset();
    profile.reset();
    store.reset();
    fs::remove_all(dir);
  }

  const ProfileRecord& record() const { return profile->record(); }
  // Gems this device holds that no key holds yet.
  long long unsent() const { return record().synced ? record().pend : record().gems; }

  fs::path dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<MetaStore> profile;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<ProfileSync> sync;
  std::string ownKey;
  std::string id;
};

class Conservation : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("CAROMI_AUTOMATION");
    ASSERT_TRUE(site.ok()) << site.output();
    relay = std::make_unique<Relay>(site.port());
    ASSERT_TRUE(relay->ok());
    for (int i = 0; i < DEVICES; ++i)
      devices.push_back(std::make_unique<Device>(*relay, queue));
    for (const auto& d : devices)
      keys.push_back(d->ownKey);
    db = site::openStore(site.dbUrl(), 1);
  }

  long long balance(const std::string& key) {
    auto p = db->profile(site::keyHash(key));
    return p ? p->gems : 0;
  }

  // Gems no key holds yet: each device's unsent gems, less what the site
  // already applied from a request whose reply was lost.
  long long unsent(Device& d) { return d.unsent() - relay->lostDelta(d.id).value_or(0); }

  long long held() {
    long long sum = 0;
    for (const std::string& k : keys)
      sum += balance(k);
    for (const auto& d : devices)
      sum += unsent(*d);
    return sum;
  }

  // The site's balance never goes below 0: two devices that spend the same
  // gems offline get the overdraft forgiven, which no rule of gems can
  // conserve. So the test never lets that happen: a key's "room" is its
  // balance less every debt (negative unsent gems) that may reach it, from
  // the devices whose key it is or whose unsettled sync went to it; spends
  // and joins keep every room at 0 or more.
  std::set<std::string> targets(Device& d) {
    std::set<std::string> t = {playerKey(*d.store)};
    if (d.record().sent) t.insert(d.record().sent->player);
    return t;
  }
  long long room(const std::string& key) {
    long long r = balance(key);
    for (const auto& e : devices)
      if (targets(*e).contains(key)) r += std::min(0LL, unsent(*e));
    return r;
  }
  long long spendable(Device& d) {
    long long most = d.record().gems;
    for (const std::string& k : targets(d))
      most = std::min(most, room(k));
    return most;
  }
  bool mayJoin(Device& d, const std::string& key) {
    return unsent(d) >= 0 || targets(d).contains(key) || room(key) + unsent(d) >= 0;
  }

  SyncResult runSync(Device& d, std::optional<std::string> join) {
    std::optional<SyncResult> result;
    d.sync->sync(d.profile.get(), {.keepalive = false, .join = std::move(join)},
                 [&](SyncResult r) { result = r; });
    for (int i = 0; i < 400 && !result; ++i)
      queue.waitAndPump(50ms);
    EXPECT_TRUE(result.has_value());
    return result.value_or(SyncResult::offline);
  }

  static testing::TestSiteOptions plainHttp() {
    testing::TestSiteOptions o;
    o.https = false;
    return o;
  }

  testing::TestSite site{plainHttp()};
  std::unique_ptr<Relay> relay;
  PumpedQueue queue;
  std::vector<std::unique_ptr<Device>> devices;
  std::vector<std::string> keys;
  std::unique_ptr<site::Store> db;
};

class GemConservation : public Conservation, public ::testing::WithParamInterface<unsigned> {};

TEST_P(GemConservation, AcrossEveryKindOfStep) {
  std::mt19937 rng(GetParam());
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  long long earned = 0, spent = 0;
  // How often each kind of step did something: the sequence must hold them
  // all for the test to mean anything.
  std::map<std::string, int> done;
  for (int step = 0; step < STEPS; ++step) {
    Device& d = *devices[static_cast<std::size_t>(pick(DEVICES))];
    const std::string key = playerKey(*d.store);
    std::string what;
    switch (pick(7)) {
      case 0:
      case 1: {
        const long long n = 1 + pick(60);
        d.profile->give(Reward::ofGems(n));
        earned += n;
        what = "earn " + std::to_string(n);
        break;
      }
      case 2: {
        const long long most = spendable(d);
        if (most <= 0) continue;
        const long long n = 1 + pick(static_cast<int>(std::min(most, 80LL)));
        ASSERT_TRUE(d.profile->spend(n));
        spent += n;
        ++done["spend"];
        what = "spend " + std::to_string(n);
        break;
      }
      case 3:
      case 4: {
        // A sync to the device's key, or a join (a switch back included).
        std::optional<std::string> join;
        if (pick(2) == 0) {
          const std::string other = keys[static_cast<std::size_t>(pick(DEVICES))];
          if (other != key && mayJoin(d, other)) join = other;
        }
        what = join ? "join " + join->substr(3, 4) : "sync";
        const bool settling = d.record().sent && d.record().sent->player != join.value_or(key);
        const SyncResult r = runSync(d, join);
        if (r == SyncResult::ok) {
          if (settling) ++done["settled"];
          ++done[join ? (d.record().pend != 0 || d.record().gems != 0 ? "join" : "empty join")
                      : "sync"];
          EXPECT_EQ(d.record().gems, balance(playerKey(*d.store)) + d.record().pend)
              << "step " << step << ": " << what;
        }
        break;
      }
      default: {
        // The same, with the reply lost after the site applied it.
        std::optional<std::string> join;
        const std::string other = keys[static_cast<std::size_t>(pick(DEVICES))];
        if (pick(2) == 0 && other != key && mayJoin(d, other)) join = other;
        what = std::string("lost ") + (join ? "join" : "sync");
        relay->loseNextReply();
        // The first request that the site applies loses its reply: for a
        // device with an unsettled sync to another key, that one.
        const bool settling = d.record().sent && d.record().sent->player != join.value_or(key);
        const SyncResult r = runSync(d, join);
        relay->loseNextReply(false);
        EXPECT_NE(r, SyncResult::ok) << "step " << step;
        if (relay->lostDelta(d.id)) ++done[settling ? "lost settle" : "lost"];
        break;
      }
    }
    ASSERT_EQ(held(), earned - spent) << "step " << step << ": " << what;
  }
  // Every device syncs until all its gems are on a key; then the keys hold
  // exactly what was earned and not spent.
  for (auto& d : devices) {
    ASSERT_EQ(runSync(*d, std::nullopt), SyncResult::ok);
    EXPECT_EQ(d->record().pend, 0);
  }
  for (const char* kind : {"spend", "sync", "join", "lost", "lost settle", "settled"})
    EXPECT_GT(done[kind], 0) << kind;
  long long total = 0;
  for (const std::string& k : keys)
    total += balance(k);
  EXPECT_EQ(total, earned - spent);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GemConservation, ::testing::ValuesIn(SEEDS));

// The sequences of the report that gems went missing or came from nothing.
TEST_F(Conservation, JoiningAnotherKeyAndComingBackKeepsEveryGem) {
  Device& a = *devices[0];
  Device& b = *devices[1];
  auto earn = [](Device& d, long long n) { d.profile->give(Reward::ofGems(n)); };
  auto sync = [&](Device& d, std::optional<std::string> join = std::nullopt) {
    ASSERT_EQ(runSync(d, std::move(join)), SyncResult::ok);
  };
  // A holds 600 on its key, B nothing on its own. A joins B's key, then its
  // own again: everything is where it was, and A shows it.
  earn(a, 600);
  sync(a);
  sync(b);
  sync(a, b.ownKey);
  EXPECT_EQ(a.record().gems, 0);
  sync(a, a.ownKey);
  sync(a);
  EXPECT_EQ(balance(a.ownKey), 600);
  EXPECT_EQ(balance(b.ownKey), 0);
  EXPECT_EQ(a.record().gems, 600);

  // B holds 40 on its key and joins A's: the 40 stay on B's old key, and
  // once A has spent everything on its key, nothing is left there.
  earn(b, 40);
  sync(b);
  sync(b, a.ownKey);
  EXPECT_EQ(b.record().gems, 600);
  sync(a);
  ASSERT_TRUE(a.profile->spend(600));
  sync(a);
  sync(b);
  EXPECT_EQ(b.record().gems, 0);
  EXPECT_EQ(balance(a.ownKey) + balance(b.ownKey), 40);

  // Gems earned between joins go along with each join; none is lost.
  Device& c = *devices[2];
  earn(c, 5);
  sync(c);
  earn(b, 7);
  sync(b, c.ownKey);
  earn(b, 3);
  sync(b, a.ownKey);
  earn(a, 2);
  sync(b, c.ownKey);
  sync(a);
  EXPECT_EQ(balance(a.ownKey) + balance(b.ownKey) + balance(c.ownKey), 40 + 5 + 7 + 3 + 2);
  EXPECT_EQ(balance(c.ownKey), 12);
  EXPECT_EQ(b.record().gems, 12);
}

}  // namespace
}  // namespace caromi
