// The real program under an Xvfb server of the test's own: a game against
// the computer finished in the window earns season points, and after a
// restart the next win adds to them (the profile was read back).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/run_json.h"
#include "joined_harness.h"
#include "platform/store.h"
#include "x_fixture.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using testsupport::Child;
using testsupport::scratch;
using testsupport::sendDelete;
using testsupport::slurp;
using testsupport::spawn;
using testsupport::waitFor;

constexpr int WIDTH = 1100, HEIGHT = 800;  // the window's first size

// A stored game against the computer in which only the 8-ball is left for
// the person, at (1800, 800) with the cue ball straight behind it.
std::string recordAtTheEight(int gamesBefore) {
  caromi::Game g(caromi::Mode::cpu, 0, 5, "", {"You", "Computer"});
  caromi::RunSnapshot r = g.snapshot();
  for (std::size_t i = 0; i < r.balls.size(); ++i)
    r.balls[i] = {static_cast<int>(i), 0, 0, false};
  r.balls[0] = {0, 1500, 500, true};
  r.balls[8] = {8, 1800, 800, true};
  r.balls[9] = {9, 300, 300, true};
  r.groups = {caromi::Group::solids, caromi::Group::stripes};
  r.broke = true;
  r.hand = r.kitchen = r.open = false;
  r.shots = {6, 0};
  caromi::SaveData save;
  save.games = gamesBefore;
  save.run = r;
  return caromi::saveToText(save);
}

struct Point {
  int x = 0, y = 0;
};

// Where Continue, the aim drag and the power bar are, asked of the same
// interface run headless at the window's size.
struct Places {
  Point resume, aimFrom, aimTo, barTop;
  int barPull = 0;
};

Places placesAtTheEight() {
  Places p;
  caromi::test::HarnessOptions o;
  o.width = WIDTH;
  o.height = HEIGHT;
  caromi::test::JoinedHarness joined(o);
  caromi::test::Harness& h = *joined.harness;
  h.preset(caromi::SAVE_KEY, recordAtTheEight(0));
  h.preset("ludeva.debug", "1");
  h.start();
  auto resume = h.find("resume");
  EXPECT_TRUE(resume.has_value()) << h.dump();
  if (!resume) return p;
  p.resume = {int(resume->box.x + resume->box.w / 2), int(resume->box.y + resume->box.h / 2)};
  EXPECT_TRUE(h.press("resume"));
  const caromi::Vec2 ball = h.app->view().toScreen(1800, 800);
  p.aimFrom = {int(ball.x) + 3, int(ball.y) + 3};
  p.aimTo = {int(ball.x), int(ball.y)};
  auto bar = h.find("Power: pull and let go");
  EXPECT_TRUE(bar.has_value()) << h.dump();
  if (!bar) return p;
  p.barTop = {int(bar->box.x + bar->box.w / 2), int(bar->box.y + 8)};
  p.barPull = int(0.9 * bar->box.h * 0.5);
  return p;
}

class SharedLayerWindow : public testsupport::XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (HasFatalFailure()) return;
    places_ = placesAtTheEight();
  }

  void move(const Point& p) {
    tool({"xdotool", "mousemove", "--window", window_, std::to_string(p.x), std::to_string(p.y)});
  }
  void button(const char* what) { tool({"xdotool", what, "1"}); }

  json stored(const char* key) {
    caromi::Store s = caromi::Store::open(data_);
    auto text = s.get(key);
    return text ? json::parse(*text, nullptr, false) : json();
  }
  // Season points of every season in the stored profile.
  long long seasonPoints() {
    const json profile = stored("ludeva.lm.caromi");
    long long sum = 0;
    if (profile.is_object() && profile["seasons"].is_object()) {
      for (const auto& [key, progress] : profile["seasons"].items())
        sum += progress.value("pts", 0LL);
    }
    return sum;
  }

  // Starts the program on the stored game, pots the 8-ball, waits for the
  // finished game to be counted and closes the window.
  void winAtTheEight(int gamesBefore) {
    {
      caromi::Store s = caromi::Store::open(data_);
      s.set(caromi::SAVE_KEY, recordAtTheEight(gamesBefore));
      // No seasons download, update check, hello or daily gift panel.
      s.set("ludeva.debug", "1");
    }
    Child game;
    ASSERT_TRUE(
        spawn(game, "caromi", {CAROMI_BINARY}, windowEnv({"CAROMI_DATA_DIR=" + data_.string()})));
    const std::string found = tool({"xdotool", "search", "--sync", "--name", "^caromi$"});
    ASSERT_FALSE(found.empty());
    window_ = std::to_string(std::stoul(found));
    std::this_thread::sleep_for(3s);  // the splash takes the pointer until 1.8 s

    move(places_.resume);
    button("click");
    std::this_thread::sleep_for(1500ms);
    move(places_.aimFrom);
    button("mousedown");
    move(places_.aimTo);
    button("mouseup");
    std::this_thread::sleep_for(300ms);
    move(places_.barTop);
    button("mousedown");
    for (int step = 1; step <= 4; ++step) {
      move({places_.barTop.x, places_.barTop.y + places_.barPull * step / 4});
      std::this_thread::sleep_for(50ms);
    }
    button("mouseup");

    auto counted = [&] {
      const json rec = stored(caromi::SAVE_KEY);
      return rec.is_object() && rec["games"] == gamesBefore + 1;
    };
    EXPECT_TRUE(waitFor(counted, 60s)) << stored(caromi::SAVE_KEY).dump() << slurp(game.err);
    ASSERT_TRUE(sendDelete(display_, std::stoul(window_)));
    EXPECT_EQ(game.wait(60s), 0) << slurp(game.err);
  }

  std::string window_;
  Places places_;
  fs::path data_ = scratch() / "shared-layer-data";
};

TEST_F(SharedLayerWindow, SeasonPointsFromAWinStayAfterARestart) {
  winAtTheEight(0);
  EXPECT_EQ(stored(caromi::SAVE_KEY)["wins"][0], 1);
  EXPECT_EQ(seasonPoints(), 5) << stored("ludeva.lm.caromi").dump();
  winAtTheEight(1);
  EXPECT_EQ(seasonPoints(), 10) << stored("ludeva.lm.caromi").dump();
}

}  // namespace
