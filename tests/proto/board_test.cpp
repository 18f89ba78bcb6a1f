// The daily board's part of the contract: names, the dates a run is taken
// for, and the request and reply as both sides read them.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "proto/board.h"

namespace caromi::proto {
namespace {

using nlohmann::json;

// The two shots differ in form so that a round trip covers both: the first has no spin and leaves
// place empty, the second has a negative angle, some spin and a place of two numbers. The result's
// counts, 2 and 0, agree with the two shots listed, so change them together.
Replay dailyRun(const std::string& day) {
  Replay r;
  r.mode = "daily";
  r.day = day;
  r.shots = {{.angle = 0.5, .power = 1, .spin = 0, .place = {}},
             {.angle = -2, .power = 0.4, .spin = 0.5, .place = std::array<double, 2>{300, 200}}};
  r.result = {.over = true, .winner = 0, .shots = {2, 0}};
  return r;
}

TEST(Board, PlayerNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The limits are built from the constants, so those rows follow a change of them: MIN or MAX
  // letters pass, one more than MAX fails. The last two rows are about bytes: a letter outside
  // ASCII in UTF-8, and a zero byte inside the name. The latter gives its length, 3, because a
  // plain literal would end at the zero and test the one-letter name "A" instead.
  const Case cases[] = {{"Ana", true},
                        {"Bo", true},
                        {"Ana K 2", true},
                        {"x", false},
                        {std::string(MIN_PLAYER_NAME, 'a'), true},
                        {std::string(MAX_PLAYER_NAME, 'a'), true},
                        {std::string(MAX_PLAYER_NAME + 1, 'a'), false},
                        {"", false},
                        {"  ", false},
                        {" Ana", false},
                        {"Ana ", false},
                        {"A  na", false},
                        {"O'Brien", false},
                        {"Ana-K", false},
                        {"a_b", false},
                        {"J.", false},
                        {"<b>", false},
                        {"An\"a", false},
                        {"Ana\tK", false},
                        {"Zo\xc3\xab", false},
                        {std::string("A\0a", 3), false}};
  for (const Case& c : cases)
    EXPECT_EQ(isPlayerName(c.name), c.valid) << c.name;
}

TEST(Board, RunsAreTakenForTheDatesSomewhereOnEarth) {
  struct Case {
    const char* day;
    const char* today;
    bool taken;
  };
  // A run is taken for today and for one day on either side, counted on the calendar and not on
  // the digits. On 2028-03-01 the day before is 2028-02-29, a leap day, so 2028-02-28 is two days
  // back and refused. The turn of the year is tried in both directions, and the same day a year
  // earlier is refused.
  const Case cases[] = {{"2026-12-18", "2026-12-18", true},  {"2026-12-17", "2026-12-18", true},
                        {"2026-12-19", "2026-12-18", true},  {"2026-12-16", "2026-12-18", false},
                        {"2026-12-20", "2026-12-18", false}, {"2026-12-31", "2027-01-01", true},
                        {"2027-01-01", "2026-12-31", true},  {"2028-02-29", "2028-03-01", true},
                        {"2028-02-28", "2028-03-01", false}, {"2025-12-18", "2026-12-18", false},
                        {"2026-12-32", "2026-12-18", false}, {"", "2026-12-18", false}};
  for (const Case& c : cases)
    EXPECT_EQ(takesRunOf(c.day, c.today), c.taken) << c.day << " on " << c.today;
  EXPECT_EQ(addDays("2028-02-28", 1), "2028-02-29");
  EXPECT_EQ(addDays("2026-01-01", -1), "2025-12-31");
}

TEST(Board, ARunRequestTravelsAndBadOnesAreRefused) {
  const RunRequest sent{
      .player = "lk_0123456789abcdefghjk", .name = "Ana", .run = dailyRun("2026-12-18")};
  const json good = runRequestJson(sent);
  auto read = readRunRequest(good.dump());
  // The message after the check is evaluated only when the check fails, which is why it may take
  // the BadInput out of the variant: on success that get would throw.
  ASSERT_TRUE(std::holds_alternative<RunRequest>(read)) << std::get<BadInput>(read).message;
  const RunRequest& back = std::get<RunRequest>(read);
  EXPECT_EQ(back.player, sent.player);
  EXPECT_EQ(back.name, "Ana");
  // Comparing the replays as JSON covers the mode, the day, the result and both shots in one step.
  EXPECT_EQ(replayJson(back.run), replayJson(sent.run));

  // Works on a copy of the body that was just accepted and replaces the value at one JSON pointer,
  // so a refusal can be put down to that one place. The good document stays as it was for the next
  // row.
  const auto changed = [&](const char* pointer, json value) {
    json doc = good;
    doc[json::json_pointer(pointer)] = std::move(value);
    return doc.dump();
  };
  json tooMany = good;
  tooMany["run"]["shots"] = json::array();
  // The <= makes one shot more than the limit. Each is a copy of a valid shot, so only their
  // number is wrong.
  for (std::size_t i = 0; i <= MAX_REPLAY_SHOTS; ++i)
    tooMany["run"]["shots"].push_back(good["run"]["shots"][0]);
  json noName = good;
  noName.erase("name");
  const std::pair<std::string, std::string> bad[] = {
      {"not JSON", "{run"},
      {"a list", "[]"},
      {"no name", noName.dump()},
      {"a name out of form", changed("/name", "<b>Ana</b>")},
      {"not a key", changed("/player", "lk_short")},
      {"a run of another mode", changed("/run/mode", "practice")},
      {"a day that is no date", changed("/run/day", "2026-02-30")},
      {"a run that is no object", changed("/run", "shots")},
      {"a shot out of range", changed("/run/shots/0/power", 2)},
      {"more shots than a replay holds", tooMany.dump()},
      {"larger than a run may be", std::string(MAX_RUN_REQUEST_BYTES + 1, ' ')},
      {"nested too deeply",
       std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']')},
  };
  for (const auto& [what, body] : bad)
    EXPECT_TRUE(std::holds_alternative<BadInput>(readRunRequest(body))) << what;
}

TEST(Board, TheReplyTravelsAndABoardOutOfFormIsRefused) {
  BoardReply reply{.date = "2026-12-18", .shots = 9, .runs = {}, .you = {}};
  // Fills the board to its limit with ranks from 1 and shots rising with them: rank 1 has 9 shots
  // and id 101, rank 2 has 10 and id 102.
  for (int i = 1; i <= static_cast<int>(BOARD_SIZE); ++i)
    reply.runs.push_back(
        {.rank = i, .name = "P" + std::to_string(i), .shots = 8 + i, .id = 100 + i});
  reply.you = BoardRun{.rank = 77, .name = "Me", .shots = 90, .id = 7};
  const json good = boardReplyJson(reply);
  auto read = readBoardReply(good.dump());
  ASSERT_TRUE(std::holds_alternative<BoardReply>(read)) << std::get<BadInput>(read).message;
  EXPECT_EQ(std::get<BoardReply>(read), reply);

  json oneMore = good;
  oneMore["runs"].push_back(good["runs"][0]);
  // The extra row takes the next rank, so the order still holds and only the length is over the
  // limit.
  oneMore["runs"].back()["rank"] = BOARD_SIZE + 1;
  json outOfOrder = good;
  // The ranks now begin 2, 1, while each row by itself is still in form.
  std::swap(outOfOrder["runs"][0], outOfOrder["runs"][1]);
  json badName = good;
  badName["runs"][3]["name"] = "<script>";
  json badYou = good;
  badYou["you"]["shots"] = -1;
  for (const json& doc : {oneMore, outOfOrder, badName, badYou})
    EXPECT_TRUE(std::holds_alternative<BadInput>(readBoardReply(doc.dump()))) << doc.dump();

  // The board alone: no count, no run of the asker.
  const BoardReply plain{.date = "2026-12-18", .shots = {}, .runs = {}, .you = {}};
  // The two empty values are written differently: the count of shots is left out altogether, while
  // the asker's run is there as null. A reader can rely on finding "you" and "runs", but not
  // "shots".
  EXPECT_EQ(boardReplyJson(plain), json::parse(R"({"date":"2026-12-18","runs":[],"you":null})"));
}

}  // namespace
}  // namespace caromi::proto
