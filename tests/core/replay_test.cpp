// A game told as its start and its shots plays again to the same state, in
// every mode, through its document; shots that could not have been struck
// and documents that are not replays are refused.
#include "core/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/planner.h"
#include "proto/replay.h"

namespace caromi {
namespace {

// The computer plays both sides of a game from `start`, as a replay records it.
proto::Replay played(const GameStart& start, int level, std::uint32_t seed, Game& game) {
  game = *startGame(start);
  proto::Replay r;
  r.mode = std::string(modeName(start.mode));
  r.seed = start.seed;
  r.day = start.day;
  r.level = start.level;
  r.names = start.names;
  r.breaker = start.breaker;
  // Feeds the planner's draws only and is not part of the document, which keeps the shots that
  // came out rather than the way they were chosen.
  Rng rng(seed);
  // The cap of 300 shots ends a game that never finishes; callers see that case as `game.over`
  // still false.
  while (!game.over && r.shots.size() < 300) {
    // Read before the shot is planned and struck, because striking clears the flag.
    const bool inHand = game.hand;
    const ShotPlan plan = planShot(game, level, rng);
    proto::ReplayShot shot{
        .angle = plan.angle, .power = plan.power, .spin = plan.spin, .place = {}};
    // A place is recorded only with the ball in hand, since shotProblem refuses one at any other
    // time.
    if (inHand) shot.place = std::array<double, 2>{game.cue().x, game.cue().y};
    playShot(game,
             Shot{shot.angle, shot.power, shot.spin,
                  inHand ? std::optional<Vec2>(Vec2{game.cue().x, game.cue().y}) : std::nullopt});
    r.shots.push_back(shot);
  }
  r.result = {.over = game.over, .winner = game.winner, .shots = game.shots};
  return r;
}

// Plays a document again from its text: the final game. A shot that cannot
// be struck there ends it (`strict`: and fails the test).
Game again(const std::string& text, bool strict = true) {
  std::string why;
  const auto r = proto::readReplay(text, why);
  EXPECT_TRUE(r) << why;
  // A daily game takes its seed from the day, so the seed in the document has no say there; the
  // other modes use the recorded one.
  GameStart start{.mode = *parseMode(r->mode),
                  .level = r->level,
                  .seed = r->mode == "daily" ? dailySeed(r->day) : r->seed,
                  .day = r->day,
                  .names = r->names,
                  .breaker = r->breaker};
  Game game = *startGame(start);
  for (const proto::ReplayShot& s : r->shots) {
    Shot shot{s.angle, s.power, s.spin, std::nullopt};
    if (s.place) shot.place = Vec2{(*s.place)[0], (*s.place)[1]};
    // Asked before the shot is struck, so a refused shot leaves the game as the one before it left
    // it, and that state is returned.
    if (const auto problem = shotProblem(game, shot)) {
      EXPECT_FALSE(strict) << *problem;
      break;
    }
    playShot(game, shot);
  }
  return game;
}

// The game goes through JSON text, so angles, powers and places must come back as the same
// doubles: stateHash reacts to a single step of nextafter in a ball's position.
TEST(Replay, EveryModePlaysAgainToTheSameState) {
  const GameStart starts[] = {
      {.mode = Mode::cpu,
       .level = 2,
       .seed = 77,
       .day = {},
       .names = {"You", "Computer"},
       .breaker = 0},
      {.mode = Mode::two,
       .level = 0,
       .seed = 9001,
       .day = {},
       .names = {"Ann", "Bo"},
       .breaker = 1},
      {.mode = Mode::practice,
       .level = 0,
       .seed = 5,
       .day = {},
       .names = {"You", ""},
       .breaker = 0},
      {.mode = Mode::daily,
       .level = 0,
       .seed = dailySeed("2026-12-16"),
       .day = "2026-12-16",
       .names = {"You", ""},
       .breaker = 0},
  };
  for (const GameStart& start : starts) {
    Game game(Mode::cpu);
    const proto::Replay r = played(start, 2, 3, game);
    ASSERT_TRUE(game.over) << modeName(start.mode);
    const Game replayed = again(proto::replayJson(r).dump());
    EXPECT_EQ(stateHash(replayed), stateHash(game)) << modeName(start.mode);
    EXPECT_EQ(replayed.shots, game.shots) << modeName(start.mode);
    EXPECT_EQ(replayed.winner, game.winner) << modeName(start.mode);
    // One shot struck a little differently ends elsewhere.
    proto::Replay altered = r;
    // The second shot is turned by a billionth of a radian, leaving the first alone. Balls then
    // lie elsewhere, so a later recorded shot may be impossible, which is why again() is called
    // without `strict`.
    altered.shots[1].angle += 1e-9;
    EXPECT_NE(stateHash(again(proto::replayJson(altered).dump(), false)), stateHash(game))
        << modeName(start.mode);
  }
}

TEST(Replay, ShotsThatCouldNotHaveBeenStruckAreRefused) {
  Game fresh = *startGame({.mode = Mode::practice,
                           .level = 0,
                           .seed = 5,
                           .day = {},
                           .names = {"You", ""},
                           .breaker = 0});
  // Without the ball in hand both placement cases below would be refused for that alone, and would
  // prove nothing about the place.
  ASSERT_TRUE(fresh.hand);
  Game inPlay = fresh;
  playShot(inPlay, Shot{.angle = 0, .power = 1, .spin = 0, .place = {}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const Game& game;
    Shot shot;
  };
  const Case cases[] = {
      {"angle not a number", fresh, {nan, 0.5, 0, {}}},
      {"power above 1", fresh, {0, 1.01, 0, {}}},
      {"power below 0", fresh, {0, -0.1, 0, {}}},
      {"spin beyond -1", fresh, {0, 0.5, -1.5, {}}},
      {"placed off the table", fresh, {0, 0.5, 0, Vec2{-50, 500}}},
      {"placed on a ball", fresh, {0, 0.5, 0, Vec2{fresh.ball(1).x, fresh.ball(1).y}}},
  };
  for (const Case& c : cases)
    EXPECT_NE(shotProblem(c.game, c.shot), std::nullopt) << c.what;
  // A scratch on that first shot would put the ball back in hand and make the next check
  // meaningless.
  ASSERT_FALSE(inPlay.hand);
  EXPECT_NE(shotProblem(inPlay, {0, 0.5, 0, Vec2{300, 500}}), std::nullopt) << "no ball in hand";
  EXPECT_EQ(shotProblem(fresh, {0, 0.5, 0, Vec2{300, 500}}), std::nullopt);
  // Power 1 and spin 1 are still allowed, so the ranges include their ends, and a place may be
  // left out even with the ball in hand.
  EXPECT_EQ(shotProblem(fresh, {0, 1, 1, {}}), std::nullopt);
}

TEST(StateHash, TheLeastChangeToAnyBallOrCountChangesIt) {
  const Game base = *startGame({.mode = Mode::cpu,
                                .level = 1,
                                .seed = 42,
                                .day = {},
                                .names = {"You", "Computer"},
                                .breaker = 0});
  const std::string h = stateHash(base);
  EXPECT_EQ(h.size(), 16u);
  EXPECT_EQ(stateHash(base), h);
  for (int n : {0, 8, 15}) {
    Game moved = base;
    // nextafter gives the neighbouring double, the smallest change x can take, so a hash over
    // rounded positions would fail here.
    moved.ball(n).x = std::nextafter(moved.ball(n).x, 1e9);
    EXPECT_NE(stateHash(moved), h) << "ball " << n << " x";
    moved = base;
    moved.ball(n).y = std::nextafter(moved.ball(n).y, -1e9);
    EXPECT_NE(stateHash(moved), h) << "ball " << n << " y";
    moved = base;
    moved.ball(n).on = false;
    EXPECT_NE(stateHash(moved), h) << "ball " << n << " off";
  }
  Game turned = base;
  turned.turn = 1;
  EXPECT_NE(stateHash(turned), h);
  Game counted = base;
  counted.shots[1] += 1;
  EXPECT_NE(stateHash(counted), h);
}

TEST(ReplayDocument, DamagedAndNewerDocumentsAreRefused) {
  proto::Replay r;
  r.mode = "daily";
  r.day = "2026-12-16";
  const std::string good = proto::replayJson(r).dump();
  std::string why;
  ASSERT_TRUE(proto::readReplay(good, why)) << why;
  // Replaces the first match only. `from` must occur in the document, as replace throws
  // out_of_range when find returns npos.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // `says` is a piece of the expected message, so each document must fail for its own reason.
  // 2027-02-30 has the shape of a date but names no real day, and the last text is one byte over
  // the limit.
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {good.substr(0, good.size() / 2), "damaged"},
      {"[1, 2]", "not a caromi replay"},
      {with("caromi-replay", "other-replay"), "not a caromi replay"},
      {with("\"v\":1", "\"v\":2"), "newer version"},
      {with("2026-12-16", "2027-02-30"), "date"},
      {with("\"daily\"", "\"snooker\""), "mode"},
      {with("\"shots\":[]", "\"shots\":[{\"angle\":0,\"power\":2,\"spin\":0}]"), "power"},
      {std::string(proto::MAX_REPLAY_BYTES + 1, ' '), "larger"},
  };
  for (const auto& c : cases) {
    why.clear();
    EXPECT_FALSE(proto::readReplay(c.text, why)) << c.says;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace caromi
