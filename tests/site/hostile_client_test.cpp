// The caromi-site program against hostile clients over raw sockets on
// loopback: each attack is refused or closed, the server's memory stays
// bounded, and an honest sync goes through meanwhile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/site/raw_client.h"
#include "tests/site/test_site.h"

namespace caromi::site {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RawClient;
using testing::TestSite;
using testing::TestSiteOptions;
using Clock = std::chrono::steady_clock;

// The site's resident memory in kB (VmRSS), or -1.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

std::string syncBody(const std::string& key, int seq) {
  return json{{"game", "caromi"},
              {"delta", 1},
              {"seq", seq},
              {"inv", json::array()},
              {"seasons", json::object()},
              {"daily", {{"last", ""}, {"step", 0}, {"total", 0}}},
              {"join", false},
              {"player", key},
              {"device", "abcdefgh2345"}}
      .dump();
}

// A sync from its own forwarded address (each case has a bucket of its own).
std::string syncRequest(const std::string& forwardedFor, const std::string& key, int seq) {
  const std::string body = syncBody(key, seq);
  return "POST /api/sync HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwardedFor +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& path, const std::string& forwardedFor,
                const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwardedFor + "\r\n" +
         extra + "\r\n";
}

constexpr std::size_t MAX_BODY = 65536;
// How soon a refused connection must close: well within the idle timeout
// (1 s), which would close it anyway.
constexpr auto CLOSE_WAIT = 500ms;
constexpr std::size_t PACKAGE_BYTES = 1 << 20;
// Pipelined package requests whose replies outgrow the sockets' buffers.
constexpr std::size_t STALLED_PACKAGES = 24;
constexpr int ADDRESS_RATE = 2;  // per minute: each case's own address has two requests
// How much the server may grow over all the attacks.
constexpr long MEMORY_GROWTH_KB = 16 * 1024;
// Under AddressSanitizer freed memory waits in a quarantine, so the server's
// resident size says nothing of what it holds: the bound is checked in the
// ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_MEASURED = false;
#else
constexpr bool MEMORY_MEASURED = true;
#endif
const std::string PACKAGE = "caromi-0.3.1-linux-x86_64.tar.gz";

struct Attack {
  std::string name;
  // Runs the attack on a connection of its own; the test fails inside.
  std::function<void(int port)> run;
};

class SiteUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/caromi-hostile-XXXXXX";
    releases_ = mkdtemp(tmpl);
    std::string package(PACKAGE_BYTES, '\0');
    for (std::size_t i = 0; i < package.size(); ++i)
      package[i] = static_cast<char>(i * 13 % 251);
    std::ofstream(releases_ / PACKAGE, std::ios::binary) << package;
    package_ = package;
  }
  void TearDown() override { std::filesystem::remove_all(releases_); }

  std::filesystem::path releases_;
  std::string package_;
};

TEST_F(SiteUnderAttack, EachAttackIsRefusedWhileHonestSyncsGoThrough) {
  TestSiteOptions options;
  options.https = false;
  options.releases = releases_.string();
  const std::vector<std::pair<std::string, std::string>> limits = {
      {"--max-body", std::to_string(MAX_BODY)},
      {"--head-timeout", "1"},
      {"--request-timeout", "2"},
      {"--idle-timeout", "1"},
      {"--write-timeout", "1"},
      {"--address-rate", std::to_string(ADDRESS_RATE)},
      {"--trusted-proxy", "127.0.0.1/32"},
      {"--trusted-proxy", "::1"},
      {"--max-connections-per-address", "8"},
  };
  for (const auto& [flag, value] : limits)
    options.args.insert(options.args.end(), {flag, value});
  options.args.push_back("--quiet");
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  const int port = site.port();
  const long startKb = residentKb(site.pid());
  ASSERT_GT(startKb, 0);

  int honest = 0;
  // An honest sync, from an address of its own.
  auto honestSync = [&] {
    ++honest;
    RawClient c(port);
    ASSERT_TRUE(c.send(
        syncRequest("198.51.100." + std::to_string(honest), "lk_hhhhhhhhhhhhhhhhhh01", honest)));
    const auto [status, body] = c.reply(5000ms);
    EXPECT_EQ(status, 200) << body;
  };

  const std::vector<Attack> attacks = {
      {"a chunked body beyond the limit gets 413 before it ends",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/sync HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.1\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n"));
         const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
         constexpr int MOST_CHUNKS = 3200;  // 200 MiB
         int sent = 0;
         while (sent < MOST_CHUNKS && !c.readable(0ms) && c.send(chunk))
           ++sent;
         EXPECT_LT(sent, MOST_CHUNKS);
         EXPECT_EQ(c.reply().first, 413);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a Content-Length beyond the limit gets 413 at once",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/sync HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.2\r\n"
                    "Content-Length: 209715200\r\n\r\n"));
         EXPECT_EQ(c.reply().first, 413);
       }},
      {"a head sent a line now and then is cut at the head deadline",
       [&](int p) {
         std::vector<std::unique_ptr<RawClient>> slow;
         constexpr int SLOW_HEADS = 100;
         for (int i = 0; i < SLOW_HEADS; ++i) {
           slow.push_back(std::make_unique<RawClient>(p));
           ASSERT_TRUE(
               slow.back()->send("GET /seasons.json HTTP/1.1\r\nX-Forwarded-For: 10.0.0.3\r\n"));
         }
         // Answered while the slow heads are still held, not after they
         // are cut.
         honestSync();
         EXPECT_FALSE(slow.front()->closedNow());
         const auto started = Clock::now();
         for (int round = 0; round < 3; ++round) {
           std::this_thread::sleep_for(300ms);
           for (auto& c : slow)
             c->send("X-Slow: 1\r\n");
         }
         // The head deadline (1 s) has passed: each closes within the slack.
         const auto until = started + 3s;
         int open = 0;
         for (auto& c : slow) {
           const auto left = std::max(
               0ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
           open += c->closedWithin(left) ? 0 : 1;
         }
         EXPECT_EQ(open, 0);
       }},
      {"a body trickled in is cut at the request deadline",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/sync HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.4\r\n"
                    "Content-Length: 1000\r\n\r\n"));
         const auto started = Clock::now();
         bool open = true;
         while (open && Clock::now() - started < 4s) {
           open = c.send("x") && !c.closedWithin(200ms);
         }
         EXPECT_FALSE(open);
       }},
      {"a GET's body holding a request is never served",
       [&](int p) {
         RawClient c(p);
         const std::string hidden = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
         ASSERT_TRUE(c.send(
             "GET /seasons.json HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.5\r\n"
             "Content-Length: " +
             std::to_string(hidden.size()) + "\r\n\r\n" + hidden + get("/caromi/", "10.0.0.5")));
         EXPECT_EQ(c.reply().first, 200);
         EXPECT_EQ(c.reply().first, 200);
         EXPECT_EQ(c.reply(300ms).first, 0);
       }},
      {"two different Content-Lengths",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/hello HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.6\r\n"
                    "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}" +
                    get("/nowhere", "10.0.0.6")));
         EXPECT_EQ(c.reply().first, 400);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"the same Content-Length twice",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/hello HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.7\r\n"
                    "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"));
         EXPECT_EQ(c.reply().first, 400);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a Content-Length with letters",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/hello HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.8\r\n"
                    "Content-Length: 0abc\r\n\r\n" +
                    get("/nowhere", "10.0.0.8")));
         EXPECT_EQ(c.reply().first, 400);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a transfer coding other than chunked",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("POST /api/hello HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.9\r\n"
                    "Transfer-Encoding: gzip, chunked\r\n\r\n20\r\n"
                    R"({"g":"caromi","p":"linux","n":1})"
                    "\r\n0\r\n\r\n"));
         EXPECT_EQ(c.reply().first, 400);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a folded header line",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.10\r\n"
                    "X-Long: a\r\n b\r\n\r\n"));
         EXPECT_EQ(c.reply().first, 400);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a head beyond the limit gets 431",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.11\r\n"
                    "X-Big: " +
                    std::string(9000, 'a') + "\r\n\r\n"));
         EXPECT_EQ(c.reply().first, 431);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"a POST refused with 429 has its body never read as a request",
       [&](int p) {
         RawClient c(p);
         for (int i = 0; i < ADDRESS_RATE; ++i) {
           ASSERT_TRUE(c.send(get("/seasons.json", "10.0.0.12")));
           EXPECT_EQ(c.reply().first, 200);
         }
         const std::string hidden = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
         ASSERT_TRUE(
             c.send("POST /api/hello HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.12\r\n"
                    "Content-Length: " +
                    std::to_string(hidden.size()) + "\r\n\r\n" + hidden));
         EXPECT_EQ(c.reply().first, 429);
         EXPECT_NE(c.lastHead().find("Retry-After: "), std::string::npos);
         EXPECT_TRUE(c.closedWithin(CLOSE_WAIT));
       }},
      {"many overlapping ranges get the file once",
       [&](int p) {
         RawClient c(p);
         std::string ranges = "Range: bytes=0-";
         for (int i = 1; i < 200; ++i)
           ranges += ",0-";
         ASSERT_TRUE(c.send(get("/updates/caromi/" + PACKAGE, "10.0.0.13", ranges + "\r\n")));
         const auto [status, body] = c.reply();
         EXPECT_EQ(status, 200);
         EXPECT_TRUE(body == package_) << body.size();
       }},
      {"one range gets that part",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(
             c.send(get("/updates/caromi/" + PACKAGE, "10.0.0.14", "Range: bytes=1000-1099\r\n")));
         const auto [status, body] = c.reply();
         EXPECT_EQ(status, 206);
         EXPECT_TRUE(body == package_.substr(1000, 100));
         ASSERT_TRUE(
             c.send(get("/updates/caromi/" + PACKAGE, "10.0.0.14", "Range: bytes=2000000-\r\n")));
         EXPECT_EQ(c.reply().first, 416);
       }},
      {"a client that stops reading is cut at the write timeout",
       [&](int p) {
         RawClient c(p);
         // More than the sockets' buffers hold, so the sending stalls.
         std::string requests;
         for (std::size_t i = 0; i < STALLED_PACKAGES; ++i)
           requests += get("/updates/caromi/" + PACKAGE, "10.0.17." + std::to_string(i));
         ASSERT_TRUE(c.send(requests));
         std::this_thread::sleep_for(2500ms);
         // What was sent before the cut arrives, then the end.
         EXPECT_TRUE(c.readToEnd(5000ms));
         EXPECT_LT(c.received(), STALLED_PACKAGES * PACKAGE_BYTES);
       }},
      {"an idle keep-alive connection is closed",
       [&](int p) {
         RawClient c(p);
         ASSERT_TRUE(c.send(get("/seasons.json", "10.0.0.15")));
         EXPECT_EQ(c.reply().first, 200);
         EXPECT_TRUE(c.closedWithin(2500ms));
       }},
      {"connections beyond the cap per address are closed at once",
       [&](int p) {
         // From 127.0.0.2, which is no trusted proxy.
         // Nine connections at a cap of eight: accepts run on two threads and
         // may count them in any order, so which one goes is open, but exactly
         // one is closed unserved; the others are answered (200, or 429 once
         // this address's rate is spent).
         std::vector<std::unique_ptr<RawClient>> conns;
         for (int i = 0; i < 9; ++i)
           conns.push_back(std::make_unique<RawClient>(p, "127.0.0.2"));
         int unserved = 0;
         for (auto& c : conns) {
           c->send(get("/seasons.json", "10.0.0.18"));
           if (c->reply(2000ms).first == 0) ++unserved;
         }
         EXPECT_EQ(unserved, 1);
       }},
      {"X-Forwarded-For from an untrusted peer is ignored",
       [&](int p) {
         RawClient c(p, "127.0.0.3");
         for (int i = 0; i < ADDRESS_RATE; ++i) {
           ASSERT_TRUE(c.send(get("/seasons.json", "10.1.0." + std::to_string(i))));
           EXPECT_EQ(c.reply().first, 200);
         }
         ASSERT_TRUE(c.send(get("/seasons.json", "10.1.0.99")));
         EXPECT_EQ(c.reply().first, 429);
       }},
      {"behind a trusted proxy each client has its own bucket",
       [&](int p) {
         RawClient c(p);
         // The right-most address that is no trusted proxy is the client.
         for (const char* chain :
              {"10.2.0.1, 127.0.0.1", "10.2.0.1", "forged, 10.2.0.2", "10.2.0.2, 127.0.0.1"}) {
           ASSERT_TRUE(c.send(get("/seasons.json", chain)));
           EXPECT_EQ(c.reply().first, 200) << chain;
         }
         ASSERT_TRUE(c.send(get("/seasons.json", "10.2.0.9, 10.2.0.2")));
         EXPECT_EQ(c.reply().first, 429);
       }},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.name);
    a.run(port);
    honestSync();
    const long kb = residentKb(site.pid());
    if (MEMORY_MEASURED) {
      EXPECT_LT(kb - startKb, MEMORY_GROWTH_KB) << kb << " kB";
    }
  }
}

// Beyond the cap on all connections a new one is closed at once.
TEST(SiteConnections, ConnectionsBeyondTheOverallCapAreClosedAtOnce) {
  TestSiteOptions options;
  options.https = false;
  options.args = {"--max-connections", "4", "--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  std::vector<std::unique_ptr<RawClient>> held;
  for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
    held.push_back(std::make_unique<RawClient>(site.port(), from));
  // Let the server take them before the next one comes.
  ASSERT_TRUE(held[3]->send("GET /seasons.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(held[3]->reply().first, 200);
  // Closed unserved.
  RawClient extra(site.port(), "127.0.0.5");
  extra.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(extra.reply(2000ms).first, 0);
  held.clear();
  std::this_thread::sleep_for(200ms);
  RawClient again(site.port(), "127.0.0.5");
  ASSERT_TRUE(again.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(again.reply().first, 200);
}

// With the store's one thread busy and its queue full, a sync is answered
// 503 with Retry-After at once; the queued ones are done when the store can.
TEST(SiteStorePool, AFullQueueAnswers503AtOnce) {
  TestSiteOptions options;
  options.https = false;
  options.args = {"--store-threads", "1", "--store-queue", "1", "--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  // Hold the database's write lock, so the store's thread waits on it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(site.dbUrl().substr(7).c_str(), &db), SQLITE_OK);
  // The site prunes old daily runs as it starts: wait out that write.
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawClient>(site.port()));
    ASSERT_TRUE(clients.back()->send(
        syncRequest("10.0.0.1", "lk_pppppppppppppppppp0" + std::to_string(i), 1)));
    std::this_thread::sleep_for(100ms);
  }
  // At once: long before the store's lock wait (10 s) could end in a 503.
  const auto refused = clients[2]->reply(3000ms);
  EXPECT_EQ(refused.first, 503) << refused.second;
  EXPECT_NE(clients[2]->lastHead().find("Retry-After: 1"), std::string::npos);
  EXPECT_FALSE(clients[0]->readable(0ms));
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(clients[0]->reply(5000ms).first, 200);
  EXPECT_EQ(clients[1]->reply(5000ms).first, 200);
}

// SIGTERM while a request's body is still coming: the server stops
// accepting, the request finishes, and the server exits 0.
TEST(SiteShutdown, SigtermDuringASlowRequestLetsItFinish) {
  TestSiteOptions options;
  options.https = false;
  options.args = {"--quiet"};
  TestSite site(options);
  ASSERT_TRUE(site.ok()) << site.output();
  const int port = site.port();
  RawClient idle(port);
  ASSERT_TRUE(idle.send("GET /seasons.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(idle.reply().first, 200);
  RawClient c(port);
  const std::string body = syncBody("lk_ssssssssssssssssssss", 1);
  ASSERT_TRUE(c.send("POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::kill(site.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(300ms);
  // The idle keep-alive connection is closed; no new connection is taken.
  EXPECT_TRUE(idle.closedWithin(1000ms));
  RawClient late(port);
  EXPECT_FALSE(late.connected());
  ASSERT_TRUE(c.send(body.substr(10)));
  const auto [status, reply] = c.reply();
  EXPECT_EQ(status, 200) << reply;
  EXPECT_NE(c.lastHead().find("Connection: close"), std::string::npos);
  EXPECT_EQ(site.stop(), 0) << site.output();
}

}  // namespace
}  // namespace caromi::site
