/*
 * Runs an HttpClient against a local HTTPS server in the same process and checks replies,
 * refusals, limits, holding and shutdown. The fixture starts the server, and a test builds its
 * client from the shared queue, a policy that admits the server's origin, and a certificate
 * authority file. Answers reach the test only while it pumps the queue, so the callbacks can write
 * plain local variables. The server's handlers run on other threads and record what they received
 * under a mutex, which the test thread takes before it reads the records.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "tests/net/https_server.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so the port, the hit count and the recorded headers
// start fresh and no test depends on another's requests.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server.routes();
    r.Get("/seasons.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen);
      cacheControl = req.get_header_value("Cache-Control");
      res.set_content(R"({"updated":"2026-11-28"})", "application/json");
    });
    r.Post("/api/sync", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen);
      contentType = req.get_header_value("Content-Type");
      res.set_content("echo:" + req.body, "application/json");
    });
    r.Post("/api/hello", [this](const httplib::Request& req, httplib::Response& res) {
      // The pause comes before the record is written. A client that ended without waiting for this
      // request would leave hello empty, which is what the keep-alive tests look for.
      std::this_thread::sleep_for(300ms);
      std::lock_guard lock(seen);
      hello = req.get_header_value("Content-Type") + " " + req.body;
      res.status = 204;
    });
    r.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the 300 ms limit in SlowServerTimesOut, and long enough that the request is
      // still open when the keep-alive test destroys its client after 100 ms.
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that is not listening.
    ASSERT_TRUE(server.start()) << "could not start the local HTTPS server";
  }

  // Sends and pumps the queue until the answer arrives.
  HttpResponse roundTrip(HttpClient& client, HttpRequest request) {
    std::optional<HttpResponse> answer;
    client.send(std::move(request), [&](HttpResponse r) { answer = std::move(r); });
    // The 300 turns bound the wait to about 30 seconds if each takes its full 100 ms, so a lost
    // answer ends as a failed response instead of a hang.
    for (int i = 0; i < 300 && !answer; ++i)
      queue.waitAndPump(100ms);
    return answer.value_or(HttpResponse{HttpOutcome::failed, 0, "", "no answer delivered"});
  }

  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = server.origin() + path;
    return r;
  }

  testing::HttpsServer server;
  PumpedQueue queue;
  std::mutex seen;
  std::string cacheControl, contentType, hello;
};

TEST_F(HttpTest, GetBypassesCachesAndPostCarriesItsType) {
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  HttpResponse r = roundTrip(client, get("/seasons.json"));
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"updated":"2026-11-28"})");

  HttpRequest post;
  post.method = "POST";
  post.url = server.origin() + "/api/sync";
  post.body = R"({"player":"lk_x"})";
  post.contentType = "application/json";
  r = roundTrip(client, post);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.body, R"(echo:{"player":"lk_x"})");
  std::lock_guard lock(seen);
  // The request built by get() sets no cache header, so a no-cache value seen by the server was
  // added by the client.
  EXPECT_NE(cacheControl.find("no-cache"), std::string::npos);
  EXPECT_EQ(contentType, "application/json");
}

// libcurl and the libraries under it cost start-up time: they come with the
// first request, not with the program or the client.
TEST_F(HttpTest, TheNetworkLibraryComesWithTheFirstRequest) {
  // Linux lists every file mapped into the process in /proc/self/maps, so the name shows up there
  // once the library has been loaded, by whatever route.
  auto loaded = [] {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
  };
  // A library that an earlier request loaded may stay mapped, so the "not yet loaded" check means
  // something only in a process that has sent nothing.
  if (loaded()) GTEST_SKIP() << "an earlier test of this process loaded it";
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  EXPECT_FALSE(loaded());
  HttpResponse r = roundTrip(client, get("/seasons.json"));
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(loaded());
}

TEST_F(HttpTest, MissingPageIsAReplyThatIsNotOk) {
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  HttpResponse r = roundTrip(client, get("/nothing-here"));
  // The outcome tells only that the server answered; ok() also takes the status into account, so a
  // 404 is a reply and still not ok.
  EXPECT_EQ(r.outcome, HttpOutcome::reply);
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.ok());
}

TEST_F(HttpTest, SlowServerTimesOut) {
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  HttpRequest r = get("/slow");
  r.timeout = 300ms;
  HttpResponse answer = roundTrip(client, r);
  EXPECT_EQ(answer.outcome, HttpOutcome::timedOut);
  EXPECT_EQ(answer.error, "timed out");
}

TEST_F(HttpTest, OversizedReplyFails) {
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  HttpRequest r = get("/seasons.json");
  // The body {"updated":"2026-11-28"} is 24 bytes long, well over this limit of 5.
  r.maxBytes = 5;
  HttpResponse answer = roundTrip(client, r);
  EXPECT_EQ(answer.outcome, HttpOutcome::failed);
  EXPECT_EQ(answer.error, "reply too large");
}

TEST_F(HttpTest, RefusedAddressesNeverReachTheServer) {
  HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
  const std::string port = std::to_string(server.port());
  // One address has the wrong scheme, the others a different host. The server's certificate also
  // names localhost, so that address has to be stopped by the policy and not by the certificate
  // check.
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/seasons.json", "https://localhost:" + port + "/seasons.json",
        "https://127.0.0.2:" + port + "/seasons.json"}) {
    HttpRequest r;
    r.url = url;
    HttpResponse answer = roundTrip(client, r);
    EXPECT_EQ(answer.outcome, HttpOutcome::refused) << url;
    EXPECT_EQ(answer.error.rfind("refused: ", 0), 0u) << url;
  }
  // Prove the server is counting: one allowed request afterwards.
  EXPECT_TRUE(roundTrip(client, get("/seasons.json")).ok());
  EXPECT_EQ(server.hits(), 1);
}

TEST_F(HttpTest, UnknownCertificateAuthorityFails) {
  // The system's bundle does not contain the authority made for this run, so the TLS handshake
  // fails before any HTTP request is sent and the hit count stays 0.
  HttpClient client(queue, ContentPolicy({server.origin()}), "/etc/ssl/certs/ca-certificates.crt");
  HttpResponse r = roundTrip(client, get("/seasons.json"));
  EXPECT_EQ(r.outcome, HttpOutcome::failed);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(server.hits(), 0);
}

// A program holds its client until its first frame shows: requests wait,
// then go out on release; a held keep-alive request still goes at the end.
TEST_F(HttpTest, HeldRequestsWaitForTheRelease) {
  {
    HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
    client.hold();
    std::optional<HttpResponse> answer;
    client.send(get("/seasons.json"), [&](HttpResponse r) { answer = std::move(r); });
    // Gives a request that wrongly ignored the hold time to reach the server, where the handler
    // would fill cacheControl.
    queue.waitAndPump(300ms);
    EXPECT_FALSE(answer);
    {
      std::lock_guard lock(seen);
      EXPECT_EQ(cacheControl, "") << "the request went out while held";
    }
    client.release();
    for (int i = 0; i < 300 && !answer; ++i)
      queue.waitAndPump(100ms);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok()) << answer->error;
  }
  {
    HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
    client.hold();
    client.postText(server.origin() + "/api/hello", R"({"g":"caromi","p":"linux","n":2})", nullptr,
                    true);
  }  // never released: the client's end lets it go
  std::lock_guard lock(seen);
  EXPECT_EQ(hello, R"(text/plain {"g":"caromi","p":"linux","n":2})");
}

TEST_F(HttpTest, KeepAliveRequestOutlivesTheClientAndOthersAreDropped) {
  int delivered = 0;
  {
    HttpClient client(queue, ContentPolicy({server.origin()}), server.caFile());
    client.send(get("/slow"), [&](HttpResponse) { ++delivered; });
    client.postText(server.origin() + "/api/hello", R"({"g":"caromi","p":"linux","n":1})", nullptr,
                    true);
    // Lets both requests get under way. When the client is then destroyed, /api/hello still needs
    // about 200 ms and /slow about 1400 ms.
    std::this_thread::sleep_for(100ms);
  }  // the destructor waits, bounded, for the keep-alive request only
  {
    std::lock_guard lock(seen);
    EXPECT_EQ(hello, R"(text/plain {"g":"caromi","p":"linux","n":1})");
  }
  // A callback left in the queue for the dropped request would run here and raise delivered.
  queue.waitAndPump(200ms);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace caromi
