// Reading sync requests and the merge rules, without a store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "site/sync_rules.h"

namespace caromi::site {
namespace {

using nlohmann::json;

// A key in the lk_ form: the prefix and 20 characters, the exact length that isPlayerKey accepts.
// The tests below share it through goodRequest.
const std::string KEY = "lk_0123456789abcdefghjk";

// A request that passes every check of parseSyncRequest. Tests copy it and change one part, so a
// different outcome can only come from that part; keep it valid, or the refusal cases below would
// pass for the wrong reason.
json goodRequest() {
  return {{"game", "caromi"},
          {"delta", 30},
          {"seq", 1},
          {"inv", {"winter-table", "candy-cue"}},
          {"seasons", {{"winter-2026", {{"pts", 120}, {"free", {0, 1}}, {"prem", json::array()}}}}},
          {"daily", {{"last", "2026-12-14"}, {"step", 3}, {"total", 10}}},
          {"join", false},
          {"player", KEY},
          {"device", "abcdefgh2345"}};
}

// Reads a body that must be valid. ADD_FAILURE records the reason but does not stop a function
// that returns a value; std::get then throws on a BadInput, which ends the test.
SyncRequest parsed(const json& body) {
  auto r = parseSyncRequest(body.dump());
  if (auto* bad = std::get_if<BadInput>(&r)) ADD_FAILURE() << bad->message;
  return std::get<SyncRequest>(r);
}

TEST(SiteKeys, BothStoredFormsAndNothingElse) {
  struct Case {
    std::string key;
    bool valid;
  };
  // Each refused key breaks one rule. The one with a dash still has the full 24 characters after
  // lp_, so length alone would not catch it.
  const Case cases[] = {
      {KEY, true},
      {"lp_abcdefghijklmnopqrstuvwx", true},
      {"lk_0123456789abcdefghj", false},    // 19 characters
      {"lk_0123456789abcdefghjkm", false},  // 21
      {"lk_0123456789abcdefghik", false},   // i is not in the key alphabet
      {"lk_0123456789ABCDEFGHJK", false},   // upper case
      {"lp_abcdefghijklmnopqrstuvw", false},
      {"lp_abcdefghijklmnopqrstuv-x", false},
      {"lx_0123456789abcdefghjk", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isPlayerKey(c.key), c.valid) << c.key;
}

TEST(SiteKeys, HashIsHexSha256AndNeverTheKey) {
  const std::string h = keyHash(KEY);
  EXPECT_EQ(h.size(), 64u);
  // Searches without the lk_ prefix, so that a hash carrying just the secret part would fail too.
  EXPECT_EQ(h.find(KEY.substr(3)), std::string::npos);
  // The well-known SHA-256 digest of "abc" pins the algorithm and the lower-case hex form.
  // Profiles are looked up by this hash, so any change to it would cut stored players off from
  // their records.
  EXPECT_EQ(keyHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SiteSyncRequest, ReadsEveryMember) {
  const SyncRequest r = parsed(goodRequest());
  EXPECT_EQ(r.game, "caromi");
  EXPECT_EQ(r.delta, 30);
  EXPECT_EQ(r.inv, (std::vector<std::string>{"winter-table", "candy-cue"}));
  // Must hold before at() below, which throws for a missing season.
  ASSERT_EQ(r.seasons.count("winter-2026"), 1u);
  EXPECT_EQ(r.seasons.at("winter-2026").free, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.daily.last, "2026-12-14");
  EXPECT_EQ(r.player, KEY);
}

// Leaving a part out and sending null count the same: each gives the empty value of its type, and
// a missing join reads as false.
TEST(SiteSyncRequest, OptionalPartsMayBeMissingOrNull) {
  json body = goodRequest();
  body.erase("inv");
  body.erase("join");
  body["seasons"] = nullptr;
  body.erase("daily");
  const SyncRequest r = parsed(body);
  EXPECT_TRUE(r.inv.empty());
  EXPECT_TRUE(r.seasons.empty());
  EXPECT_EQ(r.daily, DailyRecord{});
  EXPECT_FALSE(r.join);
}

TEST(SiteSyncRequest, BadInputIsRefusedWithAReason) {
  struct Case {
    std::string name;
    std::function<void(json&)> spoil;
  };
  // Each case makes one change to a good request, with numbers just past their limit where there
  // is one. 18446744073709551615 needs its own case: turned into a signed 64-bit number it becomes
  // -1, an acceptable delta, so the size must be checked before converting. 30 February has the
  // shape of a date and a month in range, so only a calendar check refuses it.
  const std::vector<Case> cases = {
      {"game missing", [](json& b) { b.erase("game"); }},
      {"game a number", [](json& b) { b["game"] = 7; }},
      {"game out of pattern", [](json& b) { b["game"] = "Caromi!"; }},
      {"delta missing", [](json& b) { b.erase("delta"); }},
      {"delta a fraction", [](json& b) { b["delta"] = 1.5; }},
      {"delta a text", [](json& b) { b["delta"] = "30"; }},
      {"delta too large", [](json& b) { b["delta"] = proto::MAX_DELTA_GEMS + 1; }},
      {"delta too small", [](json& b) { b["delta"] = -proto::MAX_DELTA_GEMS - 1; }},
      {"delta beyond 64 bits", [](json& b) { b["delta"] = 18446744073709551615ull; }},
      {"seq zero", [](json& b) { b["seq"] = 0; }},
      {"seq a text", [](json& b) { b["seq"] = "1"; }},
      {"inv not a list", [](json& b) { b["inv"] = "winter-table"; }},
      {"inv holds a number", [](json& b) { b["inv"] = {1}; }},
      {"inv id out of pattern", [](json& b) { b["inv"] = {"Winter Table"}; }},
      {"inv id too long", [](json& b) { b["inv"] = {std::string(65, 'a')}; }},
      {"inv too long",
       [](json& b) { b["inv"] = std::vector<std::string>(proto::MAX_ITEMS + 1, "aa"); }},
      {"seasons a list", [](json& b) { b["seasons"] = json::array(); }},
      {"season key without year",
       [](json& b) {
         // The double braces build an object with one member, so the key is what is wrong here and
         // not the type.
         b["seasons"] = {{"winter", json::object()}};
       }},
      {"season key bad year",
       [](json& b) {
         b["seasons"] = {{"winter-26", json::object()}};
       }},
      {"season progress a number",
       [](json& b) {
         b["seasons"] = {{"winter-2026", 5}};
       }},
      {"pts negative", [](json& b) { b["seasons"]["winter-2026"]["pts"] = -1; }},
      {"pts a text", [](json& b) { b["seasons"]["winter-2026"]["pts"] = "5"; }},
      {"tier 10", [](json& b) { b["seasons"]["winter-2026"]["free"] = {10}; }},
      {"tier -1", [](json& b) { b["seasons"]["winter-2026"]["prem"] = {-1}; }},
      {"tier list a number", [](json& b) { b["seasons"]["winter-2026"]["free"] = 3; }},
      {"tier list too long",
       [](json& b) {
         // Every entry is a valid tier, so a check of the values alone would let this list
         // through.
         b["seasons"]["winter-2026"]["free"] = std::vector<int>(proto::MAX_TIER_LIST + 1, 0);
       }},
      {"daily a list", [](json& b) { b["daily"] = json::array(); }},
      {"daily.last not a date", [](json& b) { b["daily"]["last"] = "14/12/2026"; }},
      {"daily.last month 13", [](json& b) { b["daily"]["last"] = "2026-13-01"; }},
      {"daily.last 30 February", [](json& b) { b["daily"]["last"] = "2027-02-30"; }},
      {"daily.step 7", [](json& b) { b["daily"]["step"] = 7; }},
      {"join a text", [](json& b) { b["join"] = "yes"; }},
      {"player missing", [](json& b) { b.erase("player"); }},
      {"player not a key", [](json& b) { b["player"] = "LUD-01234-56789-ABCDE-FGHJK"; }},
      {"device out of pattern", [](json& b) { b["device"] = "ABC"; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, because spoil changes it in place and one case must not carry
    // over into the next.
    json body = goodRequest();
    c.spoil(body);
    auto r = parseSyncRequest(body.dump());
    // Stops the test here, since std::get below would throw if the request had been accepted.
    ASSERT_TRUE(std::holds_alternative<BadInput>(r)) << c.name;
    EXPECT_FALSE(std::get<BadInput>(r).message.empty()) << c.name;
  }
  // Broken JSON, and sound JSON that is not an object. The last text nests 10,000 lists: it must
  // come back as a refusal and not exhaust the stack.
  const std::string notRequests[] = {
      "", "{", "[]", "null", "\"text\"", "42", std::string(10'000, '[') + std::string(10'000, ']')};
  for (const auto& body : notRequests)
    EXPECT_TRUE(std::holds_alternative<BadInput>(parseSyncRequest(body))) << body.substr(0, 20);
}

TEST(SiteSync, MergeRules) {
  // The stored record overlaps the request in part, so that each rule has something to decide: an
  // item both sides have, a season both have with different values, and an item and a season the
  // request does not mention.
  Profile stored;
  stored.gems = 100;
  stored.inv = {"candy-cue", "other-game-item"};
  stored.seasons["winter-2026"] = {.pts = 300, .free = {2}, .prem = {0}};
  stored.seasons["autumn-2026"] = {.pts = 50, .free = {}, .prem = {}};
  stored.daily = {.last = "2026-12-10", .step = 2, .total = 5};

  // No mark is passed, so the whole delta counts: 100 + 30 = 130.
  const SyncStep step = applySync(stored, std::nullopt, parsed(goodRequest()));
  ASSERT_TRUE(step.error.empty()) << step.error;
  const Profile& p = step.profile;
  EXPECT_EQ(p.gems, 130);
  // A union in stored order: candy-cue is on both sides and stays once, winter-table is new and
  // goes to the end, and the item the request leaves out is kept.
  EXPECT_EQ(p.inv, (std::vector<std::string>{"candy-cue", "other-game-item", "winter-table"}));
  EXPECT_EQ(p.seasons.at("winter-2026").pts, 300);  // the larger value stays
  // Tiers merge like items, without sorting: {2} and {0, 1} give {2, 0, 1}.
  EXPECT_EQ(p.seasons.at("winter-2026").free, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(p.seasons.at("winter-2026").prem, (std::vector<int>{0}));
  EXPECT_EQ(p.seasons.at("autumn-2026").pts, 50);
  // The later date wins and brings its whole record along; step and total are not merged one by
  // one.
  EXPECT_EQ(p.daily, (DailyRecord{.last = "2026-12-14", .step = 3, .total = 10}));

  const json reply = json::parse(step.reply);
  EXPECT_EQ(reply["gems"], 130);
  EXPECT_EQ(reply["inv"].size(), 3u);
  EXPECT_EQ(reply["seasons"]["winter-2026"]["free"], json({2, 0, 1}));
  EXPECT_EQ(reply["daily"]["last"], "2026-12-14");
  // The mark holds the sequence number and the delta already applied, which is what a later retry
  // is measured against.
  EXPECT_EQ(step.mark.seq, 1);
  EXPECT_EQ(step.mark.delta, 30);
  // The reply's exact text: members and season keys in order, no spaces.
  EXPECT_EQ(step.reply, R"({"daily":{"last":"2026-12-14","step":3,"total":10},"gems":130,)"
                        R"("inv":["candy-cue","other-game-item","winter-table"],)"
                        R"("seasons":{"autumn-2026":{"free":[],"prem":[],"pts":50},)"
                        R"("winter-2026":{"free":[2,0,1],"prem":[0],"pts":300}}})");
}

TEST(SiteSync, BalanceNeverBelowZeroAndAnEarlierDailyRecordLoses) {
  Profile stored;
  stored.gems = 20;
  stored.daily = {.last = "2026-12-20", .step = 5, .total = 40};
  json body = goodRequest();
  // 20 - 150 would be -130; the balance stops at 0 and the sync is still accepted. The request's
  // daily record is of 14 December, before the stored 20 December, so the stored one stays whole.
  body["delta"] = -150;
  const SyncStep step = applySync(stored, std::nullopt, parsed(body));
  EXPECT_EQ(step.profile.gems, 0);
  EXPECT_EQ(step.profile.daily, stored.daily);
}

TEST(SiteSync, ARetryAddsNothingAndAnswersWithTheRecordAsItIsNow) {
  const SyncRequest first = parsed(goodRequest());
  const SyncStep one = applySync(Profile{}, std::nullopt, first);
  // Another device's sync changed the record meanwhile; the retry adds
  // nothing and is answered with the record as it is now (the device then
  // shows the key's balance plus what it still has pending).
  Profile now = one.profile;
  now.gems += 500;
  // Same sequence number and same delta as the mark, so nothing is left to add: the balance stays
  // at 530 and not 560.
  const SyncStep again = applySync(now, one.mark, first);
  EXPECT_TRUE(again.replay);
  EXPECT_EQ(again.reply, replyJson(now));
  EXPECT_EQ(again.profile.gems, now.gems);
}

TEST(SiteSync, ARetryWithMoreGemsAddsOnlyTheNewOnes) {
  SyncRequest request = parsed(goodRequest());
  const SyncStep one = applySync(Profile{}, std::nullopt, request);
  ASSERT_EQ(one.profile.gems, 30);
  // The reply was lost; 20 more gems were won before the retry.
  request.delta = 50;
  // The mark says 30 of sequence 1 are already in, so a delta of 50 adds 50 - 30 = 20.
  const SyncStep again = applySync(one.profile, one.mark, request);
  EXPECT_FALSE(again.replay);
  EXPECT_EQ(again.profile.gems, 50);
  // The next sequence number applies its whole delta.
  request.seq = 2;
  request.delta = 5;
  EXPECT_EQ(applySync(again.profile, again.mark, request).profile.gems, 55);
}

TEST(SiteSync, LimitsRefuseWithoutChange) {
  Profile full;
  // None of these names is in the request, so merging its two items would pass the cap.
  for (std::size_t i = 0; i < proto::MAX_ITEMS; ++i)
    full.inv.push_back("item-" + std::to_string(i));
  const SyncStep step = applySync(full, std::nullopt, parsed(goodRequest()));
  EXPECT_FALSE(step.error.empty());

  Profile rich;
  // Already at the largest balance, so the request's 30 gems cannot be added. The sync is refused,
  // not cut down to fit.
  rich.gems = proto::MAX_BALANCE_GEMS;
  EXPECT_FALSE(applySync(rich, std::nullopt, parsed(goodRequest())).error.empty());
}

TEST(SiteSync, StoredColumnsRoundTripAndBadColumnsReadAsEmpty) {
  const Profile p = applySync(Profile{}, std::nullopt, parsed(goodRequest())).profile;
  // The texts written for the columns must read back as an equal profile, or a record would change
  // just by being stored and loaded.
  EXPECT_EQ(profileFromColumns(p.gems, invText(p.inv), seasonsText(p.seasons), dailyText(p.daily)),
            p);
  // A negative balance, broken JSON, a list in place of an object and members of the wrong type
  // each fall back to the default without an error.
  const Profile bad = profileFromColumns(-5, "{", "[1]", "{\"last\": 3, \"step\": \"x\"}");
  EXPECT_EQ(bad, Profile{});
  // What an older server let in, mended so that the key can sync again.
  const Profile old =
      profileFromColumns(proto::MAX_BALANCE_GEMS + 1, R"(["ok-item","Not An Id"])",
                         R"({"winter-2026":{"pts":5000000000,"free":[1,1,12]},"winter":{"pts":1}})",
                         R"({"last":"2027-02-30","step":9,"total":-3})");
  // Numbers above a limit are lowered to it, while ids and season keys that do not fit the pattern
  // are dropped and the good ones beside them stay.
  EXPECT_EQ(old.gems, proto::MAX_BALANCE_GEMS);
  EXPECT_EQ(old.inv, std::vector<std::string>{"ok-item"});
  ASSERT_EQ(old.seasons.size(), 1u);
  EXPECT_EQ(old.seasons.at("winter-2026").pts, proto::MAX_SEASON_POINTS);
  // From [1,1,12] the repeat and the tier out of range go, leaving one 1.
  EXPECT_EQ(old.seasons.at("winter-2026").free, std::vector<int>{1});
  // A daily record with an impossible date is reset as a whole.
  EXPECT_EQ(old.daily, DailyRecord{});
  EXPECT_FALSE(proto::checkProfile(old).has_value());
}

}  // namespace
}  // namespace caromi::site
