// The online contract: Glicko-2 against the published worked example, the
// forms a hostile body is refused by, and the match engine's refusals,
// clock and state hand-over.
#include <gtest/gtest.h>

#include <string>

#include "proto/glicko2.h"
#include "proto/online.h"
#include "proto/online_match.h"

namespace caromi::proto {
namespace {

TEST(Glicko2, WorkedExampleOfTheAlgorithmsDescription) {
  // A 1500/200/0.06 player beats a 1400/30 and loses to 1550/100 and
  // 1700/300 in one period (tau 0.5).
  const Rating player{1500, 200, 0.06};
  // The second value in each pair is the player's score against that opponent, 1 for a win and 0
  // for a loss. All three games go into one call because they form one rating period; three calls
  // in turn would move the rating between games and give other numbers.
  const Rating r =
      glicko2(player, {{{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}});
  EXPECT_NEAR(r.rating, 1464.06, 0.01);
  EXPECT_NEAR(r.deviation, 151.52, 0.01);
  EXPECT_NEAR(r.volatility, 0.05999, 0.00001);
  // A period without games only makes the rating less sure.
  const Rating idle = glicko2(player, {});
  // The rating must be exactly unchanged, so it is compared without a tolerance, while the
  // deviation grows a little, from 200 to about 200.27.
  EXPECT_EQ(idle.rating, 1500);
  EXPECT_GT(idle.deviation, 200);
}

TEST(Glicko2, AGameMovesBothWaysAndKeepsTheDeviationInBounds) {
  const Rating win = afterGame(START_RATING, START_RATING, 1);
  const Rating loss = afterGame(START_RATING, START_RATING, 0);
  EXPECT_GT(win.rating, 1500);
  // Both players start equal, so what the winner gains the loser gives up. The small tolerance is
  // for rounding.
  EXPECT_NEAR(win.rating - 1500, 1500 - loss.rating, 1e-9);
  // Left to itself the deviation of a very sure rating would fall further.
  const Rating sure{1500, 10, 0.001};
  // Shows first that the plain formula falls below the floor for this rating. Without it the next
  // check could pass without the limit in afterGame ever being needed.
  ASSERT_LT(glicko2(sure, {{sure, 1}}).deviation, MIN_DEVIATION);
  EXPECT_EQ(afterGame(sure, sure, 1).deviation, MIN_DEVIATION);
}

TEST(OnlineForms, CodesTokensAndIds) {
  // Any 32-bit number must give a code in form, so both ends of the range are among those tried.
  for (std::uint32_t r : {0u, 1u, 12345u, 0x3fffffffu, 0xffffffffu})
    EXPECT_TRUE(isInviteCode(inviteCode(r))) << inviteCode(r);
  EXPECT_EQ(normalCode("k7p-2qx"), "K7P-2QX");
  // Each row breaks one thing: no dash, a short group, the digit 0, the letter I, an underscore
  // for the dash, a long group, and nothing at all.
  for (const char* bad : {"K7P2QX", "K7P-2Q", "K0P-2QX", "KIP-2QX", "K7P_2QX", "K7P-2QXX", ""})
    EXPECT_FALSE(isInviteCode(bad)) << bad;
  EXPECT_NE(inviteCode(1), inviteCode(2));
  EXPECT_TRUE(isMatchId("m0123456789abcdef"));
  // The hex digits must be lower case. The bad seat token below is one digit short, 31 instead of
  // 32.
  EXPECT_FALSE(isMatchId("m0123456789ABCDEF"));
  EXPECT_TRUE(isSeatToken("st_0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(isSeatToken("st_0123456789abcdef0123456789abcde"));
}

TEST(OnlineForms, BodiesOutOfFormAreRefused) {
  const std::string key = "lk_abcdefghjkmnpqrstvwx";
  ASSERT_TRUE(std::holds_alternative<EnterRequest>(
      readEnter(R"({"player":")" + key + R"(","name":"Ann 2"})", false)));
  // With true a code is required. It is typed in small letters here and comes back in capitals, so
  // what follows sees one spelling.
  const auto joined =
      readEnter(R"({"player":")" + key + R"(","name":"Ann","code":"k7p-2qx"})", true);
  ASSERT_TRUE(std::holds_alternative<EnterRequest>(joined));
  EXPECT_EQ(std::get<EnterRequest>(joined).code, "K7P-2QX");
  // Left without its closing brace on purpose: each body below adds its own fields and the brace
  // that ends the object.
  const std::string m = R"({"match":"m0123456789abcdef")";
  ASSERT_TRUE(std::holds_alternative<SeatRequest>(
      readSeatRequest(m + R"(,"shot":{"angle":1,"power":0.5,"spin":0,"place":[300,500]}})")));
  struct Case {
    std::string body;
    bool join;
  };
  // The row with OOO-OOO has a code of the right shape and a good player and name, so it is its
  // letters that are refused.
  const Case enters[] = {
      {R"({"player":")" + key + R"(","name":" Ann"})", false},  // name (isPlayerName)
      {R"({"player":"nokey","name":"Ann"})", false},            // key
      {R"({"player":")" + key + R"(","name":"Ann"})", true},    // join, no code
      {R"({"player":")" + key + R"(","name":"Ann","code":"OOO-OOO"})", true},
      {std::string(MAX_ONLINE_REQUEST_BYTES + 1, ' '), false},
      {"[[[[[[[[[[[]]]]]]]]]]]", false},
  };
  for (const Case& c : enters)
    EXPECT_TRUE(std::holds_alternative<BadInput>(readEnter(c.body, c.join))) << c.body;
  // The bodies in turn: a match id out of form, a shot without spin, an angle given as text, a
  // place with one number, angle and power outside a shot, and message numbers above and below the
  // range.
  for (const std::string& body :
       {std::string(R"({"match":"x"})"), m + R"(,"shot":{"angle":1,"power":0.5}})",
        m + R"(,"shot":{"angle":"1","power":0.5,"spin":0}})",
        m + R"(,"shot":{"angle":1,"power":0.5,"spin":0,"place":[1]}})",
        m + R"(,"angle":1,"power":2})", m + R"(,"message":6})", m + R"(,"message":-1})"})
    EXPECT_TRUE(std::holds_alternative<BadInput>(readSeatRequest(body))) << body;
}

TEST(OnlineForms, TheRatingsBoardTravelsWholeAndOneOutOfFormIsRefused) {
  RatingBoard board;
  board.players = {{.rank = 1, .name = "Ana K", .rating = 1662, .games = 3},
                   {.rank = 2, .name = "Bo", .rating = 1338, .games = 3}};
  const auto read = readRatingBoard(ratingBoardJson(board).dump());
  ASSERT_TRUE(std::holds_alternative<RatingBoard>(read));
  EXPECT_EQ(std::get<RatingBoard>(read).players, board.players);
  const std::string row = R"({"rank":1,"name":"Bo","rating":1500,"games":1})";
  std::string tooMany = R"({"players":[)" + row;
  // One row is already in the text, so this loop brings the number to one more than the limit. The
  // list is closed where the body is used.
  for (std::size_t i = 1; i <= RATING_BOARD_SIZE; ++i)
    tooMany += "," + row;
  for (const std::string& body :
       {std::string(R"({"players":{}})"), std::string(R"({"players":[1]})"),
        std::string(R"({"players":[{"rank":1,"name":"<b>","rating":1500,"games":1}]})"),
        std::string(R"({"players":[{"rank":0,"name":"Bo","rating":1500,"games":1}]})"),
        std::string(R"({"players":[{"rank":1,"name":"Bo","rating":-5,"games":1}]})"),
        std::string(R"({"players":[{"rank":1,"name":"Bo","games":1}]})"), tooMany + "]}"})
    EXPECT_TRUE(std::holds_alternative<BadInput>(readRatingBoard(body))) << body.substr(0, 80);
}

TEST(OnlineForms, EventsTravelWhole) {
  OnlineGame g(7, {"Ann", "Bob"}, 0);
  EventsReply reply;
  reply.last = 3;
  reply.turn = 1;
  Event start;
  start.n = 1;
  start.seed = 7;
  start.names = {"Ann", "Bob"};
  start.ratings = {1500, 1612.5};
  start.game = 1;
  start.state = g.state();
  start.hash = g.hash();
  Event shot;
  shot.n = 2;
  shot.kind = EventKind::shot;
  shot.seat = 0;
  // Both numbers of the place have a fraction, so a reader or writer that rounds to whole units
  // would fail the comparison of shots below.
  shot.shot = OnlineShot{0.1, 0.9, -0.5, std::array<double, 2>{380.25, 499.125}};
  shot.foul = "No ball hit";
  Event over;
  over.n = 3;
  over.kind = EventKind::over;
  over.seat = 1;
  over.winner = 0;
  over.reason = "Bob left the game";
  over.before = {1500, 1500};
  over.after = {1662.3, 1337.7};
  over.points = {SEASON_POINTS_WIN, SEASON_POINTS_LOSS};
  reply.events = {start, shot, over};
  const auto read = readEvents(eventsJson(reply).dump());
  ASSERT_TRUE(std::holds_alternative<EventsReply>(read));
  const EventsReply& back = std::get<EventsReply>(read);
  ASSERT_EQ(back.events.size(), 3u);
  // States and numbers are compared exactly, with no tolerance: a double must come out of the JSON
  // text with the value it went in with.
  EXPECT_EQ(back.events[0].state, start.state);
  EXPECT_EQ(back.events[0].ratings, start.ratings);
  EXPECT_EQ(back.events[1].shot, shot.shot);
  EXPECT_EQ(back.events[2].after, over.after);
  // Out of order, or twice, is refused.
  for (const std::vector<Event>& wrong : {std::vector<Event>{shot, start}, {start, start}}) {
    // The event numbers must rise along the list: here they are 2, 1 and then 1, 1. Each event was
    // accepted above, so only the order is at fault.
    reply.events = wrong;
    EXPECT_TRUE(std::holds_alternative<BadInput>(readEvents(eventsJson(reply).dump())));
  }
}

TEST(OnlineGame, RefusedShotsChangeNothing) {
  // The last argument is the seat that shoots first, here Bob's. That is why seat 0 is out of turn
  // below.
  OnlineGame g(11, {"Ann", "Bob"}, 1);
  const std::string before = g.hash();
  struct Case {
    int seat;
    OnlineShot shot;
    int status;
  };
  // The impossible shots all come from the seat whose turn it is, so the answer is about the shot
  // itself and cannot be SHOT_NOT_NOW.
  const Case cases[] = {
      {0, {0, 0.8, 0, {}}, SHOT_NOT_NOW},                                   // out of turn
      {1, {0, 1.01, 0, {}}, SHOT_IMPOSSIBLE},                               // power
      {1, {0, -0.01, 0, {}}, SHOT_IMPOSSIBLE},                              // power
      {1, {0, 0.8, 1.5, {}}, SHOT_IMPOSSIBLE},                              // spin
      {1, {0, 0.8, 0, std::array<double, 2>{1500, 500}}, SHOT_IMPOSSIBLE},  // beyond the kitchen
      {1, {0, 0.8, 0, std::array<double, 2>{-50, 500}}, SHOT_IMPOSSIBLE},   // off the table
  };
  for (const Case& c : cases)
    EXPECT_EQ(g.check(c.seat, c.shot).status, c.status) << c.seat << " " << c.shot.power;
  EXPECT_EQ(g.hash(), before);
  // A status of 0 means the shot may be played. It shows that the refused shots before it did not
  // use up the turn.
  EXPECT_EQ(g.check(1, {0, 0.8, 0, std::array<double, 2>{300, 450}}).status, 0);
  g.shoot(1, {0, 0.8, 0, std::array<double, 2>{300, 450}});
  EXPECT_NE(g.hash(), before);
}

TEST(OnlineGame, ThreeClocksInARowLoseAndAShotEndsTheRun) {
  OnlineGame g(3, {"Ann", "Bob"}, 0);
  // Each call counts a miss for the seat to shoot and passes the turn with the ball in hand. The
  // three calls before the break leave Ann with 2 misses and Bob with 1.
  g.clockRanOut();  // Ann
  EXPECT_EQ(g.toShoot(), 1);
  EXPECT_TRUE(g.game().hand);
  EXPECT_TRUE(g.game().kitchen);  // not broken yet: from the kitchen
  g.clockRanOut();                // Bob
  g.clockRanOut();                // Ann: 2
  EXPECT_EQ(g.missesInARow(0), 2);
  ASSERT_EQ(g.check(1, {0, 1, 0, {}}).status, 0);
  g.shoot(1, {0, 1, 0, {}});  // Bob breaks: his run ends
  EXPECT_EQ(g.missesInARow(1), 0);
  // Bob may keep the turn after his break, so he plays soft shots until it passes to Ann or the
  // game ends. Ann must be the one to shoot when the clock next runs out, or the miss would be
  // counted for Bob.
  while (!g.over() && g.toShoot() == 1)
    g.shoot(1, {3.1, 0.3, 0, {}});
  if (g.over()) GTEST_SKIP() << "the break's seed ended the game";
  g.clockRanOut();  // Ann: 3
  // Ann's count was still 2: only a player's own shot ends that player's run, not the other's.
  ASSERT_TRUE(g.over());
  EXPECT_EQ(g.game().winner, 1);
  EXPECT_EQ(g.game().reason, "Ann ran out of time three times");
}

TEST(OnlineGame, AClientWithAnotherStateTakesTheSites) {
  OnlineGame site(5, {"Ann", "Bob"}, 0);
  OnlineGame client(5, {"Ann", "Bob"}, 0);
  site.shoot(0, {0.02, 1, 0.3, {}});
  client.shoot(0, {0.02, 1, 0.3, {}});
  // The same seed and the same shot must give the same table on both sides; the rest of the test
  // builds on that.
  ASSERT_EQ(client.hash(), site.hash());
  TableState wrong = client.state();
  // A difference far too small to see must still change the hash. The client takes this table all
  // the same, since it is in form; take does not compare it with the client's own.
  wrong.balls[3].x += 1e-9;
  wrong.fouls += 1;
  wrong.reason = "junk";
  ASSERT_TRUE(client.take(wrong));
  EXPECT_EQ(client.state(), wrong);
  EXPECT_NE(client.hash(), site.hash());
  // Through JSON, every bit: the hash agrees again and so do later shots.
  ASSERT_TRUE(client.take(*readTable(nlohmann::json::parse(tableJson(site.state()).dump()))));
  EXPECT_EQ(client.hash(), site.hash());
  EXPECT_EQ(client.state(), site.state());
  const int next = site.toShoot();
  const OnlineShot shot{2.5, 0.7, -0.2, {}};
  // The shot below carries no place for the ball, so it is only tried when the site has no ball in
  // hand.
  if (site.game().hand) GTEST_SKIP() << "ball in hand";
  site.shoot(next, shot);
  client.shoot(next, shot);
  EXPECT_EQ(client.hash(), site.hash());
  TableState bad = site.state();
  // Both sides hold the same table here, so this group is the only difference. A refused table
  // must leave the client untouched, which the last hash shows.
  bad.groups[0] = 3;
  EXPECT_FALSE(client.take(bad));
  EXPECT_EQ(client.hash(), site.hash());
}

}  // namespace
}  // namespace caromi::proto
