// Finished games kept as replays and watched again: every mode kept when it
// ends and played back to the same board, the shelf's keeping, files that
// are not replays refused, the export and a video of one shot.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ai/planner.h"
#include "app/replays.h"
#include "harness.h"
#include "proto/replay_game.h"
#include "proto/replay_kept.h"
#include "tests/support/webm.h"

namespace caromi::test {
namespace {

// The tests hand its address to the program, so it lives at namespace scope and outlasts each
// harness that uses it.
const proto::DocumentFormat FORMAT;

// Harness::start calls `wire` last, just before the program is built, so `more` sees a filled
// AppEnv and may replace anything in it, the format included. `more` is captured by value because
// the options outlive this call.
HarnessOptions withReplays(std::function<void(AppEnv&)> more = {}) {
  HarnessOptions o;
  o.wire = [more](AppEnv& env) {
    env.replayFormat = &FORMAT;
    if (more) more(env);
  };
  return o;
}

// Plays the started game to its end: each person's shot is the planner's
// best, struck through the controller; the computer plays its own.
void playToTheEnd(Harness& h) {
  std::uint32_t n = 1;
  // The guard turns a game that never ends into a failure at the last assertion instead of an
  // endless loop.
  for (int guard = 0; guard < 400 && h.game() && !h.game()->over; ++guard) {
    ASSERT_TRUE(h.settle()) << "the table never came to rest";
    Game* g = h.game();
    // settle also returns when the game is over or gone, so both are checked again before a shot
    // is planned.
    if (!g || g->over || !h.c().human()) continue;
    // The planner works on a clone, which leaves the live table alone. A new seed for each shot,
    // counted from 1, makes every run play the same game.
    Game copy = g->clone();
    Rng rng(n++);
    const ShotPlan plan = planShot(copy, 2, rng);
    // With the ball in hand, the planned angle holds only from the planned spot, so the ball is
    // placed before the shot is fired.
    if (plan.place) g->place(plan.place->x, plan.place->y);
    h.c().fire(plan.angle, plan.power, plan.spin);
  }
  ASSERT_TRUE(h.game() && h.game()->over);
}

std::vector<std::string> storeKeys(const fs::path& dir) {
  return Store::open(dir).keys();
}

TEST(Replays, EveryModeIsKeptWhenItEndsAndWatchedAgainToTheSameBoard) {
  for (Mode mode : {Mode::cpu, Mode::two, Mode::practice, Mode::daily}) {
    SCOPED_TRACE(std::string(modeName(mode)));
    // Each mode gets its own harness and so its own temporary folder; the shelf below can then
    // hold exactly one game.
    Harness h(withReplays());
    h.start();
    h.c().start(mode);
    playToTheEnd(h);
    // A failed ASSERT inside playToTheEnd leaves only that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    const std::string finalHash = stateHash(*h.game());

    // Kept on the shelf, in the document's form.
    ReplayShelf shelf(h.app->store(), FORMAT);
    const std::vector<ShelvedReplay> kept = shelf.list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].game.start.mode, mode);
    EXPECT_TRUE(kept[0].game.over);
    std::string why;
    // The first of two separate checks: the game is rebuilt from its start and shots alone,
    // without the viewer. The second, below, lets the viewer run it frame by frame.
    const std::optional<Game> played = proto::playReplay(proto::replayOf(kept[0].game), why);
    ASSERT_TRUE(played) << why;
    EXPECT_EQ(stateHash(*played), finalHash);

    // Watch again from the results: the viewer runs every shot as the live
    // game stepped it and ends on the same board.
    h.advance(RESULTS_MS + 100);
    ASSERT_TRUE(h.press("watch")) << h.dump();
    ReplayRoom& room = *h.app->replays();
    ASSERT_TRUE(room.watching());
    EXPECT_FALSE(h.app->ui().open());
    EXPECT_TRUE(h.find("Shot 0 / " + std::to_string(kept[0].game.shots.size())));
    // The limit is one hour on the virtual clock, in frames of 100 ms, so a long game costs
    // computing but no real waiting.
    ASSERT_TRUE(h.until([&] { return !room.viewer()->playing(); }, 3'600'000, 100));
    EXPECT_EQ(room.viewer()->at(), kept[0].game.shots.size());
    EXPECT_EQ(stateHash(room.viewer()->game()), finalHash);
  }
}

// A game left midway and continued after a restart is the very game: kept at
// its end and played back to the same board. A match stored by an earlier
// version (no shots beside its snapshot) still continues, but is not kept.
TEST(Replays, AGameContinuedAfterARestartIsKeptAndPlaysBackToTheSameBoard) {
  for (const bool earlierVersion : {false, true}) {
    SCOPED_TRACE(earlierVersion ? "stored by an earlier version" : "stored with its shots");
    const fs::path dir = freshFolder();
    {
      HarnessOptions o = withReplays();
      // A folder named in the options is not owned by the harness, so it survives the end of
      // `first` for the second program to open. That is why the test removes it itself at the end.
      o.dir = dir;
      Harness first(std::move(o));
      first.start();
      first.c().start(Mode::cpu, 1);
      // The header has no increment: `shots` goes up only after a person's shot, so turns of the
      // computer do not count towards the three.
      for (int shots = 0; shots < 3 && first.game() && !first.game()->over;) {
        ASSERT_TRUE(first.settle());
        if (!first.c().human()) continue;
        Game copy = first.game()->clone();
        Rng rng(static_cast<std::uint32_t>(40 + shots));
        const ShotPlan plan = planShot(copy, 0, rng);
        if (plan.place) first.game()->place(plan.place->x, plan.place->y);
        first.c().fire(plan.angle, plan.power, plan.spin);
        ++shots;
      }
      ASSERT_TRUE(first.settle());
      first.c().menu();
      // stored() flushes the pending saves before it reads, so this looks at what the next program
      // will find on disk.
      ASSERT_TRUE(first.stored()["runShots"].is_object()) << first.stored().dump();
    }
    if (earlierVersion) {
      Store s = Store::open(dir);
      nlohmann::json saved = nlohmann::json::parse(*s.get(SAVE_KEY));
      // Only the list of shots goes; the snapshot stays, so the match can still be continued but
      // not be replayed from its first shot.
      saved.erase("runShots");
      s.set(SAVE_KEY, saved.dump());
    }
    HarnessOptions o = withReplays();
    o.dir = dir;
    Harness h(std::move(o));
    h.start();
    ASSERT_TRUE(h.save().run);
    h.c().start(Mode::cpu, 1, true);
    ASSERT_TRUE(h.game());
    // The shot counts of both sides are added, since a new rack would have none on either.
    EXPECT_GT(h.game()->shots[0] + h.game()->shots[1], 0) << "continued, not a new rack";
    playToTheEnd(h);
    if (HasFatalFailure()) return;
    const std::string finalHash = stateHash(*h.game());
    const std::vector<ShelvedReplay> kept = ReplayShelf(h.app->store(), FORMAT).list();
    if (earlierVersion) {
      EXPECT_TRUE(kept.empty());
    } else {
      ASSERT_EQ(kept.size(), 1u);
      std::string why;
      const std::optional<Game> played = proto::playReplay(proto::replayOf(kept[0].game), why);
      ASSERT_TRUE(played) << why;
      EXPECT_EQ(stateHash(*played), finalHash);
    }
    fs::remove_all(dir);
  }
}

TEST(Replays, TheViewerStepsScrubsAndChangesSpeedByKeyAndButton) {
  Harness h(withReplays());
  h.start();
  h.c().start(Mode::practice);
  playToTheEnd(h);
  if (HasFatalFailure()) return;
  // Taken as a copy, to compare with after the results screen and the viewer have come and gone.
  const KeptGame kept = *h.c().lastKept();
  // Three shots keep the later positions apart: after stepping to shot 2, a tap on the timeline's
  // end still has somewhere to go.
  ASSERT_GE(kept.shots.size(), 3u);
  h.advance(RESULTS_MS + 100);
  ASSERT_TRUE(h.press("watch"));
  // This reference belongs to the viewer opened here. After Escape closes it, the viewer opened
  // from the list is asked for afresh.
  const ReplayViewer& v = *h.app->replays()->viewer();
  // The table keeps clear of the viewer's bar.
  auto timeline = h.find("Timeline: shot 0 of " + std::to_string(kept.shots.size()));
  ASSERT_TRUE(timeline) << h.dump();
  // Two corners are projected and the larger y is taken, so the check does not depend on which of
  // them lies lower on the screen.
  const Vec2 a = h.app->view().toScreen(0, TH), b = h.app->view().toScreen(TW, TH);
  EXPECT_LT(std::max(a.y, b.y), timeline->box.y);
  // Playback is stopped first; otherwise it could move on by itself between the single steps
  // counted below.
  h.key(" ");
  EXPECT_FALSE(v.playing());
  h.key("ArrowRight");
  h.key("ArrowRight");
  EXPECT_EQ(v.at(), 2u);
  // The board after two shots is the one playShot makes.
  Game expected = *startGame(kept.start);
  // The expected board is made without the viewer, from the kept start and the first two shots.
  playShot(expected, kept.shots[0]);
  playShot(expected, kept.shots[1]);
  EXPECT_EQ(stateHash(v.game()), stateHash(expected));
  h.key("ArrowLeft");
  EXPECT_EQ(v.at(), 1u);
  ASSERT_TRUE(h.press("replay-next"));
  EXPECT_EQ(v.at(), 2u);
  h.key("ArrowUp");
  h.key("ArrowUp");
  h.key("ArrowUp");
  EXPECT_EQ(v.speed(), 4);
  ASSERT_TRUE(h.press("replay-slower"));
  EXPECT_EQ(v.speed(), 2);
  // The timeline's far end is the last board.
  timeline = h.find("Timeline: shot 2 of " + std::to_string(kept.shots.size()));
  ASSERT_TRUE(timeline) << h.dump();
  // One unit inside the right edge, so that the tap still hits the timeline.
  h.tap(timeline->box.x + timeline->box.w - 1, timeline->box.y + timeline->box.h / 2);
  EXPECT_EQ(v.at(), kept.shots.size());
  h.key("Escape");
  EXPECT_FALSE(h.app->replays()->watching());
  EXPECT_TRUE(h.find("replays")) << "back at the menu";

  // From the Replays screen: the game is listed, and a controller's B leads
  // back from the viewer to the list.
  ASSERT_TRUE(h.press("replays"));
  ASSERT_TRUE(h.press("watch")) << h.dump();
  ASSERT_TRUE(h.app->replays()->watching());
  EXPECT_EQ(h.app->replays()->viewer()->shotCount(), kept.shots.size());
  for (bool down : {true, false})
    h.app->gamepad({.type = platform::GamepadEvent::Type::Button,
                    .button = platform::PadButton::B,
                    .down = down});
  h.advance(50);
  EXPECT_FALSE(h.app->replays()->watching());
  EXPECT_TRUE(h.find("watch")) << h.dump();
}

KeptGame quickGame(std::uint32_t seed) {
  KeptGame g;
  g.start = {.mode = Mode::practice,
             .level = 0,
             .seed = seed,
             .day = {},
             .names = {"You", ""},
             .breaker = 0};
  // The file test below searches the written document for exactly this place, as "[300.0,500.0]";
  // change both together.
  g.shots = {{.angle = 0, .power = 1, .spin = 0, .place = Vec2{300, 500}}};
  return g;
}

TEST(Replays, TheShelfKeepsTheLastFiftyAndEveryStarredOneAndPassesOverDamage) {
  const fs::path dir = freshFolder();
  {
    Store store = Store::open(dir);
    // Damaged values under replay keys, older than any game kept below.
    store.set("caromi.replay.0000000000000001", "{\"format\": \"caromi-replay\", \"v\":");
    // Valid JSON, but an array where a document should be.
    store.set("caromi.replay.0000000000000002", "[1, 2, 3]");
    // Well-formed JSON with the document's fields, so only their contents can keep it off the
    // list.
    store.set("caromi.replay.0000000000000003",
              "{\"format\":\"caromi-replay\",\"v\":1,\"mode\":\"cpu\",\"seed\":1,\"level\":9,"
              "\"shots\":[],\"result\":{\"over\":false,\"winner\":-1,\"shots\":[0,0]}}");
    // Here the key is at fault as well: its tail is not a number like the others.
    store.set("caromi.replay.not-a-number", "{}");
    ReplayShelf shelf(store, FORMAT);
    EXPECT_TRUE(shelf.list().empty());
    const std::optional<std::string> first = shelf.keep(quickGame(100), 1000);
    ASSERT_TRUE(first);
    shelf.setStarred(*first, true);
    // With the first, 56 games are kept, seeds 100 to 155. The newest fifty are 106 to 155, so 101
    // to 105 go, while 100 stays as a 51st because of its star.
    for (std::uint32_t i = 1; i <= 55; ++i)
      ASSERT_TRUE(shelf.keep(quickGame(100 + i), 1000 + i * 1000.0));
    std::vector<ShelvedReplay> list = shelf.list();
    ASSERT_EQ(list.size(), ReplayShelf::KEEP + 1);
    EXPECT_EQ(list.front().game.start.seed, 155u) << "newest first";
    // Newest first, index 49 holds seed 155 - 49 = 106, the oldest game without a star.
    EXPECT_EQ(list[ReplayShelf::KEEP - 1].game.start.seed, 106u);
    EXPECT_EQ(list.back().id, *first);
    EXPECT_TRUE(list.back().starred);
    // Unstarred, it is beyond the fifty and goes.
    shelf.setStarred(*first, false);
    list = shelf.list();
    EXPECT_EQ(list.size(), ReplayShelf::KEEP);
    EXPECT_EQ(list.back().game.start.seed, 106u);
  }
  fs::remove_all(dir);
}

TEST(Replays, AFileThatIsNoReplayIsRefusedWithAToastAndChangesNothing) {
  Harness h(withReplays());
  h.start();
  const fs::path files = h.dir / "dropped";
  fs::create_directories(files);
  auto write = [&](const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(files / name) << text;
    return files / name;
  };
  const std::string good = FORMAT.write(quickGame(7));
  std::string newer = good;
  // This relies on the writer putting no space after the colon. Were the text not found, replace
  // would throw and the test fail, rather than pass with an unchanged document.
  newer.replace(newer.find("\"v\":1"), 5, "\"v\":7");
  std::string unplayable = good;
  // The document still reads as a replay, but its shot places the ball far off the table, so it is
  // refused only when the shots are tried.
  unplayable.replace(unplayable.find("[300.0,500.0]"), 13, "[-900.0,-900.0]");
  // The files are written while this table is built. The cases include a text cut in half, a file
  // one byte over the limit, a folder and a path that does not exist.
  const struct {
    fs::path path;
    std::string toast;
  } cases[] = {
      {write("notes.txt", "hello"), "That file is not a caromi replay."},
      {write("half.caromi-replay", good.substr(0, good.size() / 2)),
       "That file is not a caromi replay."},
      {write("big.caromi-replay", std::string(MAX_REPLAY_FILE_BYTES + 1, ' ')),
       "That file is not a caromi replay."},
      {files, "That file is not a caromi replay."},
      {files / "missing.caromi-replay", "That file is not a caromi replay."},
      {write("newer.caromi-replay", newer),
       "That replay is from a newer caromi. Update caromi to watch it."},
      {write("bad-shot.caromi-replay", unplayable),
       "That replay is damaged: its shots cannot be played."},
  };
  const std::vector<std::string> keysBefore = storeKeys(h.dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    h.app->dropped(c.path.string());
    h.advance(50);
    EXPECT_TRUE(h.find(c.toast)) << h.dump();
    EXPECT_FALSE(h.app->replays()->watching());
    EXPECT_TRUE(h.find("replays")) << "the menu stays";
  }
  EXPECT_EQ(storeKeys(h.dir), keysBefore);

  // A document from the daily board is checked the same way.
  h.app->replays()->openReplay(newer);
  h.advance(50);
  EXPECT_TRUE(h.find("That replay is from a newer caromi. Update caromi to watch it."));
  EXPECT_FALSE(h.app->replays()->watching());

  // A replay file opens the viewer, and so does a downloaded document.
  h.app->dropped(write("good.caromi-replay", good).string());
  h.advance(50);
  ASSERT_TRUE(h.app->replays()->watching());
  EXPECT_EQ(h.app->replays()->viewer()->shotCount(), 1u);
  h.key("Escape");
  ASSERT_FALSE(h.app->replays()->watching());
  h.app->replays()->openReplay(good);
  ASSERT_TRUE(h.app->replays()->watching());
  EXPECT_EQ(h.app->replays()->viewer()->shotCount(), 1u);
}

TEST(Replays, ExportWritesTheFileAndAShotIsSavedAsAVideoWhileTheGameGoesOn) {
  // Declared before the harness, because the hook below keeps a reference to it for as long as the
  // program lives.
  std::vector<fs::path> shown;
  Harness h(withReplays([&](AppEnv& env) {
    env.openFolder = [&](const fs::path& folder) {
      shown.push_back(folder);
      return true;
    };
  }));
  h.start();
  // Placed beside the replays folder and not in it, so that it does not enter the file count at
  // the end.
  const fs::path file = h.dir / "one.caromi-replay";
  std::ofstream(file) << FORMAT.write(quickGame(9));
  h.app->dropped(file.string());
  ASSERT_TRUE(h.app->replays()->watching());

  ASSERT_TRUE(h.press("replay-export"));
  const fs::path exported = h.app->replays()->exported();
  EXPECT_EQ(exported.parent_path(), h.dir / REPLAYS_FOLDER);
  std::ifstream in(exported);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ReplayRefusal why{};
  const std::optional<KeptGame> back = FORMAT.read(text, why);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->start.seed, 9u);
  ASSERT_TRUE(h.press("replay-open-folder")) << h.dump();
  EXPECT_EQ(shown, std::vector<fs::path>{h.dir / REPLAYS_FOLDER});

  ASSERT_TRUE(h.press("replay-video-shot")) << h.dump();
  ASSERT_TRUE(h.app->replays()->encoding());
  bool sawProgress = false;
  // Encoding runs in real time on a worker, which the virtual clock does not drive, so the limit
  // uses the steady clock. Both encodings share these four minutes.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (h.app->replays()->encoding() && std::chrono::steady_clock::now() < limit) {
    h.advance(50);  // frames go on while the worker encodes
    // The cancel button stands for the progress display; seeing it once during the encoding is
    // enough.
    if (h.find("replay-video-cancel")) sawProgress = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(h.app->replays()->encoding());
  EXPECT_TRUE(sawProgress);
  const fs::path video = h.app->replays()->video();
  EXPECT_EQ(video.parent_path(), h.dir / REPLAYS_FOLDER);
  EXPECT_EQ(video.extension(), ".webm");
  // More frames than CLIP_FPS means more than one second of video.
  EXPECT_GT(testing::decodeVideo(video.string()).frames, CLIP_FPS);

  // The whole game, cancelled: no file is left and the player is told.
  ASSERT_TRUE(h.press("replay-video-game"));
  ASSERT_TRUE(h.press("replay-video-cancel")) << h.dump();
  // Cancelling does not end the worker at once, so the files are counted only after it has
  // stopped.
  while (h.app->replays()->encoding() && std::chrono::steady_clock::now() < limit) {
    h.advance(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(h.find("The video was not saved.")) << h.dump();
  // Two entries are the exported replay and the finished video of the shot; a leftover from the
  // cancelled one would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.dir / REPLAYS_FOLDER), {}), 2)
      << "the replay file and the shot's video only";
}

}  // namespace
}  // namespace caromi::test
