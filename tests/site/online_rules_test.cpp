// The match rules both online halls call (site/online_rules.h), over plain
// values and a clock passed in.
#include "site/online_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

namespace {

using caromi::proto::Event;
using caromi::proto::EventKind;
using caromi::proto::OnlineGame;
using caromi::proto::SeatRequest;
using caromi::site::MAX_MATCH_EVENTS;
using caromi::site::online_rules::Time;
namespace rules = caromi::site::online_rules;
using std::chrono::milliseconds;

// A new game with seat 0 to shoot. The tests hand it to the rules as an optional and change it in
// place, for instance with a forfeit that ends it.
std::optional<OnlineGame> aGame() {
  return OnlineGame(7, {"Ada", "Bo"}, 0);
}

// The rules answer with a variant that holds either a Response, which is a refusal, or their own
// result. So 0 here means nothing was refused, and another value is the refusal's HTTP status.
int statusOf(const auto& outcome) {
  const auto* res = std::get_if<caromi::site::Response>(&outcome);
  return res ? res->status : 0;
}

TEST(OnlineRules, AimIsKeptForTheSeatToShootAtItsRate) {
  std::optional<OnlineGame> game = aGame();
  ASSERT_EQ(game->toShoot(), 0);
  const SeatRequest r{.match = "m", .shot = {}, .angle = 1.5, .power = 0.5, .message = {}};
  // The integer division rounds down to whole milliseconds: a rate of 30 would give 33. The checks
  // at the edge below hold as long as the rule's own interval comes to the same number.
  const milliseconds interval(1000 / caromi::proto::MAX_AIM_UPDATES_PER_SECOND);
  Time last{};
  auto first = rules::aim(r, game, false, 0, milliseconds(5000), last);
  ASSERT_TRUE(std::get<std::optional<Event>>(first));
  EXPECT_EQ(std::get<std::optional<Event>>(first)->kind, EventKind::aim);
  EXPECT_EQ(last, milliseconds(5000));
  // One millisecond short of the interval the aim is dropped with an empty result, not an error.
  // The drop must leave `last` at 5000, or the next call, a single millisecond later, would be
  // dropped too.
  EXPECT_FALSE(std::get<std::optional<Event>>(
      rules::aim(r, game, false, 0, milliseconds(5000) + interval - milliseconds(1), last)));
  EXPECT_TRUE(std::get<std::optional<Event>>(
      rules::aim(r, game, false, 0, milliseconds(5000) + interval, last)));
  // Not the seat to shoot, or while a shot is played: dropped.
  EXPECT_FALSE(
      std::get<std::optional<Event>>(rules::aim(r, game, false, 1, milliseconds(9000), last)));
  EXPECT_FALSE(
      std::get<std::optional<Event>>(rules::aim(r, game, true, 0, milliseconds(9000), last)));
  // A request without a power is malformed, so it gets a status instead of being dropped silently.
  SeatRequest noPower = r;
  noPower.power.reset();
  EXPECT_EQ(statusOf(rules::aim(noPower, game, false, 0, milliseconds(9000), last)), 400);
}

TEST(OnlineRules, MessagesOneASecondUntilTheMatchIsFull) {
  const SeatRequest r{.match = "m", .shot = {}, .angle = {}, .power = {}, .message = 2};
  Time last{};
  EXPECT_EQ(statusOf(rules::say(r, 0, 1, milliseconds(3000), last)), 0);
  EXPECT_EQ(last, milliseconds(3000));
  // The refusal at 3999 must not move `last`: the next message passes at 4000 because it is
  // measured from 3000.
  EXPECT_EQ(statusOf(rules::say(r, 0, 1, milliseconds(3999), last)), 429);
  EXPECT_EQ(statusOf(rules::say(r, 0, 1, milliseconds(4000), last)), 0);
  // Five seconds after the last message the rate no longer matters, so the 409 comes from the full
  // match alone.
  EXPECT_EQ(statusOf(rules::say(r, MAX_MATCH_EVENTS, 1, milliseconds(9000), last)), 409);
}

TEST(OnlineRules, AGameOverRatesBothSeatsAndGivesTheirPoints) {
  std::optional<OnlineGame> game = aGame();
  const std::array<caromi::proto::Rating, 2> before{caromi::proto::START_RATING,
                                                    caromi::proto::START_RATING};
  EXPECT_FALSE(rules::endOf(game, before));
  game->forfeit(1, "gone");
  const auto end = rules::endOf(game, before);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->over.kind, EventKind::over);
  EXPECT_EQ(end->over.winner, 0);
  // Both seats start from the same rating, so a win has to raise one and lower the other.
  EXPECT_GT(end->after[0].rating, before[0].rating);
  EXPECT_LT(end->after[1].rating, before[1].rating);
  EXPECT_EQ(end->over.after[1], end->after[1].rating);
  EXPECT_EQ(end->over.points[0], caromi::proto::SEASON_POINTS_WIN);
  EXPECT_EQ(end->over.points[1], caromi::proto::SEASON_POINTS_LOSS);
}

TEST(OnlineRules, ARematchStartsOnceBothOfferWithTheOtherBreaking) {
  std::optional<OnlineGame> game = aGame();
  EXPECT_TRUE(rules::rematchRefused(game, true, false, 0));  // still played
  game->forfeit(0, "left");
  // This is the accepted call. The two after it change one argument each, so each refusal has a
  // single cause.
  EXPECT_FALSE(rules::rematchRefused(game, true, false, 0));
  EXPECT_TRUE(rules::rematchRefused(game, true, true, 0));
  EXPECT_TRUE(rules::rematchRefused(game, true, false, MAX_MATCH_EVENTS));
  std::array<bool, 2> offered{false, false};
  int breaker = 0;
  const auto first = rules::offerRematch(1, offered[1], offered[0], breaker);
  ASSERT_TRUE(first.offered);
  EXPECT_EQ(first.offered->seat, 1);
  EXPECT_FALSE(first.starts);
  // The first offer set offered[1], so a second one from the same seat gives no event and leaves
  // the breaker alone.
  EXPECT_FALSE(rules::offerRematch(1, offered[1], offered[0], breaker).offered);
  EXPECT_EQ(breaker, 0);
  // Seat 0 finds the other seat's flag already set: its offer starts the rematch and the break
  // passes from 0 to 1.
  const auto second = rules::offerRematch(0, offered[0], offered[1], breaker);
  EXPECT_TRUE(second.offered && second.starts);
  EXPECT_EQ(breaker, 1);
}

TEST(OnlineRules, EventsReplyStartsAfterTheNumberAskedAndIsCapped) {
  std::vector<Event> log(caromi::proto::MAX_EVENTS_PER_REPLY + 5);
  for (std::size_t i = 0; i < log.size(); ++i) {
    log[i].kind = EventKind::left;
    // Event numbers start at 1, one ahead of the index.
    log[i].n = static_cast<std::int64_t>(i) + 1;
  }
  const auto last = static_cast<std::int64_t>(log.size());
  // Asking after 2 leaves three events more than a reply may hold, so the cap is what ends it.
  // `last` still gives the end of the whole log, which tells a reader that more is waiting.
  const auto read = caromi::proto::readEvents(rules::eventsReply(last, 1, log, 2).body);
  const auto& reply = std::get<caromi::proto::EventsReply>(read);
  ASSERT_EQ(reply.events.size(), caromi::proto::MAX_EVENTS_PER_REPLY);
  EXPECT_EQ(reply.events.front().n, 3);
  EXPECT_EQ(reply.last, last);
  EXPECT_EQ(reply.turn, 1);
}

}  // namespace
