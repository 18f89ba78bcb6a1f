#include "meta/hello.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <thread>
#include <vector>

#include "tests/meta_net/store_fixture.h"
#include "tests/net/https_server.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

TimePoint utc(int y, int mo, int d, int h, int mi) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// The local game site, recording every hello it gets.
class HelloTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    unsetenv("CAROMI_AUTOMATION");
    server.routes().Post("/api/hello", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      hellos.push_back({req.body, req.get_header_value("Content-Type")});
      res.status = 204;
    });
    ASSERT_TRUE(server.start());
  }

  // One start of the program at `now`: the body sent, if any. The client
  // is gone afterwards, as at the end of the program.
  std::optional<std::string> start(TimePoint now) {
    HttpClient http(queue, ContentPolicy({server.origin()}), server.caFile());
    return sendHello(store, http, server.origin(), "caromi", now);
  }

  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex);
    return hellos;
  }

  testing::HttpsServer server;
  PumpedQueue queue;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> hellos;
};

TEST_F(HelloTest, OnePerUtcDayFirstStartSaysSo) {
  EXPECT_EQ(start(utc(2026, 12, 16, 9, 0)), R"({"g":"caromi","p":"linux","n":1})");
  EXPECT_EQ(store.get("ludeva.hello.caromi"), "2026-12-16");
  EXPECT_EQ(start(utc(2026, 12, 16, 23, 59)), std::nullopt);  // the same UTC day
  EXPECT_EQ(start(utc(2026, 12, 17, 0, 1)), R"({"g":"caromi","p":"linux","n":0})");
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, R"({"g":"caromi","p":"linux","n":1})");
  EXPECT_EQ(got[0].second, "text/plain");
  EXPECT_EQ(got[1].first, R"({"g":"caromi","p":"linux","n":0})");
}

TEST_F(HelloTest, TheDateIsStoredEvenWhenTheSendFails) {
  {
    HttpClient http(queue, ContentPolicy({server.origin()}), server.caFile());
    // Nobody listens there: the send fails, the day still counts.
    EXPECT_TRUE(sendHello(store, http, "https://127.0.0.1:1", "caromi", utc(2026, 12, 16, 9, 0)));
  }
  EXPECT_EQ(store.get("ludeva.hello.caromi"), "2026-12-16");
  EXPECT_EQ(start(utc(2026, 12, 16, 10, 0)), std::nullopt);
  EXPECT_TRUE(received().empty());
}

TEST_F(HelloTest, NoneWhenTheDeveloperFlagOrAutomationSaysSo) {
  store.set("caromi.debug", "1");
  EXPECT_EQ(start(utc(2026, 12, 16, 9, 0)), std::nullopt);
  store.remove("caromi.debug");
  setenv("CAROMI_AUTOMATION", "1", 1);
  EXPECT_EQ(start(utc(2026, 12, 16, 9, 0)), std::nullopt);
  unsetenv("CAROMI_AUTOMATION");
  EXPECT_EQ(store.get("ludeva.hello.caromi"), std::nullopt);
  EXPECT_TRUE(received().empty());
}

TEST_F(HelloTest, NoneWithAStoreThatCannotKeepTheDay) {
  Store closed;  // every read gives nothing, every write fails
  for (int start = 0; start < 2; ++start) {
    HttpClient http(queue, ContentPolicy({server.origin()}), server.caFile());
    EXPECT_EQ(sendHello(closed, http, server.origin(), "caromi", utc(2026, 12, 16, 9, 0)),
              std::nullopt);
  }
  EXPECT_TRUE(received().empty());
}

TEST(HelloDate, UsesTheUtcDate) {
  // Half past midnight at UTC+1 is still the previous day in UTC.
  EXPECT_EQ(utcDate(utc(2026, 12, 15, 23, 30)), "2026-12-15");
  EXPECT_EQ(helloKey("caromi"), "ludeva.hello.caromi");
}

}  // namespace
}  // namespace caromi
