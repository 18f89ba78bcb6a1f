// The game and the shared layer joined as the program joins them, headless on
// a virtual clock: a finished game earns season points, the reward that
// became claimable is announced, and a restart on the same store brings the
// profile and the equipped look back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_json.h"
#include "harness.h"
#include "joined_harness.h"
#include "program/wiring.h"

namespace caromi::test {
namespace {

using nlohmann::json;

// A stored game against the computer in which only the 8-ball is left for
// the person, waiting at (1800, 800) with the cue ball straight behind it.
std::string recordAtTheEight() {
  Game g(Mode::cpu, 0, 5, "", {"You", "Computer"});
  RunSnapshot r = g.snapshot();
  for (std::size_t i = 0; i < r.balls.size(); ++i)
    r.balls[i] = {static_cast<int>(i), 0, 0, false};
  r.balls[0] = {0, 1500, 500, true};
  r.balls[8] = {8, 1800, 800, true};
  r.balls[9] = {9, 300, 300, true};
  r.groups = {Group::solids, Group::stripes};
  r.broke = true;
  r.hand = r.kitchen = r.open = false;
  r.shots = {6, 0};
  SaveData save;
  save.run = r;
  return saveToText(save);
}

// The program's surroundings with the shared layer joined, on 31 December
// 2026 (New Year: its first tier needs 3 points).
struct Joined : JoinedHarness {
  explicit Joined(const fs::path& dir)
      : JoinedHarness(options(dir),
                      [] { return *parseDateKey("2026-12-31") + std::chrono::hours(12); }),
        h(harness) {}

  static HarnessOptions options(const fs::path& dir) {
    HarnessOptions o;
    o.today = "2026-12-31";
    o.dir = dir;
    return o;
  }

  std::vector<std::string> sharedToasts() {
    std::vector<std::string> out;
    h->app->stack().update();
    for (const ui::AccessNode& n : h->app->stack().accessibility())
      if (n.layer == META_TOASTS_LAYER && n.role == "text") out.push_back(n.name);
    return out;
  }

  std::unique_ptr<Harness>& h;
};

TEST(SharedLayerFlow, AWinEarnsPointsAnnouncesTheRewardAndComesBackAfterARestart) {
  const fs::path dir = freshFolder();
  {
    Joined j(dir);
    Harness& h = *j.h;
    h.preset(SAVE_KEY, recordAtTheEight());
    h.preset("ludeva.lm.caromi", R"({"v": 1, "inv": ["aurora-table"]})");
    h.start();
    ASSERT_TRUE(j.meta->started());
    EXPECT_EQ(j.meta->season()->key, "newyear-2026");
    ASSERT_TRUE(h.press("resume"));
    h.shoot(1800, 800, 0.5);
    ASSERT_TRUE(h.until([&] { return h.game()->over; }, 30000));
    EXPECT_EQ(h.game()->winner, 0);

    EXPECT_EQ(j.meta->profile()->record().seasons.at("newyear-2026").pts, 5) << "an Easy win";
    ASSERT_FALSE(j.meta->profile()->claimable("newyear-2026", j.meta->track()).empty());
    const std::string ready = "New Year reward ready! Open the season to claim it.";
    EXPECT_EQ(j.sharedToasts(), std::vector<std::string>{ready}) << h.dump();
    h.advance(META_TOAST_GONE_MS);
    EXPECT_TRUE(j.sharedToasts().empty());

    // A look put on through the shared layer recolours the table.
    const std::string cloth = h.app->view().theme->cloth;
    j.meta->equip(*j.meta->item("aurora-table"));
    EXPECT_NE(h.app->view().theme->cloth, cloth);
  }
  {
    Joined j(dir);
    j.h->start();
    const ProfileRecord& rec = j.meta->profile()->record();
    EXPECT_EQ(rec.seasons.at("newyear-2026").pts, 5);
    EXPECT_EQ(rec.equipped("table"), "aurora-table");
    EXPECT_EQ(j.h->app->controller().tableLook()->id, "aurora-table") << "put on at start-up";
    EXPECT_EQ(j.h->stored()["games"], 1);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace caromi::test
