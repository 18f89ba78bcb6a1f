/*
 * Checks how a finished shot is judged. Most tests run no physics: they write the facts of a shot,
 * such as the first ball hit, the balls potted and a cushion reached, straight into a Game marked
 * as moving, and then look at what settle() returns and what it changes in the game. The facts
 * must be in place before settle(), which ends the shot. The whole-game test instead runs the full
 * cycle of shoot, step until rest and settle, and checks the state after each shot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/rng.h"

using namespace caromi;

namespace {

// The facts of one shot as settle() will find them. The cases fill it by position, so the order of
// the fields matters. `potted` is in the order the balls fell and may hold 0, the cue ball;
// `firstHit` of -1 means nothing was hit.
struct Shot {
  bool broke = true;
  bool open = false;
  bool onEight = false;  // shooter (player 0, solids once groups are set) cleared the group
  int firstHit = -1;
  std::vector<int> potted;
  bool railAfter = false;
};

// What settle() should return, plus whose turn follows. An empty `foul` is a fair shot. Cases
// leave out trailing fields, so a case ending at `reason` expects turn 0 and no group assigned.
struct Outcome {
  std::string foul;
  bool keep = false;
  bool over = false;
  int winner = -1;
  std::string reason;
  int turn = 0;  // who plays next (when not over)
  Group assigned = Group::none;
};

struct Case {
  const char* name;
  Shot shot;
  Outcome expect;
};

// Settles the shot; `decided` gets what foulDecided said just before.
Game settleCase(const Shot& s, SettleResult& result, bool* decided = nullptr) {
  Game g(Mode::two, 0, 1, {}, {"Player 1", "Player 2"});
  g.broke = s.broke;
  g.open = s.open;
  g.hand = false;
  g.kitchen = false;
  // Groups are set only on a closed table; an open one must have none for either player.
  if (!s.open) {
    g.players[0].group = Group::solids;
    g.players[1].group = Group::stripes;
  }
  if (s.onEight) {
    for (int n = 1; n <= 7; ++n)
      g.ball(n).on = false;
  }
  g.moving = true;
  g.onEight = s.onEight;
  g.firstHit = s.firstHit;
  g.potted = s.potted;
  g.railAfter = s.railAfter;
  // Takes off the cue ball too when 0 is listed, so the check that it is on again after a foul
  // tests settle()'s own work.
  for (int n : s.potted)
    g.ball(n).on = false;
  if (decided) *decided = g.foulDecided();
  result = g.settle();
  return g;
}

const std::string SCRATCH(text::SCRATCH);

}  // namespace

// The shooter is always player 0. In "open, first potted decides" ball 2 is hit first but 11 drops
// before 2, so the shooter gets stripes and plays on; with solids set, potting 12 after hitting 3
// is fair but passes the turn to player 1.
TEST(Settle, DecisionTableAfterTheBreak) {
  const Case cases[] = {
      {"on the 8, potted clean",
       {true, false, true, 8, {8}, false},
       {"", false, true, 0, "Player 1 potted the 8-ball"}},
      {"on the 8, potted with a scratch",
       {true, false, true, 8, {8, 0}, false},
       {SCRATCH, false, true, 1, "Foul on the 8-ball"}},
      {"on the 8, wrong first contact, 8 in",
       {true, false, true, 12, {8}, false},
       {"You had to hit the 8-ball first", false, true, 1, "Foul on the 8-ball"}},
      {"8 in early with the last own ball",
       {true, false, false, 3, {3, 8}, false},
       {"", false, true, 1, "The 8-ball went in too early"}},
      {"open, 8 first",
       {true, true, false, 8, {3}, true},
       {"Hit the 8-ball first", false, false, -1, "", 1}},
      {"open, first potted decides",
       {true, true, false, 2, {11, 2}, false},
       {"", true, false, -1, "", 0, Group::stripes}},
      {"open, nothing potted", {true, true, false, 2, {}, true}, {"", false, false, -1, "", 1}},
      {"own ball potted", {true, false, false, 3, {4}, false}, {"", true, false, -1, "", 0}},
      {"only the opponent's potted",
       {true, false, false, 3, {12}, false},
       {"", false, false, -1, "", 1}},
      {"cushion reached, nothing potted",
       {true, false, false, 3, {}, true},
       {"", false, false, -1, "", 1}},
      {"no cushion",
       {true, false, false, 3, {}, false},
       {"No ball touched a cushion", false, false, -1, "", 1}},
      {"8 first while not on it",
       {true, false, false, 8, {}, true},
       {"Hit the wrong group first", false, false, -1, "", 1}},
      {"wrong group first",
       {true, false, false, 10, {4}, true},
       {"Hit the wrong group first", false, false, -1, "", 1}},
      {"on the 8, group ball first",
       {true, false, true, 12, {}, true},
       {"You had to hit the 8-ball first", false, false, -1, "", 1}},
      {"nothing hit", {true, false, false, -1, {}, true}, {"No ball hit", false, false, -1, "", 1}},
      {"nothing hit, scratch",
       {true, false, false, -1, {0}, false},
       {SCRATCH, false, false, -1, "", 1}},
      {"scratch replaces a fair shot",
       {true, false, false, 3, {4, 0}, false},
       {SCRATCH, false, false, -1, "", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettleResult r;
    bool decided = false;
    Game g = settleCase(c.shot, r, &decided);
    EXPECT_EQ(r.foul, c.expect.foul);
    // Known while the shot runs: a potted cue ball or an illegal first
    // contact; a missing contact or cushion could still come.
    const bool certain = !c.expect.foul.empty() && c.expect.foul != text::NO_BALL_HIT &&
                         c.expect.foul != text::NO_CUSHION;
    EXPECT_EQ(decided, certain);
    EXPECT_EQ(r.keep, c.expect.keep);
    EXPECT_EQ(r.over, c.expect.over);
    EXPECT_EQ(r.winner, c.expect.winner);
    EXPECT_EQ(r.reason, c.expect.reason);
    EXPECT_EQ(r.assigned, c.expect.assigned);
    EXPECT_FALSE(g.moving);
    EXPECT_EQ(g.over, c.expect.over);
    if (c.expect.over) {
      EXPECT_EQ(g.winner, c.expect.winner);
      EXPECT_EQ(g.reason, c.expect.reason);
      EXPECT_EQ(g.turn, 0);  // the turn stays with the shooter
      EXPECT_EQ(g.fouls, 0);
      // A finished game has no next turn, and a potted cue ball stays off, so the checks below do
      // not apply.
      continue;
    }
    EXPECT_EQ(g.turn, c.expect.turn);
    const bool foul = !c.expect.foul.empty();
    EXPECT_EQ(g.fouls, foul ? 1 : 0);
    EXPECT_EQ(g.hand, foul);
    EXPECT_FALSE(g.kitchen);
    EXPECT_TRUE(g.cue().on);
    if (c.expect.assigned != Group::none) {
      EXPECT_FALSE(g.open);
      EXPECT_EQ(g.players[0].group, c.expect.assigned);
      EXPECT_EQ(g.players[1].group, otherGroup(c.expect.assigned));
    }
  }
}

TEST(Settle, PotCountsLeaveOutTheEightAndTheCueBall) {
  SettleResult r;
  Game g = settleCase({true, true, false, 2, {11, 0, 2}, true}, r);
  EXPECT_EQ(g.pots[0], 2);
  EXPECT_EQ(r.potted, (std::vector<int>{11, 2}));
  // Scratch: no assignment, cue ball back on at the free spot near (380, 500).
  EXPECT_TRUE(g.open);
  EXPECT_EQ(g.cue().x, 380);
  EXPECT_EQ(g.cue().y, 500);

  Game lost = settleCase({true, false, true, 8, {8, 0}, false}, r);
  EXPECT_FALSE(lost.cue().on);  // stays off with a lost 8-ball
}

TEST(Settle, TheBreak) {
  Game g(Mode::cpu, 0, 1);
  g.moving = true;
  g.firstHit = 1;
  g.potted = {8};
  g.ball(8).on = false;
  g.ball(8).x = -8;
  SettleResult r = g.settle();
  EXPECT_TRUE(r.respot8);
  EXPECT_TRUE(g.ball(8).on);
  EXPECT_EQ(g.ball(8).y, 500);
  // No shot was run, so the rack still stands and may cover the spot; x is therefore only a lower
  // bound while y is exact.
  EXPECT_GE(g.ball(8).x, 1500);
  EXPECT_EQ(r.foul, "");
  EXPECT_FALSE(r.keep);
  EXPECT_EQ(g.turn, 1);
  EXPECT_TRUE(g.broke);
  EXPECT_EQ(g.pots[0], 0);

  Game scratch(Mode::cpu, 0, 1);
  scratch.moving = true;
  scratch.potted = {0};
  scratch.cue().on = false;
  r = scratch.settle();
  EXPECT_EQ(r.foul, "Scratch on the break");
  EXPECT_EQ(scratch.turn, 1);
  EXPECT_TRUE(scratch.hand);
  EXPECT_FALSE(scratch.kitchen);
  EXPECT_TRUE(scratch.cue().on);
  EXPECT_EQ(scratch.fouls, 1);

  // Balls of both groups drop on the break: the shooter plays on, yet the table stays open and no
  // group is assigned. After the break the first of the two would have decided.
  Game both(Mode::cpu, 0, 1);
  both.moving = true;
  both.firstHit = 1;
  both.potted = {3, 12};
  r = both.settle();
  EXPECT_TRUE(r.keep);
  EXPECT_TRUE(both.open);
  EXPECT_EQ(r.assigned, Group::none);
  EXPECT_EQ(both.turn, 0);
  EXPECT_EQ(both.pots[0], 2);
}

TEST(Settle, SoloModes) {
  Game miss(Mode::practice, 0, 1, {}, {"You", ""});
  miss.shoot(3.14159, 0.02);
  while (miss.step()) {
  }
  miss.firstHit = -1;
  SettleResult r = miss.settle();
  // In a solo game a miss is named as a foul but costs nothing: the foul count stays 0 and only
  // the shot itself is counted.
  EXPECT_EQ(r.foul, "No ball hit");
  EXPECT_EQ(miss.fouls, 0);
  EXPECT_EQ(miss.shots[0], 1);
  EXPECT_TRUE(r.keep);
  EXPECT_TRUE(miss.broke);

  Game last(Mode::daily, 0, 1, "2026-12-16", {"You", ""});
  for (int n = 1; n < 16; ++n)
    last.ball(n).on = false;
  last.moving = true;
  last.firstHit = 4;
  last.potted = {4, 0};
  last.cue().on = false;
  r = last.settle();
  // A scratch, unlike a miss, does count. The game still ends, as no ball from 1 to 15 is left on
  // the table, and with no reason text.
  EXPECT_EQ(r.foul, SCRATCH);
  EXPECT_EQ(last.fouls, 1);
  EXPECT_EQ(last.shots[0], 1);  // the penalty shot
  EXPECT_EQ(last.pots[0], 1);
  EXPECT_TRUE(last.hand);
  EXPECT_TRUE(last.cue().on);
  EXPECT_TRUE(r.over);
  EXPECT_EQ(r.winner, 0);
  EXPECT_TRUE(last.over);
  EXPECT_EQ(last.reason, "");
  EXPECT_EQ(last.turn, 0);
}

namespace {
// For use after settle(), when the balls are at rest. A failed ASSERT leaves only this function,
// so the calling loop plays on.
void expectInvariants(const Game& g) {
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(g.balls[static_cast<std::size_t>(i)].n, i);
    const Ball& b = g.balls[static_cast<std::size_t>(i)];
    if (b.on) {
      ASSERT_TRUE(b.x >= -60 && b.x <= 2060 && b.y >= -60 && b.y <= 1060) << i;
      ASSERT_TRUE(b.atRest());
    }
  }
  if (g.open) {
    ASSERT_EQ(g.players[0].group, Group::none);
    ASSERT_EQ(g.players[1].group, Group::none);
  }
  if (!g.open && !g.solo()) {
    ASSERT_NE(g.players[0].group, g.players[1].group);
  }
  if (g.kitchen) {
    ASSERT_TRUE(g.hand);
  }
  if (g.solo()) {
    ASSERT_EQ(g.turn, 0);
  }
}
}  // namespace

// Whole games driven from code: each shot aims at a legal target with a
// seeded error and power, placing the cue ball when in hand.
TEST(WholeGame, RandomPlayReachesTheEnd) {
  for (Mode mode : {Mode::cpu, Mode::two, Mode::practice, Mode::daily}) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      Game g(mode, 0, seed, mode == Mode::daily ? "2026-12-16" : "");
      Rng rng(seed * 7919);
      int shots = 0;
      while (!g.over && shots < 600) {
        if (g.hand && !g.cue().on) FAIL() << "cue ball off while in hand";
        auto targets = g.targets();
        // pick returns null for an empty list, so the 8 is chosen first and the null is never
        // dereferenced.
        const Ball& t = g.ball(targets.empty() ? 8 : *rng.pick(std::span<const int>(targets)));
        double angle = std::atan2(t.y - g.cue().y, t.x - g.cue().x) + rng.range(-0.05, 0.05);
        g.shoot(angle, rng.range(0.3, 1), rng.range(-1, 1));
        while (g.step()) {
        }
        g.settle();
        g.ev.clear();
        ++shots;
        expectInvariants(g);
      }
      EXPECT_TRUE(g.over) << modeName(mode) << " seed " << seed;
      if (g.solo()) {
        // A solo game is over only when all fifteen object balls are down.
        for (int n = 1; n < 16; ++n)
          EXPECT_FALSE(g.ball(n).on);
      }
    }
  }
}

// Before the break and in the solo modes only a potted cue ball is sure to be
// a foul while the shot runs.
TEST(Settle, FoulDecidedBeforeTheBreakAndSolo) {
  for (Mode mode : {Mode::cpu, Mode::practice}) {
    Game g(mode, 0, 1);
    // The cpu game is left before its break, the practice game after it. Hitting the 8 first
    // settles nothing in either, while the cue ball in `potted` does.
    g.broke = mode == Mode::practice;
    g.moving = true;
    g.firstHit = 8;
    EXPECT_FALSE(g.foulDecided()) << modeName(mode);
    g.potted = {0};
    EXPECT_TRUE(g.foulDecided()) << modeName(mode);
  }
}
