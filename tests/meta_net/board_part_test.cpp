// The daily board on the game's real results screen, against a real game
// site over HTTPS: the run is sent, the board and the player's own rank
// shown, each run watched from there; without a key or a name the player is
// told what to do, and the name setting takes only names of the one rule.
#include "meta/board_part.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/planner.h"
#include "app/save_data.h"
#include "app/ui.h"
#include "core/rng.h"
#include "meta/daily_board.h"
#include "meta/key.h"
#include "meta/meta.h"
#include "meta/panels.h"
#include "platform/http.h"
#include "program/wiring.h"
#include "proto/replay_game.h"
#include "tests/meta_net/store_fixture.h"
#include "tests/site/test_site.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

std::string utcToday() {
  const std::time_t now = std::time(nullptr);
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
  return day;
}

// The computer clears the date's table.
proto::Replay clearedRun(const std::string& day) {
  proto::Replay replay;
  replay.mode = "daily";
  replay.day = day;
  Game game = *startGame(proto::gameStartOf(replay));
  Rng rng(7);
  while (!game.over && replay.shots.size() < proto::MAX_REPLAY_SHOTS) {
    const bool inHand = game.hand;
    const ShotPlan plan = planShot(game, 2, rng);
    proto::ReplayShot shot{
        .angle = plan.angle, .power = plan.power, .spin = plan.spin, .place = {}};
    if (inHand) shot.place = std::array<double, 2>{game.cue().x, game.cue().y};
    playShot(game, proto::shotOf(shot));
    replay.shots.push_back(shot);
  }
  replay.result = {.over = game.over, .winner = game.winner, .shots = game.shots};
  return replay;
}

struct Opened : ReplayOpener {
  void openReplay(std::string_view document) override { documents.emplace_back(document); }
  std::vector<std::string> documents;
};

class BoardPartTest : public testing::StoreFixture {
 protected:
  static void SetUpTestSuite() { run_ = new proto::Replay(clearedRun(utcToday())); }
  static void TearDownTestSuite() { delete run_; }

  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_TRUE(site.ok()) << site.output();
    stack.resize(1100, 800, 1);
    http = std::make_unique<HttpClient>(loop, ContentPolicy({site.origin()}), site.caFile());
    meta = std::make_unique<Meta>(MetaEnv{.loop = &loop,
                                          .http = http.get(),
                                          .site = site.origin(),
                                          .now = systemClock(),
                                          .overlay = nullptr});
    panels = std::make_unique<MetaPanels>(*meta);
    board = std::make_unique<BoardPart>(*meta);
    shared = std::make_unique<ProgramSharedLayer>(
        *meta, SharedParts{.panels = panels.get(), .board = board.get()});
    meta->attach(store, stack);
    MetaHost host;
    host.game = "caromi";
    host.title = "caromi";
    meta->init(host);
    ui = std::make_unique<Ui>(stack, save, UiActions{}, *shared);
  }
  void TearDown() override {
    ui.reset();
    shared.reset();
    board.reset();
    panels.reset();
    meta.reset();
    http.reset();
    StoreFixture::TearDown();
  }

  void finishDaily(const std::string& document) {
    ui->showResults({.mode = Mode::daily, .won = true, .shots = 9, .runDocument = document});
  }
  // Runs posted answers until the board leaves `state`, for at most 20 s.
  void waitWhile(BoardPart::State state) {
    for (int i = 0; i < 2000 && board->state() == state; ++i) {
      std::this_thread::sleep_for(10ms);
      loop.runPosted();
    }
  }
  ui::Element* find(const std::string& id) { return stack.layer("screen")->root().find(id); }
  std::string note() {
    ui::Element* e = find(BOARD_NOTE_ID);
    return e ? e->text() : "(none)";
  }
  // The action of the board's only button.
  std::string buttonAction() {
    std::string found;
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
      if (e.kind() == ui::Kind::Button) found = e.action();
      for (const auto& c : e.children())
        walk(*c);
    };
    if (ui::Element* b = find(BOARD_ID)) walk(*b);
    return found;
  }
  // With CAROMI_SHOTS=folder, the results screen at both window sizes, to
  // look at.
  void pictures(const std::string& name) {
    const char* folder = std::getenv("CAROMI_SHOTS");
    if (!folder) return;
    ui->removeSplash();
    for (const auto& [w, h] : {std::pair{1100, 800}, std::pair{360, 520}}) {
      stack.resize(w, h, 1);
      canvas::Image img(w, h);
      canvas::Canvas ctx(img);
      for (int pass = 0; pass < 2; ++pass) {  // animations start on the first frame
        ctx.setFillStyle("#0b1220");
        ctx.fillRect(0, 0, w, h);
        stack.render(ctx);
        stack.advance(shownMs += 2000);
      }
      img.writePng(std::string(folder) + "/" + name + "-" + std::to_string(w) + ".png");
    }
    stack.resize(1100, 800, 1);
  }
  void setName(const std::string& name) {
    meta->showShop("key");
    ui::Element* field = stack.layer(META_PANEL_LAYER)->root().find(META_NAME_FIELD);
    ASSERT_NE(field, nullptr);
    field->setValue(name);
    meta->act(SET_NAME_ACTION);
    meta->close();
  }

  static proto::Replay* run_;
  double clock = 0;
  double shownMs = 0;  // the pictures' clock
  platform::Loop loop{[this] { return clock; }};
  testing::TestSite site;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  SaveData save;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  std::unique_ptr<BoardPart> board;
  std::unique_ptr<ProgramSharedLayer> shared;
  std::unique_ptr<Ui> ui;
};

proto::Replay* BoardPartTest::run_ = nullptr;

TEST_F(BoardPartTest, TheRunIsSentTheBoardShownAndARunWatched) {
  ASSERT_TRUE(run_->result.over);
  switchKeyOn(store);
  // No name yet: the player is offered the name setting, nothing is sent.
  finishDaily(proto::replayJson(*run_).dump());
  EXPECT_EQ(board->state(), BoardPart::State::noName);
  EXPECT_EQ(note(), BOARD_NO_NAME);
  EXPECT_EQ(buttonAction(), BOARD_KEY_ACTION);
  pictures("board-no-name");
  meta->act(BOARD_KEY_ACTION);
  EXPECT_EQ(meta->panel(), "shop");
  EXPECT_EQ(meta->shopTab(), "key");
  pictures("board-name-setting");
  meta->close();

  // A name out of the rule is refused and changes nothing.
  setName("O'Brien");
  EXPECT_EQ(meta->toastLog().back(), NAME_INVALID);
  EXPECT_FALSE(playerName(store));
  EXPECT_EQ(board->state(), BoardPart::State::noName);

  // A good name sends the run that waited for it.
  setName("Ana K");
  EXPECT_EQ(meta->toastLog().back(), NAME_SAVED);
  EXPECT_EQ(playerName(store), "Ana K");
  EXPECT_EQ(board->state(), BoardPart::State::sending);
  EXPECT_EQ(note(), BOARD_SENDING);
  waitWhile(BoardPart::State::sending);
  ASSERT_EQ(board->state(), BoardPart::State::shown) << board->reason();
  const proto::BoardReply& reply = *board->board();
  ASSERT_TRUE(reply.you);
  EXPECT_EQ(reply.you->rank, 1);
  EXPECT_EQ(reply.you->shots, run_->result.shots[0]);
  ASSERT_NE(find(BOARD_OWN_ID), nullptr);
  EXPECT_EQ(find(BOARD_OWN_ID)->text(),
            "Your rank: #1 · " + std::to_string(run_->result.shots[0]) + " shots");
  ui::Element* first = find(std::string(BOARD_ROW_PREFIX) + "1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->children()[1]->text(), "Ana K");
  pictures("board-shown");

  // Watch downloads the run and hands it to the game's viewer.
  Opened opened;
  finishDaily(proto::replayJson(*run_).dump());
  board->fill(stack, RESULTS_BOARD_SLOT, proto::replayJson(*run_).dump(), &opened);
  waitWhile(BoardPart::State::sending);
  ASSERT_EQ(board->state(), BoardPart::State::shown);
  meta->act(BOARD_WATCH_ACTION, std::to_string(reply.you->id));
  for (int i = 0; i < 2000 && opened.documents.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    loop.runPosted();
  }
  ASSERT_EQ(opened.documents.size(), 1u);
  std::string why;
  const auto watched = proto::readReplay(opened.documents[0], why);
  ASSERT_TRUE(watched) << why;
  EXPECT_EQ(proto::replayJson(*watched)["shots"], proto::replayJson(*run_)["shots"]);
  // A run that is not there: a toast, no viewer.
  meta->act(BOARD_WATCH_ACTION, "999999");
  for (int i = 0; i < 2000 && meta->toastLog().back() != BOARD_WATCH_FAILED; ++i) {
    std::this_thread::sleep_for(10ms);
    loop.runPosted();
  }
  EXPECT_EQ(meta->toastLog().back(), BOARD_WATCH_FAILED);
  EXPECT_EQ(opened.documents.size(), 1u);
}

TEST_F(BoardPartTest, NoKeyARefusedRunAndNoSiteEachSaySo) {
  ASSERT_TRUE(store.set(PLAYER_NAME_STORE, "Bo").ok);
  finishDaily(proto::replayJson(*run_).dump());
  EXPECT_EQ(board->state(), BoardPart::State::noKey);
  EXPECT_EQ(note(), BOARD_NO_KEY);
  EXPECT_EQ(buttonAction(), BOARD_KEY_ACTION);

  // A run of a day the site no longer takes: its reason is shown.
  switchKeyOn(store);
  proto::Replay old = *run_;
  old.day = "2020-01-01";
  finishDaily(proto::replayJson(old).dump());
  waitWhile(BoardPart::State::sending);
  ASSERT_EQ(board->state(), BoardPart::State::refused);
  EXPECT_TRUE(board->reason().starts_with("runs are taken for ")) << board->reason();
  EXPECT_EQ(note(), BOARD_REFUSED + board->reason());

  // The site gone: a clear word and a way to try again.
  site.stop();
  finishDaily(proto::replayJson(*run_).dump());
  waitWhile(BoardPart::State::sending);
  EXPECT_EQ(board->state(), BoardPart::State::offline);
  EXPECT_EQ(note(), BOARD_OFFLINE);
  EXPECT_EQ(buttonAction(), BOARD_RETRY_ACTION);

  // Not a daily run (or no document): no board at all.
  proto::Replay practice = *run_;
  practice.mode = "practice";
  finishDaily(proto::replayJson(practice).dump());
  EXPECT_EQ(board->state(), BoardPart::State::none);
  EXPECT_EQ(find(BOARD_ID), nullptr);
}

}  // namespace
}  // namespace caromi
