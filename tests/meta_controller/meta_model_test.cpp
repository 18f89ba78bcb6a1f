// The controller's model on its own, with no interface at all (this program
// links no interface library): its commands fill it, and a view plugged in
// later is told what was said and when the season was chosen again.
#include "meta/meta_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "platform/store.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;

// What a view is told, in order: "said: <text>" and "season: <id or none>".
struct RecordingView final : MetaModelView {
  const MetaModel* model = nullptr;
  std::vector<std::string> told;
  void said(const std::string& text) override { told.push_back("said: " + text); }
  void seasonChosen() override {
    told.push_back("season: " + (model->season() ? model->season()->id : std::string("none")));
  }
};

struct Looks final : MetaGame {
  std::vector<std::string> put;  // "slot=id", or "slot=" when taken off
  void apply(const std::string& slot, const std::optional<Item>& item) override {
    put.push_back(slot + "=" + (item ? item->id : ""));
  }
  void onOpen() override {}
  void onClose() override {}
};

struct ModelRig {
  fs::path dir;
  Store store;
  Looks looks;
  MetaModel model{{.http = nullptr,
                   .site = "",
                   .now = fixedClock(*parseDateKey("2026-12-31") + std::chrono::hours(12))}};
  static fs::path freshDir() {
    char tmpl[] = "/tmp/caromi-meta-model-test-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }
  // `early` follows the model from before its start-up.
  explicit ModelRig(MetaListener* early = nullptr) : dir(freshDir()), store(Store::open(dir)) {
    store.set("ludeva.lm.caromi", R"({"v": 1, "gems": 400})");
    if (early) model.listen(*early);
    model.attach(store);
    model.init({.game = "caromi",
                .title = "caromi",
                .version = "0.3.0",
                .slots = GAME_SLOTS,
                .side = &looks});
  }
  ~ModelRig() { fs::remove_all(dir); }
};

TEST(MetaModel, StepsFillTheModelWithoutAView) {
  ModelRig rig;
  MetaModel& m = rig.model;
  ASSERT_TRUE(m.started());
  ASSERT_TRUE(m.season());
  EXPECT_EQ(m.season()->id, "newyear");
  EXPECT_EQ(m.shownFx().kind, "confetti") << "the overlay's choice is made with no overlay";

  m.points(3);
  m.claim(0, false);
  m.buy("winter-table");
  m.buy("spring-table");
  EXPECT_EQ(m.toastLog(), (std::vector<std::string>{
                              "New Year reward ready! Open the season to claim it.",
                              "+20 gems",
                              "Winter table is yours!",
                              "Not enough gems yet. Claim your daily gift and season rewards.",
                          }));
  EXPECT_EQ(m.profile()->record().gems, 70);
  EXPECT_EQ(rig.looks.put, std::vector<std::string>{"table=winter-table"});

  // No season: points count for nothing; the catalogue stays.
  m.dropSeason();
  EXPECT_FALSE(m.season());
  m.points(50);
  EXPECT_EQ(m.profile()->season("newyear-2026").pts, 3);
  EXPECT_NE(m.item("winter-table"), nullptr);
}

// A later part hears of the start-up and of each change, once each, until it
// is forgotten.
TEST(MetaModel, AListenerHearsTheStartAndEachChangeUntilForgotten) {
  struct Heard final : MetaListener {
    int starts = 0, changes = 0;
    void started() override { ++starts; }
    void changed() override { ++changes; }
  } early, late;
  ModelRig rig(&early);
  MetaModel& m = rig.model;
  EXPECT_EQ(early.starts, 1);
  const int before = early.changes;
  m.listen(late);
  m.listen(late);  // once is enough
  m.points(3);
  m.buy("winter-table");
  EXPECT_GT(early.changes, before);
  EXPECT_EQ(late.changes, early.changes - before) << "told each change once";
  EXPECT_EQ(late.starts, 0) << "the start-up was over before it listened";
  const int forgotten = early.changes, heard = late.changes;
  m.forget(early);
  m.points(3);
  EXPECT_EQ(early.changes, forgotten);
  EXPECT_GT(late.changes, heard);
}

TEST(MetaModel, AViewIsToldWhatWasSaidAndEachSeasonChoice) {
  ModelRig rig;
  RecordingView view;
  view.model = &rig.model;
  rig.model.setView(&view);
  rig.model.toast("hello");
  rig.model.useSeasonsFile(*readSeasonsFile(R"({"v": 1, "updated": "2027-01-01", "seasons": []})"));
  rig.model.setView(nullptr);
  rig.model.toast("unseen");
  EXPECT_EQ(view.told, (std::vector<std::string>{"said: hello", "season: none"}));
  EXPECT_EQ(rig.model.toastLog().back(), "unseen");
}

}  // namespace
}  // namespace caromi
