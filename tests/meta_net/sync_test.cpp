#include "meta/sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "meta/key.h"
#include "tests/meta_net/store_fixture.h"
#include "tests/net/https_server.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

const std::string OTHER_KEY = "lk_zzzzzyyyyyxxxxxwwwww";

// A local game site whose sync service answers what the test sets, and a
// profile with a sync over it.
class SyncTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    server.routes().Post("/api/sync", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      requests.push_back(ordered_json::parse(req.body, nullptr, false));
      contentType = req.get_header_value("Content-Type");
      res.status = status;
      res.set_content(reply, "application/json");
    });
    ASSERT_TRUE(server.start());
    http = std::make_unique<HttpClient>(queue, ContentPolicy({server.origin()}), server.caFile());
    profile = std::make_unique<MetaStore>("caromi", store);
    sync = std::make_unique<ProfileSync>(ProfileSync::Env{
        .store = &store,
        .http = http.get(),
        .gameSite = server.origin(),
        .game = "caromi",
        .known = [](const std::string& id) { return id.rfind("caromi-", 0) == 0; }});
  }
  void TearDown() override {
    sync.reset();
    http.reset();
    StoreFixture::TearDown();
  }

  // Starts a sync; `during` runs while the request is out.
  SyncResult run(ProfileSync::Options options = {}, std::function<void()> during = {}) {
    std::optional<SyncResult> result;
    sync->sync(profile.get(), options, [&](SyncResult r) { result = r; });
    if (during) during();
    for (int i = 0; i < 200 && !result; ++i)
      queue.waitAndPump(100ms);
    return result.value_or(SyncResult::offline);
  }

  ordered_json lastRequest() {
    std::lock_guard lock(mutex);
    return requests.empty() ? ordered_json() : requests.back();
  }
  size_t requestCount() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
  ProfileRecord& record() { return profile->record(); }

  testing::HttpsServer server;
  PumpedQueue queue;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<MetaStore> profile;
  std::unique_ptr<ProfileSync> sync;
  std::mutex mutex;
  std::vector<ordered_json> requests;
  std::string contentType;
  int status = 200;
  std::string reply = R"({"gems":0})";
};

TEST_F(SyncTest, FirstSyncSendsTheWholeBalanceLaterOnlyWhatChanged) {
  switchKeyOn(store);
  profile->give(Reward::ofGems(30));
  reply = R"({"gems":130,"inv":[],"seasons":{},"daily":{"last":"","step":0,"total":0}})";
  ASSERT_EQ(run(), SyncResult::ok);
  const ordered_json sent = lastRequest();
  std::vector<std::string> members;
  for (auto it = sent.begin(); it != sent.end(); ++it)
    members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"game", "delta", "seq", "inv", "seasons", "daily",
                                               "join", "player", "device"}));
  EXPECT_EQ(contentType, "application/json");
  EXPECT_EQ(sent["game"], "caromi");
  EXPECT_EQ(sent["delta"], 30);
  EXPECT_EQ(sent["seq"], 1);
  EXPECT_EQ(sent["join"], false);
  EXPECT_EQ(sent["player"], playerKey(store));
  EXPECT_EQ(sent["device"], deviceId(store));
  EXPECT_EQ(record().gems, 130);
  EXPECT_EQ(record().pend, 0);
  EXPECT_TRUE(record().synced);
  EXPECT_EQ(record().seq, 1);
  EXPECT_FALSE(sync->dirty(record()));
  // Saved as it stands.
  EXPECT_EQ(MetaStore("caromi", store).record().gems, 130);

  ASSERT_TRUE(profile->spend(25));
  EXPECT_TRUE(sync->dirty(record()));
  reply = R"({"gems":105})";
  ASSERT_EQ(run(), SyncResult::ok);
  EXPECT_EQ(lastRequest()["delta"], -25);
  EXPECT_EQ(lastRequest()["seq"], 2);
  EXPECT_EQ(record().gems, 105);
  EXPECT_EQ(record().pend, 0);
}

TEST_F(SyncTest, GemsGainedWhileTheSyncIsOutStayPending) {
  switchKeyOn(store);
  profile->give(Reward::ofGems(30));
  reply = R"({"gems":80})";
  // The reply is handled only when the queue is pumped: gain 20 before that.
  ASSERT_EQ(run({}, [&] { profile->give(Reward::ofGems(20)); }), SyncResult::ok);
  EXPECT_EQ(lastRequest()["delta"], 30);
  EXPECT_EQ(record().pend, 20);
  EXPECT_EQ(record().gems, 100);
  // They go out with the next sync.
  reply = R"({"gems":100})";
  ASSERT_EQ(run(), SyncResult::ok);
  EXPECT_EQ(lastRequest()["delta"], 20);
  EXPECT_EQ(record().pend, 0);
}

TEST_F(SyncTest, NothingIsSentOrChangedWhenItCannotBeOk) {
  profile->give(Reward::ofGems(30));
  // The key is off: no request at all.
  EXPECT_EQ(run(), SyncResult::offline);
  EXPECT_EQ(requestCount(), 0u);
  switchKeyOn(store);
  // What the profile holds, apart from the note of a sync still unsettled
  // (a request whose reply was unusable may have been applied).
  auto held = [&] {
    ProfileRecord r = record();
    r.sent.reset();
    return profileText(r);
  };
  const std::string before = held();
  std::string manySeasons;
  for (std::size_t i = 0; i <= proto::MAX_SEASONS; ++i)
    manySeasons += (i ? "," : "") + ("\"s" + std::to_string(i) + "-2026\":{\"pts\":1}");
  struct Case {
    int status;
    std::string reply;
    SyncResult result;
  };
  // Replies are checked as the site checks what it stores.
  const Case cases[] = {
      {404, "", SyncResult::unknown},
      {500, R"({"gems":5})", SyncResult::offline},
      {200, "not json", SyncResult::offline},
      {200, R"({"inv":["caromi-x"]})", SyncResult::offline},
      {200, R"({"gems":"100"})", SyncResult::offline},
      {200, R"({"gems":1.5})", SyncResult::offline},
      {200, R"({"gems":null})", SyncResult::offline},
      {200, R"([100])", SyncResult::offline},
      {200, R"({"gems":5,"inv":["caromi-x",7]})", SyncResult::offline},
      {200, R"({"gems":5,"seasons":{"winter":{"pts":1}}})", SyncResult::offline},
      {200, R"({"gems":5,"seasons":{)" + manySeasons + "}}", SyncResult::offline},
      {200, R"({"gems":5,"seasons":{"winter-2026":{"pts":2000000000}}})", SyncResult::offline},
      {200, R"({"gems":5,"seasons":{"winter-2026":{"free":[10]}}})", SyncResult::offline},
      {200, R"({"gems":5,"daily":{"last":"2027-02-30","step":1}})", SyncResult::offline},
      {200, R"({"gems":5,"daily":{"last":"2026-12-01","step":7}})", SyncResult::offline},
      {200, R"({"gems":1000000000001})", SyncResult::offline},
      {200, R"({"gems":-1})", SyncResult::offline},
  };
  for (const Case& c : cases) {
    status = c.status;
    reply = c.reply;
    EXPECT_EQ(run(), c.result) << c.status << " " << c.reply.substr(0, 80);
    EXPECT_EQ(held(), before) << c.reply.substr(0, 80);
    EXPECT_FALSE(sync->syncing());
  }
}

TEST_F(SyncTest, OneSyncAtATime) {
  switchKeyOn(store);
  std::optional<SyncResult> first, second;
  sync->sync(profile.get(), {}, [&](SyncResult r) { first = r; });
  EXPECT_TRUE(sync->syncing());
  EXPECT_FALSE(sync->sync(profile.get(), {}, [&](SyncResult r) { second = r; }));
  EXPECT_EQ(second, SyncResult::offline);
  for (int i = 0; i < 200 && !first; ++i)
    queue.waitAndPump(100ms);
  EXPECT_EQ(first, SyncResult::ok);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_FALSE(sync->syncing());
  // No profile store yet: offline at once.
  EXPECT_FALSE(sync->sync(nullptr, {}, [&](SyncResult r) { second = r; }));
}

TEST_F(SyncTest, JoiningAdoptsTheKeyOnlyWhenTheSiteKnowsIt) {
  profile->give(Reward::ofGems(40));
  status = 404;
  EXPECT_EQ(run({.keepalive = false, .join = OTHER_KEY}), SyncResult::unknown);
  EXPECT_FALSE(keyOn(store));
  EXPECT_NE(playerKey(store), OTHER_KEY);

  status = 200;
  reply = R"({"gems":540,"inv":["caromi-gold-cue","kiro-tiles"]})";
  EXPECT_EQ(run({.keepalive = true, .join = OTHER_KEY}), SyncResult::ok);
  const ordered_json sent = lastRequest();
  EXPECT_EQ(sent["join"], true);
  EXPECT_EQ(sent["player"], OTHER_KEY);
  EXPECT_EQ(sent["delta"], 40);
  EXPECT_EQ(sent["seq"], 1);
  EXPECT_TRUE(keyOn(store));
  EXPECT_EQ(playerKey(store), OTHER_KEY);
  EXPECT_EQ(record().gems, 540);
  EXPECT_EQ(record().inv, std::vector<std::string>{"caromi-gold-cue"});
}

// A device whose gems are already on its key joins another with only its
// unsent gems, and numbers its syncs on: a join is never taken for a retry.
// A sync whose reply was lost is settled with its own key before the device
// syncs with another.
TEST_F(SyncTest, AJoinCarriesOnlyUnsentGemsAndTheLostSyncIsSettledFirst) {
  switchKeyOn(store);
  const std::string own = playerKey(store);
  profile->give(Reward::ofGems(100));
  reply = R"({"gems":100})";
  ASSERT_EQ(run(), SyncResult::ok);
  profile->give(Reward::ofGems(7));
  // The site applies the next sync, but its reply does not come.
  status = 502;
  ASSERT_EQ(run(), SyncResult::offline);
  EXPECT_EQ(lastRequest()["seq"], 2);
  EXPECT_EQ(lastRequest()["delta"], 7);
  ASSERT_TRUE(record().sent);
  EXPECT_EQ(MetaStore("caromi", store).record().sent->player, own) << "saved before sending";
  profile->give(Reward::ofGems(3));

  status = 200;
  reply = R"({"gems":110})";
  const size_t before = requestCount();
  EXPECT_EQ(run({.keepalive = false, .join = OTHER_KEY}), SyncResult::ok);
  ASSERT_EQ(requestCount(), before + 2);
  std::vector<ordered_json> sent;
  {
    std::lock_guard lock(mutex);
    sent.assign(requests.end() - 2, requests.end());
  }
  // First the retry of the lost one, to the device's own key.
  EXPECT_EQ(sent[0]["player"], own);
  EXPECT_EQ(sent[0]["join"], false);
  EXPECT_EQ(sent[0]["seq"], 2);
  EXPECT_EQ(sent[0]["delta"], 10);
  // Then the join, with what is still unsent (nothing) and the next number.
  EXPECT_EQ(sent[1]["player"], OTHER_KEY);
  EXPECT_EQ(sent[1]["join"], true);
  EXPECT_EQ(sent[1]["seq"], 3);
  EXPECT_EQ(sent[1]["delta"], 0);
  EXPECT_EQ(playerKey(store), OTHER_KEY);
  EXPECT_EQ(record().seq, 3);
  EXPECT_EQ(record().pend, 0);
  EXPECT_FALSE(record().sent);
}

// The merge of a reply, step by step.
TEST(SyncMerge, GemsThroughPend) {
  ProfileRecord r;
  r.synced = true;
  r.gems = 10;
  r.pend = -120;  // spent while the request was out, after sending 30
  mergeSync(r, {.gems = 100, .inv = {}, .seasons = {}, .daily = {}}, 30, 4, {});
  EXPECT_EQ(r.pend, -150);
  EXPECT_EQ(r.gems, 0);  // never below zero
  EXPECT_TRUE(r.synced);
  EXPECT_EQ(r.seq, 4);
}

TEST(SyncMerge, ItemsSeasonsAndDaily) {
  ProfileRecord r;
  r.inv = {"caromi-a"};
  r.seasons["winter-2026"].pts = 300;
  r.seasons["winter-2026"].free = {0, 2};
  r.daily.last = "2026-12-10";
  r.daily.step = 3;
  auto reply = readSyncReply(R"({"gems":5,
    "inv":["caromi-a","caromi-b","kiro-c"],
    "seasons":{"winter-2026":{"pts":120,"free":[1,2],"prem":[0]},
               "autumn-2026":{"free":[4]}},
    "daily":{"last":"2026-12-12","total":9}})");
  ASSERT_TRUE(reply);
  mergeSync(r, *reply, 0, 1, [](const std::string& id) { return id.rfind("caromi-", 0) == 0; });
  EXPECT_EQ(r.inv, (std::vector<std::string>{"caromi-a", "caromi-b"}));
  EXPECT_EQ(r.seasons["winter-2026"].pts, 300);
  EXPECT_EQ(r.seasons["winter-2026"].free, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(r.seasons["winter-2026"].prem, (std::vector<int>{0}));
  EXPECT_EQ(r.seasons["autumn-2026"].pts, 0);
  EXPECT_EQ(r.seasons["autumn-2026"].free, (std::vector<int>{4}));
  EXPECT_EQ(r.daily.last, "2026-12-12");
  EXPECT_EQ(r.daily.step, 0);
  EXPECT_EQ(r.daily.total, 9);

  // An earlier daily date leaves the local record; missing members merge
  // nothing. A date that is none makes the whole reply unusable.
  auto older = readSyncReply(R"({"gems":5,"daily":{"last":"2026-12-01","step":5}})");
  EXPECT_FALSE(readSyncReply(R"({"gems":5,"daily":{"last":"9999-99-99","step":5}})"));
  ASSERT_TRUE(older);
  const ProfileRecord before = r;
  mergeSync(r, *older, 0, 2, {});
  EXPECT_EQ(r.daily.last, "2026-12-12");
  EXPECT_EQ(r.inv, before.inv);
  EXPECT_EQ(r.seasons["winter-2026"].free, before.seasons.at("winter-2026").free);
}

TEST(SyncMerge, SignatureFollowsWhatASyncCarries) {
  ProfileRecord r;
  const std::string s = syncSignature(r);
  EXPECT_EQ(s.substr(0, 4), "0|0|");
  r.gems = 500;  // the balance alone is not part of it
  EXPECT_EQ(syncSignature(r), s);
  for (auto change : std::vector<std::function<void(ProfileRecord&)>>{
           [](ProfileRecord& x) { x.pend = 3; },
           [](ProfileRecord& x) { x.inv.push_back("caromi-a"); },
           [](ProfileRecord& x) { x.seasons["w"].pts = 1; },
           [](ProfileRecord& x) { x.daily.last = "2026-12-12"; }}) {
    ProfileRecord c = r;
    change(c);
    EXPECT_NE(syncSignature(c), s);
  }
}

}  // namespace
}  // namespace caromi
