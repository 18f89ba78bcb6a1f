// The caromi-site program over real HTTPS (a test CA) and plain HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "meta/calendar.h"
#include "site/store.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/raw_client.h"
#include "tests/site/test_site.h"

namespace caromi::site {
namespace {

using nlohmann::json;
using testing::RawClient;
using testing::TestSite;
using testing::TestSiteOptions;

// Plain HTTP, with the given further options.
TestSiteOptions plainHttp(std::vector<std::string> args = {}) {
  TestSiteOptions o;
  o.https = false;
  o.args = std::move(args);
  return o;
}

// Two tests of the SiteServer suite sync this key against one database, so its balance carries
// over: a test that expects exact gems has to run before others add to them.
const std::string KEY = "lk_0123456789abcdefghjk";

// Verification is switched on with the test CA as its root, so a site that presents a certificate
// from elsewhere fails the request itself, not a later check.
std::unique_ptr<httplib::SSLClient> clientOf(const TestSite& site) {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", site.port());
  c->set_ca_cert_path(site.caFile().c_str());
  c->enable_server_certificate_verification(true);
  return c;
}

// One sync as a game sends it. `seq` numbers the syncs of one device, and the device is fixed
// here, so a test that plays several devices must overwrite "device" or their numbers collide.
json syncBody(std::int64_t seq, std::int64_t delta, bool join = false,
              const std::string& key = KEY) {
  // In nlohmann's brace syntax a list of pairs that start with a string becomes an object, while
  // the single string in braces after "inv" becomes an array of one.
  return {{"game", "caromi"},
          {"delta", delta},
          {"seq", seq},
          {"inv", {"winter-table"}},
          {"seasons", json::object()},
          {"daily", {{"last", ""}, {"step", 0}, {"total", 0}}},
          {"join", join},
          {"player", key},
          {"device", "abcdefgh2345"}};
}

// Works for a site on the SQLite engine: it cuts the "sqlite:" prefix and leaves the file's path,
// which the tests open beside the running server.
std::string sqlitePath(const TestSite& site) {
  return site.dbUrl().substr(std::string("sqlite:").size());
}

// One plain HTTP connection driven by hand, with a receive timeout so a
// reply that never comes fails the test instead of hanging it.
// The status line of the reply the client read last.
std::string statusLine(const RawClient& c) {
  // With no reply read the head is empty, find gives npos and the result is "", so a missing reply
  // fails the comparison with a status line.
  return c.lastHead().substr(0, c.lastHead().find("\r\n"));
}

// The next reply's status line.
std::string nextStatusLine(RawClient& c) {
  c.reply();
  return statusLine(c);
}

// `extraHeaders` is pasted in right before Content-Length, so each header in it has to bring its
// own \r\n.
std::string postOf(const std::string& path, const std::string& body,
                   const std::string& extraHeaders = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
         extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Starts one HTTPS site for the whole suite. Its tests share a database and a log, so what one of
// them stores is there for the next: they keep apart by using other keys or another hello
// platform.
class SiteServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite();
    ASSERT_TRUE(site_->ok()) << site_->output();
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  static TestSite* site_;
};
TestSite* SiteServer::site_ = nullptr;

TEST_F(SiteServer, SeasonsFileWithStrongTagAndNotModified) {
  auto c = clientOf(*site_);
  auto res = c->Get("/seasons.json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, seasonsFileText(BUILTIN_SEASONS));
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
  const std::string tag = res->get_header_value("ETag");
  // Two quotes and at least one character between them. That the first character is a quote rules
  // out the W/ prefix of a weak tag.
  ASSERT_GE(tag.size(), 3u);
  EXPECT_EQ(tag.front(), '"');

  // If-None-Match compares weakly, so the exact tag, its weak form, a list that contains it and
  // the star must each give 304.
  for (const std::string& header : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
    auto again = c->Get("/seasons.json", {{"If-None-Match", header}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304) << header;
    EXPECT_TRUE(again->body.empty());
  }
  auto changed = c->Get("/seasons.json", {{"If-None-Match", "\"0000\""}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
}

TEST_F(SiteServer, SyncOverHttpsFollowsTheKeyRules) {
  auto c = clientOf(*site_);
  const std::string other = "lk_zzzzzzzzzzzzzzzzzzzz";
  // With `join` set the key has to exist already, hence the 404. The first sync below leaves it
  // unset and thereby creates its key.
  auto unknown = c->Post("/api/sync", syncBody(1, 10, true, other).dump(), "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  auto first = c->Post("/api/sync", syncBody(1, 25).dump(), "application/json");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(json::parse(first->body)["gems"], 25);
  // The same seq again is a retry: it gets the first answer back, still 25 gems and not 50. The
  // next number, 2, adds its 5 and gives 30.
  auto retried = c->Post("/api/sync", syncBody(1, 25).dump(), "application/json");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->body, first->body);
  auto next = c->Post("/api/sync", syncBody(2, 5).dump(), "application/json");
  ASSERT_TRUE(next);
  EXPECT_EQ(json::parse(next->body)["gems"], 30);
  // Both syncs sent the same item, and it is held once.
  EXPECT_EQ(json::parse(next->body)["inv"], json({"winter-table"}));
}

TEST_F(SiteServer, BadInputGetsAClear4xxAndChangesNothing) {
  auto c = clientOf(*site_);
  // A second handle on the server's own database file shows what was really stored, independent of
  // what the replies say.
  auto store = openSqliteStore(sqlitePath(*site_));
  // A key no other test uses, so that finding no profile for it at the end proves the refused
  // syncs wrote nothing.
  const std::string key = "lk_badbadbadbadbadbadba";
  json wrongType = syncBody(1, 5, false, key);
  wrongType["inv"] = "winter-table";
  json badTier = syncBody(1, 5, false, key);
  badTier["seasons"] = {{"winter-2026", {{"pts", 1}, {"free", {12}}}}};
  json badDelta = syncBody(1, 5, false, key);
  badDelta["delta"] = 1e12;
  json badKey = syncBody(1, 5, false, key);
  badKey["player"] = "lk_short";

  struct Case {
    std::string name, method, path, body;
    int status;
  };
  // The oversized body is one byte over the limit and made of spaces, which would not parse
  // either: getting 413 and not 400 shows that size is judged before content. A known path with
  // the wrong method counts as not found, 404.
  const std::vector<Case> cases = {
      {"sync: not JSON", "POST", "/api/sync", "gems please", 400},
      {"sync: a JSON list", "POST", "/api/sync", "[1,2]", 400},
      {"sync: wrong type", "POST", "/api/sync", wrongType.dump(), 400},
      {"sync: tier out of range", "POST", "/api/sync", badTier.dump(), 400},
      {"sync: delta out of range", "POST", "/api/sync", badDelta.dump(), 400},
      {"sync: not a key", "POST", "/api/sync", badKey.dump(), 400},
      {"sync: body too large", "POST", "/api/sync", std::string(proto::MAX_REQUEST_BYTES + 1, ' '),
       413},
      {"sync: empty", "POST", "/api/sync", "", 400},
      {"sync: GET", "GET", "/api/sync", "", 404},
      {"hello: not JSON", "POST", "/api/hello", "hi", 400},
      {"hello: n is 2", "POST", "/api/hello", R"({"g":"caromi","p":"linux","n":2})", 400},
      {"hello: game out of pattern", "POST", "/api/hello", R"({"g":"../x","p":"linux","n":1})",
       400},
      {"hello: platform missing", "POST", "/api/hello", R"({"g":"caromi","n":1})", 400},
      {"hello: nested", "POST", "/api/hello", R"({"g":{"a":1},"p":"linux","n":1})", 400},
      {"updates: parent folder", "GET", "/updates/caromi/..%2F..%2Fetc%2Fpasswd", "", 404},
      {"updates: no releases", "GET", "/updates/caromi/linux.json", "", 404},
      {"seasons: POST", "POST", "/seasons.json", "{}", 404},
      {"unknown path", "GET", "/admin", "", 404},
  };
  for (const auto& k : cases) {
    auto res = k.method == "GET" ? c->Get(k.path.c_str())
                                 : c->Post(k.path.c_str(), k.body, "application/json");
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, k.status) << k.name << ": " << res->body;
    // Called with these arguments, parse marks bad text as discarded instead of throwing, so a
    // reply that is not JSON fails its own case and the loop goes on.
    if (!res->body.empty() && res->status != 413) {
      EXPECT_FALSE(json::parse(res->body, nullptr, false).is_discarded()) << k.name;
    }
  }
  EXPECT_FALSE(store->profile(keyHash(key)));
  // The refused hellos that name a platform say "linux", while the suite's valid ones say
  // "windows". A "linux" row could therefore come from nothing but a refused hello.
  for (const auto& h : store->helloCounts())
    EXPECT_NE(h.platform, "linux") << "a refused hello was counted";
}

TEST_F(SiteServer, HelloIsCountedForTodayInUtc) {
  auto c = clientOf(*site_);
  // One hello with n 1 and two with n 0, which must end up as two rows with the counts 1 and 2.
  for (int n : {1, 0, 0}) {
    auto res = c->Post("/api/hello", json{{"g", "caromi"}, {"p", "windows"}, {"n", n}}.dump(),
                       "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
  }
  // Ten characters of date and the closing zero byte.
  char today[11];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
  auto store = openSqliteStore(sqlitePath(*site_));
  const auto counts = store->helloCounts();
  // The whole table is compared, in order, so another test in this suite that sends a valid hello
  // would break this one.
  const std::vector<HelloCount> want = {{today, "caromi", "windows", 0, 2},
                                        {today, "caromi", "windows", 1, 1}};
  EXPECT_EQ(counts, want);
}

TEST_F(SiteServer, GamePageAndItsShortAddress) {
  auto c = clientOf(*site_);
  auto page = c->Get("/caromi/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<h1>caromi</h1>"), std::string::npos);
  auto bare = c->Get("/caromi");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 301);
  EXPECT_EQ(bare->get_header_value("Location"), "/caromi/");
}

TEST_F(SiteServer, TheLogHasOneLinePerRequestAndNeverAKey) {
  auto c = clientOf(*site_);
  ASSERT_TRUE(c->Post("/api/sync", syncBody(7, 1).dump(), "application/json"));
  // %0A is an encoded line break and %20 a space. Logged in decoded form, this path would begin a
  // new line that looks like a request of its own.
  ASSERT_TRUE(c->Get("/x%0AGET%20/forged%20200%200.1ms"));
  // Gives the last log lines time to arrive before the output is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string log = site_->output();
  EXPECT_EQ(log.find("\nGET /forged"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /api/sync 200 "), std::string::npos) << log;
  // The key is searched for without its "lk_" prefix, so a log line that dropped the prefix would
  // be caught too. Its hash must not show up either, since the store looks profiles up by it.
  EXPECT_EQ(log.find(KEY.substr(3)), std::string::npos);
  EXPECT_EQ(log.find(keyHash(KEY)), std::string::npos);
}

// A releases folder with a manifest, a package, and a link pointing out of it.
struct Releases {
  // mkdtemp writes the folder's name into its argument, which is why the template is a local array
  // and not a string literal. The streams below are temporaries, so each file is closed and
  // complete by the end of its statement.
  Releases() {
    char tmpl[] = "/tmp/caromi-releases-XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir / "linux.json")
        << R"({"version":"0.3.1","platforms":{"linux-x86_64":)"
        << R"({"url":"https://x/caromi.tar.gz","signature":"c2ln"}}})";
    package.resize(300'000);
    // The pattern repeats every 251 bytes, which does not divide the usual buffer sizes: 4096
    // bytes further on it is 80 places off. A lost or doubled block therefore changes the content
    // and not just the length.
    for (std::size_t i = 0; i < package.size(); ++i)
      package[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(dir / "caromi-0.3.1-linux-x86_64.tar.gz", std::ios::binary) << package;
    std::ofstream(dir.parent_path() / (dir.filename().string() + "-secret")) << "secret";
    // The link has the name of an ordinary manifest and sits inside the folder, so the name alone
    // gives no reason to refuse it: the server has to notice where it leads.
    std::filesystem::create_symlink(dir.parent_path() / (dir.filename().string() + "-secret"),
                                    dir / "secret.json");
  }
  ~Releases() {
    // remove_all deletes the link but not its target, so the file beside the folder is removed
    // separately.
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir.parent_path() / (dir.filename().string() + "-secret"));
  }
  std::filesystem::path dir;
  std::string package;
};

TEST(SiteReleases, ManifestAndPackagesFromTheFolderOnlyOverPlainHttp) {
  // Declared before the site, so the folder outlives the server that reads from it.
  Releases releases;
  TestSiteOptions options = plainHttp();
  options.releases = releases.dir.string();
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client c("127.0.0.1", site.port());
  auto manifest = c.Get("/updates/caromi/linux.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(json::parse(manifest->body)["version"], "0.3.1");
  EXPECT_EQ(manifest->get_header_value("Cache-Control"), "no-cache");
  auto package = c.Get("/updates/caromi/caromi-0.3.1-linux-x86_64.tar.gz");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->status, 200);
  // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes of binary data.
  EXPECT_TRUE(package->body == releases.package);

  // In order: a manifest that does not exist, the link out of the folder, the parent folder, a
  // hidden name, a parent folder in encoded form, and a game other than the one whose releases
  // were given.
  for (const char* path : {"/updates/caromi/windows.json", "/updates/caromi/secret.json",
                           "/updates/caromi/..", "/updates/caromi/.hidden",
                           "/updates/caromi/%2e%2e%2flinux.json", "/updates/other/linux.json"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find("secret\""), std::string::npos);
  }
  auto page = c.Get("/caromi/");
  ASSERT_TRUE(page);
  // The version on the page is the one from linux.json in the releases folder.
  EXPECT_NE(page->body.find("Get caromi 0.3.1 for Linux"), std::string::npos);
}

// A client that reads slowly fills the connection's buffers: the package
// waits for room instead of being cut off.
TEST(SiteReleases, APackageReachesAClientThatReadsSlowly) {
  Releases releases;
  TestSiteOptions options = plainHttp();
  options.releases = releases.dir.string();
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  constexpr int SMALL_RECEIVE_BUFFER = 4096;
  // The small receive buffer is set before the connection is made, so it applies from the first
  // byte.
  RawClient c(site.port(), "127.0.0.1", SMALL_RECEIVE_BUFFER);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(
      c.send("GET /updates/caromi/caromi-0.3.1-linux-x86_64.tar.gz HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Nothing is read for half a second, so the 300,000 bytes pile up on the server's side before
  // the client takes the first of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // reply() waits for as many bytes as Content-Length announces. If the package were cut off it
  // would return an empty body, and the status line would be empty too.
  const auto package = c.reply();
  EXPECT_EQ(statusLine(c), "HTTP/1.1 200 OK");
  EXPECT_TRUE(package.second == releases.package) << package.second.size();
}

TEST(SiteOptions, AConfiguredSeasonsFileAndRefusedOnes) {
  char tmpl[] = "/tmp/caromi-seasons-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  // A copy of the built-in seasons with another date: the date in the reply then tells which of
  // the two the site serves.
  SeasonsFile file = BUILTIN_SEASONS;
  file.updated = "2027-01-15";
  std::ofstream(dir / "good.json") << seasonsFileText(file);
  std::ofstream(dir / "bad.json") << R"({"v":2,"updated":"2027-01-15","seasons":[]})";
  {
    TestSiteOptions options = plainHttp();
    options.seasons = (dir / "good.json").string();
    TestSite site(options);
    ASSERT_TRUE(site.ok()) << site.output();
    httplib::Client c("127.0.0.1", site.port());
    auto res = c.Get("/seasons.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body)["updated"], "2027-01-15");
  }
  // Each entry is a command line the program must refuse. The first spells out its type because
  // the type of the braced ones after it is deduced from it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--seasons", (dir / "bad.json").string()},
        {"--seasons", (dir / "missing.json").string()},
        {"--threads", "many"},
        {"--daily-keep-days", "1"},
        {"--store-threads", "0"},
        {"--seat-address-rate", "-1"},
        {"--store-queue", "0"},
        {"--shot-threads", "0"},
        {"--shot-queue", "0"},
        {"--online-matches", "0"},
        {"--online-polls", "0"},
        {"--shot-clock", "0"},
        {"--seat-hold", "0.0001"},
        {"--quick-widen", "0"},
        {"--quick-widen", "-1"},
        {"--lost-shot", "0"},
        {"--hall-connections", "0"},
        {"--db-connections", "0"},
        {"--bogus"},
        {"--cert", (dir / "good.json").string()}}) {
    TestSite site(plainHttp(args));
    EXPECT_FALSE(site.ok()) << args[0];
    // The program ends by itself here, and stop() hands back its exit status: 2 for refused
    // options, against 1 further down for a database it cannot open.
    EXPECT_EQ(site.stop(), 2) << args[0] << ": " << site.output();
  }
  TestSiteOptions nowhere = plainHttp();
  nowhere.db = "mysql://nowhere";
  TestSite badDb(nowhere);
  EXPECT_FALSE(badDb.ok());
  EXPECT_EQ(badDb.stop(), 1);
  std::filesystem::remove_all(dir);
}

TEST(SiteLimits, SyncsPerKeyAreLimited) {
  TestSite site(plainHttp({"--key-rate", "3"}));
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client c("127.0.0.1", site.port());
  std::vector<int> statuses;
  // A full bucket holds one minute's worth, here 3, so three syncs pass at once and the fourth is
  // refused. At 3 a minute the next token takes 20 seconds, far longer than this loop.
  for (int seq = 1; seq <= 4; ++seq) {
    auto res = c.Post("/api/sync", syncBody(seq, 1).dump(), "application/json");
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429}));
  // Another key is not held back by this one.
  auto other = c.Post("/api/sync", syncBody(1, 1, false, "lk_00000000000000000000").dump(),
                      "application/json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

TEST(SiteLimits, KeysBeyondTheBucketCapAreForgotten) {
  // One bucket a shard: a key whose shard sees other keys starts again full.
  TestSite site(plainHttp({"--key-rate", "1", "--rate-buckets", "16"}));
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client c("127.0.0.1", site.port());
  // The delta is 0 because only the status matters here; -1 stands for no reply at all.
  auto sync = [&](std::int64_t seq, const std::string& key) {
    auto res = c.Post("/api/sync", syncBody(seq, 0, false, key).dump(), "application/json");
    return res ? res->status : -1;
  };
  EXPECT_EQ(sync(1, KEY), 200);
  EXPECT_EQ(sync(2, KEY), 429);
  // 200 other keys: every shard sees one (a miss has odds below 1 in 100,000).
  const std::string alphabet = "0123456789abcdefghjkmnpqrstvwxyz";
  // The last two characters are i written in base 32, so the 200 keys all differ: i = 33 ends in
  // "11" and i = 199 in "67".
  for (int i = 0; i < 200; ++i) {
    std::string key = "lk_000000000000000000";
    key += alphabet[i / 32 % 32];
    key += alphabet[i % 32];
    ASSERT_EQ(sync(1, key), 200) << key;
  }
  // At one sync a minute KEY's own bucket would still be empty. A 200 this soon means the bucket
  // was dropped and KEY began again with a full one.
  EXPECT_EQ(sync(2, KEY), 200);
}

// Many devices syncing at once through the site, on each engine: each sync
// is still kept exactly once, on its own key. With one database connection
// most PostgreSQL syncs wait for it without a thread; with a connection for
// each device they start on their event loops, and one key shared by two
// server processes makes their kept records stale and their writes lose
// races, down to the row lock.
TEST(SiteEngines, ConcurrentSyncsAreEachKeptOnceOnTheirOwnKey) {
  static testing::PostgresCluster cluster;
  struct Case {
    const char* name;
    const char* connections;
    int sites, keys, rounds;
  };
  constexpr int DEVICES = 16;
  // With 16 devices the first case makes 12 x 5 x 16 = 960 syncs, 80 on each key, and the second
  // 40 x 16 = 640 on a single key.
  const Case cases[] = {{"many keys, one connection", "1", 1, 12, 5},
                        {"one key, two sites", "8", 2, 1, 40}};
  // Counting from 10 keeps the number at two digits, so each key has the same length as KEY.
  const auto keyOf = [](int k) { return "lk_0123456789abcdefgh" + std::to_string(10 + k); };
  // SQLite goes first, so its cases have already run when a missing PostgreSQL skips the rest.
  for (const bool postgres : {false, true}) {
    if (postgres && !cluster.ok()) GTEST_SKIP() << "no PostgreSQL: " << cluster.error();
    for (const Case& c : cases) {
      // The database two sites would share comes from options.db, which is set for PostgreSQL
      // alone.
      if (c.sites > 1 && !postgres) continue;
      const std::string what = std::string(c.name) + (postgres ? " on postgresql" : " on sqlite");
      TestSiteOptions options = plainHttp({"--db-connections", c.connections});
      // A new database for each case, since both cases build their keys with keyOf and expect
      // balances that start from zero.
      if (postgres) options.db = cluster.freshDatabase();
      std::vector<std::unique_ptr<TestSite>> sites;
      for (int i = 0; i < c.sites; ++i) {
        sites.push_back(std::make_unique<TestSite>(options));
        ASSERT_TRUE(sites.back()->ok()) << sites.back()->output();
      }
      std::atomic<int> failed{0};
      std::vector<std::thread> devices;
      for (int d = 0; d < DEVICES; ++d)
        devices.emplace_back([&, d] {
          // With two sites the even devices talk to the first and the odd ones to the second. `d`
          // is captured by value because the loop changes it while the threads run.
          httplib::Client client("127.0.0.1", sites[static_cast<std::size_t>(d % c.sites)]->port());
          for (int round = 1; round <= c.rounds; ++round)
            for (int k = 0; k < c.keys; ++k) {
              // Every device counts its rounds from 1, so the same seq reaches a key 16 times.
              // Only the device name tells these syncs apart, and each of them must add its gem.
              json body = syncBody(round, 1, false, keyOf(k));
              body["device"] = "abcdefgh" + std::to_string(1000 + d);
              auto res = client.Post("/api/sync", body.dump(), "application/json");
              if (!res || res->status != 200) ++failed;
            }
        });
      for (auto& t : devices)
        t.join();
      EXPECT_EQ(failed, 0) << what;
      httplib::Client client("127.0.0.1", sites.front()->port());
      for (int k = 0; k < c.keys; ++k) {
        // A device that has not synced before sends a delta of 0, which reads the balance without
        // changing it. The answer must be 80 gems a key in the first case and 640 in the second,
        // even though half of the latter came in through the other site.
        json body = syncBody(1, 0, false, keyOf(k));
        body["device"] = "abcdefgh9999";
        auto res = client.Post("/api/sync", body.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200) << what;
        EXPECT_EQ(json::parse(res->body).value("gems", -1), DEVICES * c.rounds)
            << keyOf(k) << ", " << what;
      }
    }
  }
}

// The database drops the site's connections (a restart, an operator): the
// next syncs are answered at once, 200 or 503, none applied twice, and the
// site mends its connections and goes on.
TEST(SitePostgres, DroppedDatabaseConnectionsAreMendedAndNoSyncHangs) {
  static testing::PostgresCluster cluster;
  if (!cluster.ok()) GTEST_SKIP() << "no PostgreSQL: " << cluster.error();
  TestSiteOptions options = plainHttp({"--db-connections", "3"});
  options.db = cluster.freshDatabase();
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client client("127.0.0.1", site.port());
  // A sync left hanging ends here as a missing reply, which the helper below turns into -1 and the
  // checks reject.
  client.set_read_timeout(std::chrono::seconds(20));
  std::int64_t seq = 0, kept = 0;
  // Takes a new number on each call, whatever the outcome, and updates `kept` on a 200 alone.
  // After a refusal `kept` is still the balance of the last accepted sync.
  const auto sync = [&](std::int64_t delta) {
    auto res = client.Post("/api/sync", syncBody(++seq, delta).dump(), "application/json");
    if (!res) return -1;
    if (res->status == 200) kept = json::parse(res->body).value("gems", -1);
    return res->status;
  };
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(sync(1), 200);
  std::int64_t gained = 6;
  for (int drop = 0; drop < 3; ++drop) {
    // A connection of the test's own to the same database. The query leaves out its own backend,
    // so it lives to report the result while the site's connections are cut.
    PGconn* admin = PQconnectdb(site.dbUrl().c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PGresult* r = PQexec(admin,
                         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                         "current_database() AND pid <> pg_backend_pid()");
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    PQclear(r);
    PQfinish(admin);
    // A sync refused with 503 is sent again with the same numbers, as the
    // game does: it must count once.
    const int status = sync(1);
    ASSERT_TRUE(status == 200 || status == 503) << status;
    if (status == 503) {
      // sync() counts up before it sends, so stepping back makes it send the same number again.
      // Whether or not the refused attempt reached the database, the gem may count just once.
      --seq;
      ASSERT_EQ(sync(1), 200);
    }
    ++gained;
    // The balance must be 7, 8 and 9 after the three drops: less means a lost sync, more means one
    // applied twice.
    EXPECT_EQ(kept, gained) << "after drop " << drop;
  }
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(sync(1), 200);
  // Six syncs at the start, one for each of three drops and these four make 13.
  EXPECT_EQ(kept, gained + 4);
}

TEST(SiteLimits, RequestsPerAddressAreLimitedAndASeatsApart) {
  TestSite site(plainHttp({"--address-rate", "2", "--seat-address-rate", "3"}));
  ASSERT_TRUE(site.ok()) << site.output();
  httplib::Client c("127.0.0.1", site.port());
  // Requests under a seat's token count against their own limit only.
  const httplib::Headers seat{{"X-Caromi-Seat", "st_00000000000000000000000000000000"}};
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    auto res = c.Get("/api/online/events?match=m0000000000000000&after=0", seat);
    ASSERT_TRUE(res);
    // The match in the address is made up, so what the site says about it is beside the point:
    // anything but 429 means the limit let the request through.
    statuses.push_back(res->status == 429 ? 429 : 0);
  }
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 429}));
  statuses.clear();
  // The four requests above came from the same address, yet both of its two tokens are still
  // there: 200, 200 and then 429.
  for (int i = 0; i < 3; ++i) {
    auto res = c.Get("/seasons.json");
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429}));
}

TEST(SitePlainHttp, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  TestSite site(plainHttp());
  ASSERT_TRUE(site.ok()) << site.output();
  RawClient c(site.port());
  ASSERT_TRUE(c.connected());
  // Five requests leave in one write, before any answer is read. The broken JSON comes fourth on
  // purpose: its 400 must leave the connection open and the reading position right, or the last
  // request would get no 404.
  ASSERT_TRUE(c.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\n\r\n" +
                     postOf("/api/sync", syncBody(1, 5).dump()) +
                     "GET /caromi/ HTTP/1.1\r\nHost: x\r\n\r\n" + postOf("/api/sync", "{not json") +
                     "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto seasons = c.reply();
  EXPECT_EQ(statusLine(c), "HTTP/1.1 200 OK");
  EXPECT_TRUE(json::accept(seasons.second));
  const auto sync = c.reply();
  EXPECT_EQ(statusLine(c), "HTTP/1.1 200 OK");
  EXPECT_EQ(json::parse(sync.second).value("gems", -1), 5);
  const auto page = c.reply();
  EXPECT_EQ(statusLine(c), "HTTP/1.1 200 OK");
  EXPECT_NE(page.second.find("caromi"), std::string::npos);
  EXPECT_EQ(nextStatusLine(c), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(nextStatusLine(c), "HTTP/1.1 404 Not Found");
}

TEST(SitePlainHttp, ABodySentAfterContinueIsRead) {
  TestSite site(plainHttp());
  ASSERT_TRUE(site.ok()) << site.output();
  RawClient c(site.port());
  ASSERT_TRUE(c.connected());
  const std::string body = syncBody(1, 7).dump();
  std::string request = postOf("/api/sync", body, "Expect: 100-continue\r\n");
  // Cuts the body off again but leaves the head with the Content-Length of the whole, so the
  // server knows that bytes are still to come.
  request.resize(request.size() - body.size());
  ASSERT_TRUE(c.send(request));
  // The client sends the body only once the server asks for it.
  EXPECT_EQ(nextStatusLine(c), "HTTP/1.1 100 Continue");
  // The 100 reply carries no Content-Length, so the client took it as a reply with an empty body
  // and the next one it reads is the real answer.
  ASSERT_TRUE(c.send(body));
  const auto sync = c.reply();
  EXPECT_EQ(statusLine(c), "HTTP/1.1 200 OK");
  EXPECT_EQ(json::parse(sync.second).value("gems", -1), 7);
}

TEST(SiteShutdown, SigtermFinishesWhatIsInFlightAndLosesNothing) {
  TestSite site(plainHttp());
  ASSERT_TRUE(site.ok()) << site.output();
  // Each sync adds one gem, so gems and syncs can be compared directly: `acknowledged` is the
  // lower bound for what is stored and `sent` the upper one.
  std::atomic<std::int64_t> acknowledged{0};
  std::atomic<int> sent{0};
  std::atomic<bool> go{true};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", site.port());
      json body = syncBody(0, 1);
      // Each thread is a device of its own on the one key, so their equal sequence numbers are not
      // taken for retries.
      body["device"] = "shutdown000" + std::to_string(t);
      for (int seq = 1; go; ++seq) {
        body["seq"] = seq;
        // Counted before the request goes out, so a sync that is stored but whose answer is lost
        // is still within the upper bound.
        ++sent;
        auto res = c.Post("/api/sync", body.dump(), "application/json");
        if (!res) break;
        if (res->status == 200) ++acknowledged;
      }
    });
  }
  // Waits until syncs are flowing, so that the stop falls in the middle of traffic.
  while (acknowledged < 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(site.stop(), 0) << site.output();
  // Cleared after the stop, so the clients go on sending throughout the shutdown. Each also leaves
  // its loop at the first request without a reply.
  go = false;
  for (auto& t : clients)
    t.join();
  EXPECT_NE(site.output().find("stopped"), std::string::npos);
  // Every acknowledged sync is stored; at most the ones cut off in flight
  // were stored without their answer arriving.
  auto store = openSqliteStore(sqlitePath(site));
  // The server has exited by now, so what is read is what it left in the file, not something it
  // still held in memory.
  const auto p = store->profile(keyHash(KEY));
  ASSERT_TRUE(p);
  EXPECT_GE(p->gems, acknowledged.load());
  EXPECT_LE(p->gems, sent.load());
}

}  // namespace
}  // namespace caromi::site
