// The contract between the game and its site: whatever one side writes
// within the limits, the other reads back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "proto/hello.h"
#include "proto/sync.h"

namespace caromi::proto {
namespace {

// An id of the longest form, distinct for each i.
std::string longId(std::size_t i) {
  // The number is closed by a hyphen before the padding, which fills the id to 64 characters. The
  // prefix must stay within 64, because the unsigned subtraction would wrap around.
  std::string id = "item-" + std::to_string(i) + "-";
  return id + std::string(64 - id.size(), 'x');
}

// A key holding everything it may: every limit reached.
Profile fullProfile() {
  Profile p;
  p.gems = MAX_BALANCE_GEMS;
  for (std::size_t i = 0; i < MAX_ITEMS; ++i)
    p.inv.push_back(longId(i));
  // The number at the end keeps the keys apart, since the digit after the name repeats every ten:
  // i = 12 gives season-of-the-long-name2-1012. Equal keys would merge in the map.
  for (std::size_t i = 0; i < MAX_SEASONS; ++i)
    p.seasons["season-of-the-long-name" + std::to_string(i % 10) + "-" + std::to_string(1000 + i)] =
        {.pts = MAX_SEASON_POINTS,
         .free = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         .prem = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  // Steps count from 0, so the last one is a step below the cycle's length. The date is a leap
  // day.
  p.daily = {.last = "2028-02-29", .step = DAILY_CYCLE_STEPS - 1, .total = MAX_DAILY_TOTAL};
  return p;
}

TEST(Contract, AFullKeyTravelsBothWays) {
  const Profile full = fullProfile();
  // Guards the profile itself: had two season keys met, it would hold less than the limit and the
  // test would prove less.
  ASSERT_EQ(full.seasons.size(), MAX_SEASONS);
  ASSERT_FALSE(checkProfile(full).has_value());

  // As a reply: read back unchanged.
  const auto reply = readReply(replyText(full));
  ASSERT_TRUE(std::holds_alternative<Profile>(reply)) << std::get<BadInput>(reply).message;
  EXPECT_EQ(std::get<Profile>(reply), full);

  // As a request from a device holding as much: the site reads it whole, and
  // the site takes a body that large.
  SyncRequest request{.game = "caromi",
                      .delta = -MAX_DELTA_GEMS,
                      .seq = MAX_SEQ,
                      .inv = full.inv,
                      .seasons = full.seasons,
                      .daily = full.daily,
                      .join = true,
                      .player = "lp_abcdefghijklmnopqrstuvwx",
                      .device = "abcdefgh2345"};
  const std::string body = requestJson(request).dump();
  // Ties the limits together: raising the number of items or seasons without room in
  // MAX_REQUEST_BYTES fails here.
  EXPECT_LE(body.size(), MAX_REQUEST_BYTES);
  const auto read = readRequest(body);
  ASSERT_TRUE(std::holds_alternative<SyncRequest>(read)) << std::get<BadInput>(read).message;
  const SyncRequest& back = std::get<SyncRequest>(read);
  EXPECT_EQ(back.inv, request.inv);
  EXPECT_EQ(back.seasons, request.seasons);
  EXPECT_EQ(back.daily, request.daily);
  // The delta was sent at its negative end and the sequence number at its top.
  EXPECT_EQ(back.delta, request.delta);
  EXPECT_EQ(back.seq, request.seq);
}

// What a device holds beyond the limits is fitted so that the site takes it.
TEST(Contract, AFittedRequestIsAlwaysRead) {
  // Nearly every list and number here breaks a rule: a delta five times too large, an ill-formed
  // and a repeated item, a date that does not exist, a step below 0 and a total over its limit.
  SyncRequest r{.game = "caromi",
                .delta = 5 * MAX_DELTA_GEMS,
                .seq = 0,
                .inv = {"Not An Id", "ok-item", "ok-item"},
                .seasons = {},
                .daily = {.last = "2027-02-30", .step = -1, .total = MAX_DAILY_TOTAL + 5},
                .join = false,
                .player = "lk_0123456789abcdefghjk",
                .device = "abcdefgh2345"};
  // These come after ok-item, so the surplus has to be cut from the end for ok-item to stay in
  // front.
  for (std::size_t i = 0; i < MAX_ITEMS + 10; ++i)
    r.inv.push_back(longId(i));
  r.seasons["not a season key"].pts = 1;
  r.seasons["winter-2026"] = {.pts = MAX_SEASON_POINTS * 3, .free = {3, 3, 11, -1}, .prem = {}};
  // With winter-2026 this makes 1101 well-formed keys, enough to go over the season limit.
  for (int i = 0; i < 1100; ++i)
    r.seasons["s" + std::to_string(i) + "-2030"] = {};
  // Changes the request in place; the checks below look at the same object.
  fitRequest(r);
  EXPECT_EQ(r.delta, MAX_DELTA_GEMS);
  EXPECT_EQ(r.inv.size(), MAX_ITEMS);
  EXPECT_EQ(r.inv.front(), "ok-item");
  EXPECT_EQ(r.seasons.size(), MAX_SEASONS);
  EXPECT_EQ(r.seasons.count("not a season key"), 0u);
  // The impossible date becomes empty and the total is cut to its limit, but a step of -1 becomes
  // the last step of the cycle, not 0.
  EXPECT_EQ(r.daily,
            (DailyRecord{.last = "", .step = DAILY_CYCLE_STEPS - 1, .total = MAX_DAILY_TOTAL}));
  const auto read = readRequest(requestJson(r).dump());
  ASSERT_TRUE(std::holds_alternative<SyncRequest>(read)) << std::get<BadInput>(read).message;
}

TEST(Contract, DatesExist) {
  struct Case {
    const char* date;
    bool valid;
  };
  // The century rule is covered from both sides: 2100 divides by 100 but not by 400 and has no
  // leap day, while 2000 divides by 400 and has one. 2026-1-01 fails because the month needs two
  // digits.
  const Case cases[] = {{"2026-12-31", true},  {"2027-02-28", true},  {"2027-02-29", false},
                        {"2027-02-30", false}, {"2028-02-29", true},  {"2100-02-29", false},
                        {"2000-02-29", true},  {"2026-04-31", false}, {"2026-00-10", false},
                        {"2026-12-00", false}, {"2026-1-01", false},  {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(isDateKey(c.date), c.valid) << c.date;
}

TEST(Contract, HelloBody) {
  const HelloPing ping{.game = "caromi", .platform = "windows", .first = 1};
  // The text is compared letter by letter, so the short names, their order and the lack of spaces
  // belong to the contract.
  EXPECT_EQ(helloText(ping), R"({"g":"caromi","p":"windows","n":1})");
  const auto back = readHello(helloText(ping));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->game, "caromi");
  EXPECT_EQ(back->platform, "windows");
  EXPECT_EQ(back->first, 1);
  // Each has something out of form: a count of 2, a capital in the game's name, no platform, a
  // platform that is an object, and a list in place of the object.
  for (const char* bad :
       {R"({"g":"caromi","p":"windows","n":2})", R"({"g":"Caromi","p":"w1","n":0})",
        R"({"g":"caromi","n":0})", R"({"g":"caromi","p":{"x":1},"n":0})", "[]"})
    EXPECT_FALSE(readHello(bad).has_value()) << bad;
}

}  // namespace
}  // namespace caromi::proto
