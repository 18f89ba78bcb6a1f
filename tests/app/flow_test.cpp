// Whole flows through the program on a virtual clock: menus, matches, the
// computer's turns, the stored match, daily streaks, settings and tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <numbers>

#include "app/run_json.h"
#include "harness.h"

namespace caromi::test {
namespace {

using nlohmann::json;
using platform::PointerPhase;

// Gathers the text of the toast entries in the order the accessibility tree lists them. The table
// of settled shots compares this list as a whole, so an extra, missing or reordered toast fails
// there.
std::vector<std::string> toasts(Harness& h) {
  std::vector<std::string> out;
  for (const ui::AccessNode& n : h.app->stack().accessibility())
    if (n.layer == "toasts" && n.role == "text") out.push_back(n.name);
  return out;
}

// Looks for one exact text and ignores other toasts, for checks where more than one may be on
// show.
bool hasToast(Harness& h, const std::string& text) {
  for (const std::string& t : toasts(h))
    if (t == text) return true;
  return false;
}

// A stored record holding a run laid out for one easy pot: ball `n` near the
// bottom-right corner, the cue ball straight behind it.
std::string recordWithRun(Mode mode, const std::string& day, int n, int shots,
                          const std::function<void(RunSnapshot&, SaveData&)>& edit = {}) {
  // The snapshot is taken from a real game of the wanted mode, so the fields not overwritten below
  // hold what a new game would have. Practice and daily games leave the second name empty.
  Game g(mode, 0, 5, day,
         mode == Mode::two   ? std::array<std::string, 2>{"Player 1", "Player 2"}
         : mode == Mode::cpu ? std::array<std::string, 2>{"You", "Computer"}
                             : std::array<std::string, 2>{"You", ""});
  RunSnapshot r = g.snapshot();
  // Every ball is taken off the table first, so that afterwards just the cue ball and ball `n` are
  // in play unless `edit` adds more.
  for (auto& b : r.balls) {
    b.on = false;
    b.x = 0;
    b.y = 0;
  }
  // From (1500, 500) to (1800, 800) is 300 across and 300 down, so a straight shot through ball
  // `n` carries on along the diagonal towards the corner.
  r.balls[0] = {0, 1500, 500, true};
  r.balls[static_cast<std::size_t>(n)] = {n, 1800, 800, true};
  // Each record carries its own index as its number, so numbers 0 to 15 appear once each. The
  // damaged-run test breaks exactly this rule by giving record 3 the number 5.
  for (std::size_t i = 0; i < 16; ++i)
    r.balls[i].n = static_cast<int>(i);
  // These flags describe a match past its break with no ball in hand, so a test can shoot from the
  // laid-out position without placing the cue ball first.
  r.broke = true;
  r.hand = false;
  r.kitchen = false;
  r.open = false;
  r.shots = {shots, 0};
  SaveData save;
  // The edit runs after the defaults and before the run is copied into the save. Changes to the
  // snapshot therefore win over the layout above, while a run set on the save itself would be
  // overwritten by the next line.
  if (edit) edit(r, save);
  save.run = r;
  return saveToText(save);
}

// Pots the ball waiting at (1800, 800).
void potTheSetBall(Harness& h) {
  // Works with the cue ball left at (1500, 500) by recordWithRun: the aim point is the centre of
  // the waiting ball, which gives a full, straight hit.
  h.shoot(1800, 800, 0.5);
}

// A settled shot hands its run to the writer thread: while another program
// holds the store's write lock, play goes on and the run is written as soon
// as the lock is let go (written in place, the save would wait for the lock
// and then give up).
TEST(Flow, ASlowStoreNeverHoldsUpPlay) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((h.dir / Store::FILE_NAME).c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the store
  // is already locked when the shot below settles.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  h.shoot(1500, 500, 0.8);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.game()->shots[0], 1);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  const json run = h.stored()["run"];
  ASSERT_TRUE(run.is_object()) << h.stored().dump();
  EXPECT_EQ(run["shots"][0], 1);
}

TEST(Flow, PracticeFromTheMenuStoresTheRunAfterTheFirstShot) {
  Harness h;
  h.start();
  h.advance(100);
  EXPECT_FALSE(h.game());
  EXPECT_FALSE(h.find("resume")) << "no Continue on a first start";
  ASSERT_TRUE(h.press("practice"));
  ASSERT_TRUE(h.game());
  EXPECT_EQ(h.game()->mode, Mode::practice);
  EXPECT_EQ(h.c().statusText(), "Ball in hand: drag the white ball");
  h.advance(700);
  EXPECT_TRUE(hasToast(h, "Drag on the table to aim, then pull the power bar.")) << h.dump();

  // Leaving before the first shot stores no run.
  h.c().menu();
  // Two outcomes are accepted, no record at all or a record whose run is null, since either means
  // that there is nothing to continue.
  EXPECT_TRUE(h.stored().is_null() || h.stored()["run"].is_null());
  EXPECT_FALSE(h.find("resume"));

  ASSERT_TRUE(h.press("practice"));
  // Remembers how much sound was recorded before the shot, so that the peak below is taken from
  // samples made after it and not from menu sounds.
  const std::size_t heard = h.audio.recorded().size();
  h.shoot(1500, 500, 0.8);
  EXPECT_TRUE(h.game()->moving);
  ASSERT_TRUE(h.settle());
  const json run = h.stored()["run"];
  ASSERT_TRUE(run.is_object()) << h.stored().dump();
  EXPECT_EQ(run["mode"], "practice");
  EXPECT_EQ(run["shots"][0], 1);
  // The strike and the break were heard.
  double peak = 0;
  for (std::size_t i = heard; i < h.audio.recorded().size(); ++i)
    peak = std::max(peak, double(std::fabs(h.audio.recorded()[i])));
  EXPECT_GT(peak, 0.01);

  // The menu now offers to continue it.
  h.c().menu();
  auto cont = h.find("resume");
  ASSERT_TRUE(cont.has_value()) << h.dump();
  EXPECT_EQ(h.c().runCaption(), "Practice \u00b7 1 shots");
  ASSERT_TRUE(h.press("resume"));
  ASSERT_TRUE(h.game());
  EXPECT_EQ(h.game()->shots[0], 1);
}

TEST(Flow, LeavingWhileBallsRollKeepsTheRunOfThePreviousShot) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  h.shoot(1500, 500, 0.9);
  ASSERT_TRUE(h.settle());
  const json before = h.stored()["run"];
  ASSERT_EQ(before["shots"][0], 1);
  // Keeps the live position at full precision. The stored snapshot holds a rounded one, and the
  // two are told apart at the end of the test.
  const double settledX = h.game()->cue().x;
  h.shoot(1000, 100, 1.0);
  // 100 ms is short enough that the balls still roll when the pause comes, which the next line
  // makes sure of.
  h.advance(100);
  ASSERT_TRUE(h.game()->moving);
  ASSERT_TRUE(h.press("pause"));
  EXPECT_TRUE(h.c().paused());
  const double cueX = h.game()->cue().x;
  h.advance(500);
  EXPECT_EQ(h.game()->cue().x, cueX) << "paused balls freeze";
  ASSERT_TRUE(h.press("menu"));
  EXPECT_FALSE(h.game());
  // The second shot had not settled, so leaving must not touch the record: it still equals the one
  // stored after the first shot, and the resumed game counts 1 shot, not 2.
  EXPECT_EQ(h.stored()["run"], before);
  ASSERT_TRUE(h.press("resume"));
  EXPECT_EQ(h.game()->shots[0], 1);
  // The very game after the first shot: its stored shots played again, not
  // the snapshot's rounded places.
  EXPECT_EQ(h.game()->cue().x, settledX);
  // In the stored run a ball is an array with its x at index 1. The tolerance of 0.05 leaves room
  // for rounding to one decimal place, whereas the check above demands the exact value.
  EXPECT_NEAR(h.game()->cue().x, before["balls"][0][1].get<double>(), 0.05);
}

TEST(Flow, AStallAdvancesTheSimulationByATenthOfASecondAtMost) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("practice"));
  h.shoot(1500, 500, 1.0);
  ASSERT_TRUE(h.game()->moving);
  const double t0 = h.game()->time;
  h.advance(5000, 5000);  // one frame after five seconds
  // 30 steps covering 0.1 s make each step 1/300 s. Five full seconds would need 1500 steps, so a
  // long frame slows the game down instead of making it catch up.
  EXPECT_EQ(h.c().stepsLastFrame(), 30);
  EXPECT_NEAR(h.game()->time - t0, 0.1, 1e-6);
}

TEST(Flow, AGameAgainstTheComputerFromTheMenuToTheResultsAndBack) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  Harness h(o);
  h.start();
  ASSERT_TRUE(h.press("levels"));
  auto medium = h.find("cpu", "1");
  ASSERT_TRUE(medium.has_value()) << h.dump();
  // With no wins on record the second level is listed but closed; a win at the level below opens
  // it.
  EXPECT_TRUE(medium->disabled);
  ASSERT_TRUE(h.press("cpu", "0"));
  ASSERT_TRUE(h.game());
  EXPECT_EQ(h.c().statusText(), "Place the white ball, then break");

  int shots = 0;
  bool sawThinking = false, sawAnimation = false;
  // The limit counts the person's shots alone. The computer's turns and the time the balls roll go
  // through the other branch and do not use it up.
  while (h.game() && !h.game()->over && shots < 120) {
    if (h.c().human()) {
      // The person plays the planner's choice, aimed and struck by pointer.
      Game copy = h.game()->clone();
      // Planning works on a clone, so trying out shots cannot disturb the live match. The seed
      // changes with the shot number, which varies the plans yet keeps every run of the test the
      // same.
      Rng rng(static_cast<std::uint32_t>(shots + 1));
      const ShotPlan plan = planShot(copy, 2, rng);
      const Ball& cue = h.game()->cue();
      // The plan gives an angle, but the pointer needs a place: a point 400 units from the cue
      // ball in that direction. Power is raised to at least 0.1, so a very soft plan still becomes
      // a real stroke.
      h.shoot(cue.x + std::cos(plan.angle) * 400, cue.y + std::sin(plan.angle) * 400,
              std::max(0.1, plan.power));
      ++shots;
    } else {
      if (h.c().statusText() == "Computer is thinking\u2026") sawThinking = true;
      if (h.c().cpuAnimating()) sawAnimation = true;
      // Steps of 50 ms let the status text and the aiming animation be sampled often enough to be
      // noticed before they pass.
      h.advance(50, 50);
    }
  }
  ASSERT_TRUE(h.game() && h.game()->over) << "shots " << shots;
  EXPECT_TRUE(sawThinking);
  EXPECT_TRUE(sawAnimation);
  const bool won = h.game()->winner == 0;
  // 850 ms stays short of the 900 ms delay and the further 100 ms makes 950, so the two checks
  // enclose the moment when the results open.
  h.advance(850);
  EXPECT_FALSE(h.app->ui().open()) << "results wait 900 ms";
  h.advance(100);
  EXPECT_TRUE(h.app->ui().open());
  EXPECT_TRUE(h.find(won ? "You win!" : "You lose").has_value()) << h.dump();
  EXPECT_TRUE(h.find("retry").has_value());

  const json rec = h.stored();
  EXPECT_EQ(rec["games"], 1);
  // Wins and losses are counted per level, and index 0 is the easy one played here.
  EXPECT_EQ(rec["wins"][0], won ? 1 : 0);
  EXPECT_EQ(rec["losses"][0], won ? 0 : 1);
  EXPECT_TRUE(rec["run"].is_null());
  // A win at the easy level is worth 5 points and a defeat still earns 2. The shared layer must be
  // told once, so the list has a single entry.
  EXPECT_EQ(told.pointsGiven, std::vector<int>{won ? 5 : 2});
  ASSERT_TRUE(h.c().lastResult());
  EXPECT_EQ(h.c().lastResult()->newCloth, won ? "Tournament blue" : "");

  ASSERT_TRUE(h.press("menu"));
  EXPECT_FALSE(h.game());
  EXPECT_FALSE(h.find("resume"));
  // The menu line is built from the stored record rather than fixed numbers, because the count of
  // potted balls depends on how the match went.
  EXPECT_TRUE(h.find("1 games \u00b7 " + std::to_string(rec["pots"].get<int>()) +
                     " balls potted \u00b7 " + (won ? "1" : "0") + " wins")
                  .has_value())
      << h.dump();
}

TEST(Flow, PauseHoldsTheComputersTurnUntilItCloses) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.press("levels"));
  ASSERT_TRUE(h.press("cpu", "0"));
  // Break until the computer has the table.
  for (int i = 0; i < 10 && h.game()->turn == 0; ++i) {
    h.shoot(1500, 500, 1.0);
    ASSERT_TRUE(h.until([&] { return !h.game()->moving; }, 60000));
  }
  ASSERT_EQ(h.game()->turn, 1);
  ASSERT_TRUE(h.c().cpuTurnPending());
  ASSERT_TRUE(h.press("pause"));
  // Three seconds is far longer than the 400 ms within which the computer starts once the panel is
  // closed, so a turn that ignored the pause would show up here.
  h.advance(3000);
  EXPECT_FALSE(h.c().cpuAnimating());
  EXPECT_FALSE(h.game()->moving);
  EXPECT_EQ(h.game()->shots[1], 0);
  ASSERT_TRUE(h.press("close"));
  EXPECT_FALSE(h.c().paused());
  h.advance(400);
  EXPECT_TRUE(h.c().cpuAnimating() || h.game()->moving) << "starts within 400 ms";
  ASSERT_TRUE(h.until([&] { return h.game()->shots[1] == 1; }, 10000));
}

TEST(Flow, TheComputersAimEasesTowardsItsPlanBeforeItStrikes) {
  Harness h;
  h.start();
  // One win each at the first two levels opens the hard one. The live save is changed after the
  // start and before the level list is opened.
  h.c().save.wins = {1, 1, 0};
  ASSERT_TRUE(h.press("levels"));
  ASSERT_TRUE(h.press("cpu", "2"));
  for (int i = 0; i < 10 && h.game()->turn == 0; ++i) {
    h.shoot(1500, 500, 1.0);
    ASSERT_TRUE(h.until([&] { return !h.game()->moving; }, 60000));
  }
  ASSERT_EQ(h.game()->turn, 1);
  // Steps of 10 ms catch the animation soon after planning ends, so the first sample below is
  // close to the aim from which the turn starts.
  ASSERT_TRUE(h.until([&] { return h.c().cpuAnimating() && !h.c().planning(); }, 2000, 10));
  std::vector<double> aims, powers;
  while (h.c().cpuAnimating()) {
    aims.push_back(h.app->view().aim);
    powers.push_back(h.app->view().power);
    h.advance(16);
  }
  // More than 20 samples at 16 ms each mean that the animation lasts over 320 ms, enough to
  // compare its beginning with the whole.
  ASSERT_GT(aims.size(), 20u);
  EXPECT_TRUE(h.game()->moving) << "it fired";
  // The power bar fills only after the turn is done.
  EXPECT_EQ(powers.front(), 0);
  EXPECT_GT(*std::max_element(powers.begin(), powers.end()), 0);
  // Eased: the aim moves slowly, faster, then slowly again.
  double total = std::fabs(aims[aims.size() - 1] - aims[0]);
  // A turn of 0.2 or less is not examined. For a turn of 1.0 the first frame must cover less than
  // 0.1.
  if (total > 0.2) {
    EXPECT_LT(std::fabs(aims[1] - aims[0]), total / 10);
  }
}

TEST(Flow, TwoPlayerGamesAlternateTheBreaker) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  Harness h(o);
  h.start();
  for (int game = 0; game < 2; ++game) {
    ASSERT_TRUE(h.press("two"));
    ASSERT_TRUE(h.game());
    // The first game is broken by player 0 and the second by player 1. The count of finished
    // two-player games stands at 0 and then 1 at these moments.
    EXPECT_EQ(h.game()->breaker, game);
    EXPECT_EQ(h.game()->turn, game);
    EXPECT_EQ(h.c().statusText(), std::string(game == 0 ? "Player 1" : "Player 2") +
                                      ": Place the white ball, then break");
    // Break, then go for the 8-ball until it drops and ends the game.
    h.shoot(1500, 500, 1.0);
    for (int i = 0; i < 40 && !h.game()->over; ++i) {
      // The table must come to rest before positions are read, because the pocket and angle below
      // are worked out from where the balls have stopped.
      ASSERT_TRUE(h.settle());
      if (h.game()->over) break;
      const Ball& eight = h.game()->ball(8);
      // An 8-ball that is off the table leaves nothing to aim at, so the loop ends and the wait
      // below sees the game through to its end.
      if (!eight.on) break;
      const Ball& cue = h.game()->cue();
      double best = 1e18, angle = 0;
      for (const Pocket& p : POCKETS) {
        const double d = std::hypot(p.mx - eight.x, p.my - eight.y);
        // The aim point lies 48 units from the 8-ball on the side away from the pocket, so that a
        // cue ball sent there pushes the 8 towards it. With the 8 at (1000, 500) and the pocket at
        // (1000, 20), d is 480 and the point is (1000, 548).
        const double gx = eight.x - (p.mx - eight.x) / d * 48,
                     gy = eight.y - (p.my - eight.y) / d * 48;
        // Adds the way of the 8-ball to the pocket and the way of the cue ball to the aim point;
        // the pocket with the smallest sum wins. Balls in between are not considered, so a try can
        // fail and the loop takes another.
        const double score = d + std::hypot(gx - cue.x, gy - cue.y);
        if (score < best) {
          best = score;
          angle = std::atan2(gy - cue.y, gx - cue.x);
        }
      }
      h.shoot(cue.x + std::cos(angle) * 300, cue.y + std::sin(angle) * 300, 0.7);
    }
    ASSERT_TRUE(h.until([&] { return h.game()->over; }, 60000));
    h.advance(1000);
    EXPECT_TRUE(h.app->ui().open());
    EXPECT_EQ(h.save().two, game + 1);
    ASSERT_TRUE(h.press("menu"));
  }
  // A finished two-player game is worth 4 points whichever player wins it.
  EXPECT_EQ(told.pointsGiven, (std::vector<int>{4, 4}));
}

TEST(Flow, AResumedTwoPlayerRunKeepsItsBreakerAndTurn) {
  Harness h;
  // The breaker is set to 1 although no two-player game has been finished, a state in which a new
  // game would give the break to player 0. The resumed match must therefore take the breaker and
  // the turn from the run itself.
  h.preset(SAVE_KEY, recordWithRun(Mode::two, "", 3, 2, [](RunSnapshot& r, SaveData& s) {
             r.breaker = 1;
             r.turn = 0;
             r.shots = {1, 1};
             s.two = 0;
           }));
  h.start();
  EXPECT_EQ(h.c().runCaption(), "2 players");
  ASSERT_TRUE(h.press("resume"));
  EXPECT_EQ(h.game()->breaker, 1);
  EXPECT_EQ(h.game()->turn, 0);
  EXPECT_EQ(h.c().statusText(), "Player 1's turn");
}

TEST(Flow, DailyStreakCountsConsecutiveDaysAndKeepsTheBestOfADay) {
  const fs::path dir = freshFolder();
  ToldSharedLayer told;
  struct Day {
    const char* today;
    int shots;  // shots before the winning one
    // The best is the shots before plus the winning one, so 4 gives 5. On the 11th, 7 replaces the
    // previous day's 5, then 3 improves on it and 9 does not, while streak and days played stay at
    // 2. Skipping the 13th puts the streak back to 1, yet the days played go on to 4.
    int streak, played, best;
  } days[] = {{"2026-03-10", 4, 1, 1, 5}, {"2026-03-11", 6, 2, 2, 7}, {"2026-03-11", 2, 2, 2, 3},
              {"2026-03-11", 8, 2, 2, 3}, {"2026-03-12", 3, 3, 3, 4}, {"2026-03-14", 3, 1, 4, 4}};
  for (const Day& d : days) {
    HarnessOptions o;
    o.dir = dir;
    o.today = d.today;
    o.shared = &told;
    Harness h(o);
    {
      Store s = Store::open(dir);
      // Loads what the earlier rounds stored and replaces just the run, so that the daily totals
      // carry over from one harness to the next. The inner block closes this store before the
      // program starts.
      SaveData kept = loadSave(s);
      const std::string with = recordWithRun(Mode::daily, d.today, 5, d.shots);
      kept.run = saveFromText(with).run;
      storeSave(s, kept);
    }
    h.start();
    EXPECT_EQ(h.c().runCaption(), "Daily challenge \u00b7 " + std::to_string(d.shots) + " shots");
    ASSERT_TRUE(h.press("resume")) << h.dump();
    potTheSetBall(h);
    ASSERT_TRUE(h.until([&] { return h.game()->over; }, 30000)) << d.today;
    const json daily = h.stored()["daily"];
    EXPECT_EQ(daily["last"], d.today);
    EXPECT_EQ(daily["streak"], d.streak) << d.today;
    EXPECT_EQ(daily["played"], d.played) << d.today;
    EXPECT_EQ(daily["best"], d.best) << d.today;
    EXPECT_EQ(daily["bestDay"], d.today);
    h.advance(1000);
    EXPECT_TRUE(
        h.find(std::string("Daily challenge \u00b7 ") + std::to_string(d.streak) + " day streak")
            .has_value())
        << h.dump();
  }
  // Each of the six wins gives 6 points, including the repeats on the same day, so points do not
  // depend on the streak or on a better score.
  EXPECT_EQ(told.pointsGiven, std::vector<int>(6, 6));
  fs::remove_all(dir);
}

TEST(Flow, ADailyRunFromAnEarlierDayIsDroppedAndAFreshOneIsStoredAtOnce) {
  Harness h;
  // The harness's day is 2026-03-10, as the new game's day shows below, so this run is one day old
  // and must not be offered.
  h.preset(SAVE_KEY, recordWithRun(Mode::daily, "2026-03-09", 5, 3));
  h.start();
  EXPECT_FALSE(h.find("resume")) << h.dump();
  EXPECT_FALSE(h.save().run.has_value());
  ASSERT_TRUE(h.press("daily"));
  EXPECT_EQ(h.game()->day, "2026-03-10");
  // A daily game is stored even before its first shot.
  h.c().menu();
  // Leaving without a shot keeps a daily run, unlike practice, where the same steps store none.
  EXPECT_EQ(h.stored()["run"]["day"], "2026-03-10");
  EXPECT_EQ(h.c().runCaption(), "Daily challenge \u00b7 0 shots");
}

TEST(Flow, ADamagedRunStartsAFreshGame) {
  for (const char* damage : {"negative", "unreadable"}) {
    Harness h;
    // Two kinds of damage are tried: a shot count below zero, and a ball number that appears twice
    // while 3 is missing.
    h.preset(SAVE_KEY, recordWithRun(Mode::practice, "", 5, 4, [&](RunSnapshot& r, SaveData&) {
               if (std::string(damage) == "negative") r.shots = {-9, 0};
               if (std::string(damage) == "unreadable") r.balls[3].n = 5;  // 5 twice
             }));
    h.start();
    // The menu may still offer the damaged run or may have dropped it. Both ways are followed, and
    // either must end in a new game.
    if (h.find("resume")) {
      ASSERT_TRUE(h.press("resume"));
    }
    if (!h.game()) {
      ASSERT_TRUE(h.press("practice"));
    }
    ASSERT_TRUE(h.game()) << damage;
    EXPECT_EQ(h.game()->shots[0], 0) << damage;
    // Seven solids and seven stripes make 14. The damaged record has a single object ball on the
    // table, so a total of 14 shows that its layout was not used.
    EXPECT_EQ(h.game()->remaining(Group::solids) + h.game()->remaining(Group::stripes), 14)
        << damage << ": a full rack";
  }
}

TEST(Flow, SettledShotsAreToldInToastsAndPops) {
  struct Case {
    const char* name;
    Mode mode;
    std::function<void(RunSnapshot&)> layout;
    Vec2 aimAt;
    double power;
    std::vector<std::string> toasts;
    std::string pop, popColor;
    bool computerShoots = false;  // the computer has the turn and plays it
  };
  // No groups are given out yet, so potting ball 3 decides them: the shooter gets solids. Ball 9
  // stays on the table as a stripe for the other side.
  const auto openTable = [](RunSnapshot& r) {
    r.open = true;
    r.groups = {Group::none, Group::none};
    r.balls[9] = {9, 300, 800, true};
  };
  // Ball 3 stands 300 units to the right of the cue ball at the same height. Aiming at (1000, 500)
  // hits it, while aiming at (700, 100) sends the cue ball straight up past it.
  const auto midTable = [](RunSnapshot& r) {
    r.balls[3] = {3, 1800, 800, false};
    r.balls[0] = {0, 700, 500, true};
    r.balls[3] = {3, 1000, 500, true};
  };
  // With the cue ball at (300, 300) an aim at (16, 16) runs along the diagonal into the top-left
  // corner, which makes it a scratch.
  const auto cueToCorner = [](RunSnapshot& r) { r.balls[0] = {0, 300, 300, true}; };
  // The break, with the 8 on the way into the top-left corner.
  const auto eightOnTheBreak = [](RunSnapshot& r) {
    r.broke = false;
    r.balls[0] = {0, 400, 400, true};
    r.balls[8] = {8, 200, 200, true};
  };
  // An open table with one solid in front of a corner, and the computer to play.
  const auto computersEasyPot = [](RunSnapshot& r) {
    r.open = true;
    r.groups = {Group::none, Group::none};
    r.level = 2;
    r.turn = 1;
    // Balls 9 and 2 come from the common layout and are taken away here, so ball 3 is the
    // computer's one target. It again lies 300 across and 300 down from the cue ball.
    r.balls[9].on = r.balls[2].on = false;
    r.balls[3] = {3, 1850, 850, true};
    r.balls[0] = {0, 1550, 550, true};
  };
  const Case cases[] = {
      {"group by the person",
       Mode::cpu,
       openTable,
       {1800, 800},
       0.5,
       {"You are solids"},
       "Nice!",
       "#ffe48a"},
      {"group in two-player",
       Mode::two,
       openTable,
       {1800, 800},
       0.5,
       {"Player 1 is solids"},
       "Nice!",
       "#ffe48a"},
      {"turn passes", Mode::two, midTable, {1000, 500}, 0.6, {"Player 2's turn"}, "", ""},
      {"no hit vs computer",
       Mode::cpu,
       midTable,
       {700, 100},
       0.3,
       {"No ball hit. Computer has ball in hand."},
       "Foul",
       "#ff8f8f"},
      {"no hit in two-player",
       Mode::two,
       midTable,
       {700, 100},
       0.3,
       {"No ball hit. Player 2 has ball in hand."},
       "Foul",
       "#ff8f8f"},
      {"scratch in practice",
       Mode::practice,
       cueToCorner,
       {16, 16},
       0.5,
       {"Scratch: the cue ball went in. +1 shot."},
       "Foul",
       "#ff8f8f"},
      {"no hit in practice",
       Mode::practice,
       midTable,
       {700, 100},
       0.3,
       {"No ball hit."},
       "Foul",
       "#ff8f8f"},
      {"8-ball on the break",
       Mode::cpu,
       eightOnTheBreak,
       {200, 200},
       0.3,
       {"The 8-ball went in on the break. It goes back on the table."},
       "",
       ""},
      {"group by the computer",
       Mode::cpu,
       computersEasyPot,
       {},
       0,
       {"Computer is solids. You are stripes"},
       "Nice!",
       "#ffe48a",
       true},
  };
  for (const Case& c : cases) {
    Harness h;
    // The common layout is set first and the case's own layout last, so a case can move or remove
    // any of these balls and undo the groups.
    h.preset(SAVE_KEY, recordWithRun(c.mode, "", 3, 2, [&](RunSnapshot& r, SaveData&) {
               r.groups = {Group::solids, Group::stripes};
               r.balls[9] = {9, 300, 800, true};
               r.balls[2] = {2, 600, 900, true};
               r.shots = {2, 2};
               c.layout(r);
             }));
    h.start();
    ASSERT_TRUE(h.press("resume")) << c.name;
    if (c.computerShoots) {
      const int before = h.game()->shots[1];
      // Both conditions are needed: the balls are also at rest while the computer is still
      // thinking, so the shot count has to rise before stillness means that the shot has settled.
      ASSERT_TRUE(h.until([&] { return h.game()->shots[1] > before && !h.game()->moving; }, 30000))
          << c.name;
    } else {
      h.shoot(c.aimAt.x, c.aimAt.y, c.power);
      ASSERT_TRUE(h.until([&] { return !h.game()->moving; }, 30000)) << c.name;
    }
    // The messages are read right after the shot settles, with no time advanced in between,
    // because toasts and pops are short-lived.
    EXPECT_EQ(toasts(h), c.toasts) << c.name;
    if (c.pop.empty()) {
      EXPECT_TRUE(h.app->view().pops.empty()) << c.name;
    } else {
      ASSERT_EQ(h.app->view().pops.size(), 1u) << c.name;
      EXPECT_EQ(h.app->view().pops[0].text, c.pop) << c.name;
      EXPECT_EQ(h.app->view().pops[0].color, c.popColor) << c.name;
    }
  }
}

TEST(Flow, PracticeRecordIsSetThenBeaten) {
  const fs::path dir = freshFolder();
  const int before[] = {9, 12, 5};
  // The winning shot is added to the shots before it: 10, 13 and 6. The first sets the record, 13
  // leaves it alone and 6 beats it. Setting a first record does not count as beating one.
  const int bestAfter[] = {10, 10, 6};
  const bool beaten[] = {false, false, true};
  ToldSharedLayer told;
  for (int i = 0; i < 3; ++i) {
    HarnessOptions o;
    o.dir = dir;
    o.shared = &told;
    Harness h(o);
    {
      Store s = Store::open(dir);
      SaveData kept = loadSave(s);
      // Only the run is exchanged, so the best score stored by the round before is still there to
      // be compared.
      kept.run = saveFromText(recordWithRun(Mode::practice, "", 5, before[i])).run;
      storeSave(s, kept);
    }
    h.start();
    ASSERT_TRUE(h.press("resume"));
    potTheSetBall(h);
    ASSERT_TRUE(h.until([&] { return h.game()->over; }, 30000));
    EXPECT_EQ(h.save().best, bestAfter[i]);
    ASSERT_TRUE(h.c().lastResult());
    EXPECT_EQ(h.c().lastResult()->best, beaten[i]) << i;
    h.advance(1000);
    EXPECT_TRUE(h.find(beaten[i] ? "New best!" : "Table cleared!").has_value()) << h.dump();
  }
  EXPECT_EQ(told.pointsGiven, (std::vector<int>{5, 5, 5}));
  fs::remove_all(dir);
}

TEST(Flow, TheFirstWinOpensTournamentBlueAndAHardWinIsWorthEleven) {
  for (int level : {0, 2}) {
    ToldSharedLayer told;
    HarnessOptions o;
    o.shared = &told;
    Harness h(o);
    // No solid is left on the table, so the 8-ball is the person's legal target and potting it
    // wins. Ball 9 belongs to the computer and does not stand in the way.
    h.preset(SAVE_KEY, recordWithRun(Mode::cpu, "", 8, 6, [&](RunSnapshot& r, SaveData& s) {
               r.level = level;
               r.groups = {Group::solids, Group::stripes};
               r.balls[9] = {9, 300, 300, true};
               if (level == 2) s.wins = {1, 1, 0};
             }));
    h.start();
    EXPECT_EQ(h.c().runCaption(), level == 0 ? "vs Computer (Easy)" : "vs Computer (Hard)");
    ASSERT_TRUE(h.press("resume"));
    EXPECT_EQ(h.c().statusText(), "Pot the 8-ball to win");
    potTheSetBall(h);
    ASSERT_TRUE(h.until([&] { return h.game()->over; }, 30000));
    EXPECT_EQ(h.game()->winner, 0);
    EXPECT_EQ(told.pointsGiven, std::vector<int>{level == 0 ? 5 : 11});
    // The easy win is the first on record and opens one cloth; the hard win comes on top of
    // earlier easy and medium ones and opens another.
    EXPECT_EQ(h.c().lastResult()->newCloth, level == 0 ? "Tournament blue" : "Club red");
    h.advance(1000);
    EXPECT_TRUE(h.find("New table open: " + h.c().lastResult()->newCloth).has_value()) << h.dump();
  }
}

TEST(Flow, PottingTheEightTooEarlyLosesToTheComputer) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  Harness h(o);
  h.preset(SAVE_KEY, recordWithRun(Mode::cpu, "", 8, 6, [&](RunSnapshot& r, SaveData&) {
             r.level = 1;
             r.groups = {Group::solids, Group::stripes};
             // Ball 1 is a solid still on the table, which is what turns the same pot of the
             // 8-ball from a win into a loss.
             r.balls[1] = {1, 300, 300, true};
             r.balls[9] = {9, 300, 800, true};
           }));
  h.start();
  ASSERT_TRUE(h.press("resume"));
  potTheSetBall(h);
  ASSERT_TRUE(h.until([&] { return h.game()->over; }, 30000));
  EXPECT_EQ(h.game()->winner, 1);
  EXPECT_EQ(told.pointsGiven, std::vector<int>{2});
  // The match is at level 1, so the defeat is counted in the middle place alone.
  EXPECT_EQ(h.save().losses, (std::array<int, 3>{0, 1, 0}));
  h.advance(1000);
  EXPECT_TRUE(h.find("You lose").has_value()) << h.dump();
  EXPECT_TRUE(h.find("Rematch").has_value());
  EXPECT_TRUE(h.find("levels").has_value());
}

TEST(Flow, SettingsTogglePersistAndResetTakesTwoTaps) {
  Harness h;
  h.preset(SAVE_KEY, R"({"wins":[3,1,0],"games":9,"cloth":"red","keep":"me"})");
  h.start();
  ASSERT_TRUE(h.press("settings"));
  ASSERT_TRUE(h.press("toggle", "sound"));
  EXPECT_EQ(h.stored()["settings"]["sound"], false);
  ASSERT_TRUE(h.press("toggle", "guide"));
  EXPECT_EQ(h.stored()["settings"]["guide"], false);
  EXPECT_FALSE(h.app->view().guide);

  // The first tap changes nothing but the button's text, and the stored games must still be 9.
  ASSERT_TRUE(h.press("reset"));
  EXPECT_TRUE(h.find("Tap again to erase everything").has_value()) << h.dump();
  EXPECT_EQ(h.stored()["games"], 9);
  ASSERT_TRUE(h.press("toggle", "music"));  // shows Settings again: disarmed
  // Because the toggle disarmed the button, this tap counts as a first one again and the record
  // stays; the next tap erases it.
  ASSERT_TRUE(h.press("reset"));
  EXPECT_EQ(h.stored()["games"], 9);
  ASSERT_TRUE(h.press("reset"));
  const json rec = h.stored();
  EXPECT_EQ(rec["games"], 0);
  EXPECT_EQ(rec["wins"], json::parse("[0,0,0]"));
  EXPECT_EQ(rec["cloth"], "green");
  // Sound was switched off above, so finding it on shows that the reset also returns the settings
  // to their defaults.
  EXPECT_EQ(rec["settings"]["sound"], true);
  EXPECT_EQ(h.app->view().theme->id, "green");
  EXPECT_TRUE(h.find("practice").has_value()) << "back on the menu";
}

TEST(Flow, TablesOpenWithWinsAndAClosedOneCannotBePicked) {
  Harness h;
  // One easy win opens the blue cloth and leaves the red one closed.
  h.preset(SAVE_KEY, R"({"wins":[1,0,0]})");
  h.start();
  ASSERT_TRUE(h.press("themes"));
  auto red = h.find("theme", "red");
  ASSERT_TRUE(red.has_value()) << h.dump();
  EXPECT_TRUE(red->disabled);
  ASSERT_TRUE(h.press("theme", "blue"));
  EXPECT_EQ(h.stored()["cloth"], "blue");
  EXPECT_EQ(h.app->view().theme->id, "blue");
  // The press itself succeeds, since the entry is there to be tapped, but a closed table must
  // leave the chosen cloth as it was.
  ASSERT_TRUE(h.press("theme", "red"));
  EXPECT_EQ(h.save().cloth, "blue");
}

TEST(Flow, SplashTimersAndTheSharedLayerSeams) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  // Keeps the harness from waiting the splash out, so the test can look at the time before it
  // ends.
  o.waitForSplash = false;
  Harness h(o);
  h.start();
  ASSERT_TRUE(told.host);
  MetaHost& host = *told.host;
  EXPECT_EQ(host.game, "caromi");
  EXPECT_EQ(host.version, "0.3.0");
  ASSERT_EQ(host.slots.size(), 2u);
  EXPECT_EQ(host.slots[1].name, "Cues");
  EXPECT_EQ(told.hellos, std::vector<std::string>{"caromi"});
  EXPECT_TRUE(h.app->splashShown());
  // 1790 ms is just before the splash ends and 1810 ms just after, which puts its length at about
  // 1.8 seconds. The shared layer's daily call must wait until the splash has gone.
  h.advance(1790);
  EXPECT_TRUE(h.app->splashShown());
  EXPECT_EQ(told.autoDailies, 0);
  h.advance(20);
  EXPECT_FALSE(h.app->splashShown());
  h.advance(100);
  EXPECT_EQ(told.autoDailies, 1);

  // Looks arrive through apply; the panel pauses the game and shows the menu on close.
  Item look;
  look.palette = {"#204080", "#102040", "#c0d0e0", "#ffcc00", "#ffffff"};
  ASSERT_TRUE(host.side);
  host.side->apply("table", look);
  // The cloth of a look is a mix of the first two palette colours. Applying no look, as below,
  // must bring back the cloth of the chosen table.
  EXPECT_EQ(h.app->view().theme->cloth, mixColor("#204080", "#102040", 0.25));
  host.side->apply("table", std::nullopt);
  EXPECT_EQ(h.app->view().theme->cloth, "#1f8a4c");
  ASSERT_TRUE(h.press("practice"));
  host.side->onOpen();
  EXPECT_TRUE(h.c().paused());
  EXPECT_FALSE(h.c().human());
  host.side->onClose();
  EXPECT_FALSE(h.c().paused());
  EXPECT_TRUE(h.c().human());
}

TEST(Flow, TheDebugFlagShortensTheSplashAndSilencesTheSharedLayer) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  o.waitForSplash = false;
  Harness h(o);
  // The flag has to be in the store before the start for the program to find it.
  h.preset("caromi.debug", "1");
  h.start();
  h.advance(60);
  EXPECT_FALSE(h.app->splashShown());
  // Well past the time at which an ordinary start makes its daily call, so a late call would be
  // caught too.
  h.advance(2000);
  EXPECT_EQ(told.autoDailies, 0);
  EXPECT_TRUE(told.hellos.empty());
}

TEST(Flow, AnIdleMenuStopsRepaintingAndInputWakesIt) {
  Harness h;
  h.start();
  // Gives the menu half a second to come to rest before its frames are counted; from then on two
  // seconds must not add a single one.
  h.advance(500);
  const int painted = h.app->frames();
  h.advance(2000);
  EXPECT_EQ(h.app->frames(), painted) << h.dump();
  ASSERT_TRUE(h.press("settings"));
  EXPECT_GT(h.app->frames(), painted);
}

// Both also tell the shared layer that the window is going away, which
// sends unsynced progress before the program ends.
TEST(Flow, ClosingOrHidingTheWindowStoresTheMatch) {
  ToldSharedLayer told;
  HarnessOptions o;
  o.shared = &told;
  Harness h(std::move(o));
  h.start();
  ASSERT_TRUE(h.press("daily"));
  // Pressing the button alone has not stored the run yet, so the record found below must come from
  // hiding the window.
  EXPECT_TRUE(h.stored().is_null() || h.stored()["run"].is_null());
  h.app->visibility(true);
  EXPECT_EQ(h.stored()["run"]["mode"], "daily");
  h.app->visibility(false);
  h.app->closing();
  EXPECT_EQ(h.stored()["run"]["mode"], "daily");
  // Hiding and showing report true and false, and closing reports true once more, as a window that
  // goes away for good also counts as hidden.
  EXPECT_EQ(told.hiddenSpells, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace caromi::test
