// The real program under an Xvfb server of the test's own, played as a
// person would: click Practice, drag to aim, pull and let go of the power
// bar, then close the window; the stored record keeps the match.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/replays.h"
#include "app/save_data.h"
#include "joined_harness.h"
#include "platform/store.h"
#include "proto/replay_kept.h"
#include "x_fixture.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::Child;
using testsupport::scratch;
using testsupport::sendDelete;
using testsupport::slurp;
using testsupport::spawn;
using testsupport::waitFor;

class E2E : public testsupport::XServerTest {
 protected:
  // Window-relative pointer actions.
  void move(int x, int y) {
    tool({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
  }
  void button(const char* what) { tool({"xdotool", what, "1"}); }

  nlohmann::json stored() {
    caromi::Store s = caromi::Store::open(data_);
    auto text = s.get(caromi::SAVE_KEY);
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }

  std::string window_;
  fs::path data_ = scratch() / "data";
};

TEST_F(E2E, PracticeShotIsStoredAndKeptWhenTheWindowCloses) {
  // A developer flag keeps the daily gift panel from opening over the menu
  // by itself (and the program off the network).
  ASSERT_TRUE(caromi::Store::open(data_).set("caromi.e2e.debug", "1").ok);
  Child game;
  ASSERT_TRUE(
      spawn(game, "caromi", {CAROMI_BINARY}, windowEnv({"CAROMI_DATA_DIR=" + data_.string()})));
  const std::string found = tool({"xdotool", "search", "--sync", "--name", "^caromi$"});
  ASSERT_FALSE(found.empty());
  window_ = std::to_string(std::stoul(found));
  // The splash takes the pointer until it fades out, 1.8 s after start.
  std::this_thread::sleep_for(3s);

  // Where things are at 1100 x 800, asked of the same interface run headless:
  // "Practice", a point on the table towards the rack, and the power bar.
  struct Point {
    int x, y;
  };
  Point practice{}, aimFrom{}, aimTo{}, barTop{};
  int barPull = 0;
  {
    // Joined to the shared layer as the program is, so that the menu bar
    // moves the buttons as it does in the window.
    caromi::test::HarnessOptions o;
    o.width = 1100;
    o.height = 800;
    caromi::test::JoinedHarness joined(o);
    caromi::test::Harness& h = *joined.harness;
    h.preset("caromi.e2e.debug", "1");
    h.start();
    auto button = h.find("practice");
    ASSERT_TRUE(button.has_value()) << h.dump();
    practice = {int(button->box.x + button->box.w / 2), int(button->box.y + button->box.h / 2)};
    ASSERT_TRUE(h.press("practice"));
    const caromi::Vec2 from = h.app->view().toScreen(1200, 520);
    const caromi::Vec2 to = h.app->view().toScreen(1500, 500);
    aimFrom = {int(from.x), int(from.y)};
    aimTo = {int(to.x), int(to.y)};
    auto bar = h.find("Power: pull and let go");
    ASSERT_TRUE(bar.has_value()) << h.dump();
    barTop = {int(bar->box.x + bar->box.w / 2), int(bar->box.y + 10)};
    barPull = int(bar->box.h * 0.75);
  }

  move(practice.x, practice.y);
  button("click");
  std::this_thread::sleep_for(1500ms);
  move(aimFrom.x, aimFrom.y);
  button("mousedown");
  move((aimFrom.x + aimTo.x) / 2, (aimFrom.y + aimTo.y) / 2);
  move(aimTo.x, aimTo.y);
  button("mouseup");
  std::this_thread::sleep_for(300ms);
  move(barTop.x, barTop.y);
  button("mousedown");
  for (int step = 1; step <= 4; ++step) {
    move(barTop.x, barTop.y + barPull * step / 4);
    std::this_thread::sleep_for(50ms);
  }
  button("mouseup");

  auto oneShot = [&] {
    const nlohmann::json rec = stored();
    return rec.is_object() && rec["run"].is_object() && rec["run"]["shots"][0] == 1 &&
           rec["run"]["mode"] == "practice";
  };
  EXPECT_TRUE(waitFor(oneShot, 60s)) << stored().dump() << slurp(game.err);

  ASSERT_TRUE(sendDelete(display_, std::stoul(window_)));
  EXPECT_EQ(game.wait(60s), 0) << slurp(game.err);
  EXPECT_TRUE(oneShot()) << stored().dump();
}

// The places file the program writes after each frame that moved something.
nlohmann::json places(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

bool shows(const nlohmann::json& p, const std::string& name) {
  if (!p.is_object()) return false;
  for (const auto& n : p["nodes"])
    if (n["name"] == name) return true;
  return false;
}

// A stored match against the computer with only the 8-ball left, near the
// bottom-right corner pocket and the cue ball straight behind it.
std::string lastBallRun() {
  caromi::Game g(caromi::Mode::cpu, 0, 5, "", {"You", "Computer"});
  caromi::RunSnapshot r = g.snapshot();
  for (std::size_t i = 0; i < r.balls.size(); ++i)
    r.balls[i] = {int(i), 0, 0, false};
  r.balls[0] = {0, 1500, 500, true};
  r.balls[8] = {8, 1800, 800, true};
  r.broke = true;
  r.hand = r.kitchen = r.open = false;
  r.shots = {6, 0};
  r.groups = {caromi::Group::solids, caromi::Group::stripes};
  caromi::SaveData save;
  save.run = r;
  return caromi::saveToText(save);
}

// The real program played with a controller of SDL's own, plugged in while
// it runs: the toast, the menu by the focus ring, a shot aimed with the left
// stick and struck with the trigger that wins the game, the results, and the
// controller unplugged and plugged in again.
TEST_F(E2E, AControllerPlaysAMatchToItsEndInTheWindow) {
  caromi::Store store = caromi::Store::open(data_);
  ASSERT_TRUE(store.set("caromi.e2e.debug", "1").ok);
  ASSERT_TRUE(store.set(caromi::SAVE_KEY, lastBallRun()).ok);
  const fs::path placesFile = scratch() / "places.json";
  const fs::path pad = scratch() / "pad.txt";
  std::ofstream(pad).close();
  Child game;
  ASSERT_TRUE(spawn(
      game, "caromi", {CAROMI_BINARY},
      windowEnv({"CAROMI_DATA_DIR=" + data_.string(), "CAROMI_PLACES_FILE=" + placesFile.string(),
                 "CAROMI_VIRTUAL_PAD=" + pad.string()})));
  auto send = [&](const std::string& line) {
    std::ofstream(pad, std::ios::app) << line << "\n";
    std::this_thread::sleep_for(120ms);
  };
  auto press = [&](const std::string& b) {
    send("button " + b + " 1");
    send("button " + b + " 0");
    std::this_thread::sleep_for(200ms);
  };
  auto see = [&](const std::string& name) {
    return waitFor([&] { return shows(places(placesFile), name); }, 20s);
  };
  const std::string found = tool({"xdotool", "search", "--sync", "--name", "^caromi$"});
  ASSERT_FALSE(found.empty());
  window_ = std::to_string(std::stoul(found));
  ASSERT_TRUE(see("Play the computer Easy, Medium or Hard")) << slurp(game.err);
  std::this_thread::sleep_for(2s);  // the splash goes

  send("attach");
  EXPECT_TRUE(see("Controller connected")) << places(placesFile).dump();
  // The first A shows the ring on the main choice: going on with the match.
  press("a");
  press("a");
  ASSERT_TRUE(waitFor([&] { return places(placesFile)["match"] == true; }, 10s))
      << places(placesFile).dump();
  std::this_thread::sleep_for(500ms);

  // Start pauses, and resumes.
  press("start");
  EXPECT_TRUE(see("Keep playing")) << places(placesFile).dump();
  press("start");
  EXPECT_TRUE(waitFor([&] { return !shows(places(placesFile), "Keep playing"); }, 10s));

  // Down and to the right on the screen is towards the pocket.
  // Both axes of a stick move within one frame (one write here).
  send("axis leftx 0.7071\naxis lefty 0.7071");
  send("axis leftx 0\naxis lefty 0");
  for (int step = 1; step <= 5; ++step)
    send("axis righttrigger " + std::to_string(0.1 * step));
  send("axis righttrigger 0");
  EXPECT_TRUE(see("You win!")) << slurp(game.err);

  send("detach");
  std::this_thread::sleep_for(3s);  // the first toast goes
  send("attach");
  EXPECT_TRUE(see("Controller connected")) << places(placesFile).dump();

  ASSERT_TRUE(sendDelete(display_, std::stoul(window_)));
  EXPECT_EQ(game.wait(60s), 0) << slurp(game.err);
}

}  // namespace

namespace replays {

const caromi::proto::DocumentFormat FORMAT;

// A practice game of two shots: the break from ball in hand and a soft one.
caromi::KeptGame twoShots(std::uint32_t seed) {
  caromi::KeptGame g;
  g.start = {.mode = caromi::Mode::practice,
             .level = 0,
             .seed = seed,
             .day = {},
             .names = {"You", ""},
             .breaker = 0};
  g.shots = {{.angle = 0, .power = 1, .spin = 0, .place = caromi::Vec2{300, 500}},
             {.angle = 0.3, .power = 0.3, .spin = 0.5, .place = {}}};
  return g;
}

// The node carrying `action` (and `arg`) in the places file, if it shows.
std::optional<nlohmann::json> node(const nlohmann::json& p, const std::string& action,
                                   const std::string& arg = "") {
  if (!p.is_object()) return std::nullopt;
  for (const auto& n : p["nodes"])
    if (n["action"] == action && (arg.empty() || n["arg"] == arg)) return n;
  return std::nullopt;
}

}  // namespace replays

// The real program with a replay file dropped on its window (SDL's own drop
// event, pushed once the window is up): the viewer opens; Back leads to the
// menu, and the Replays screen opens a kept game in the viewer again.
TEST_F(E2E, ADroppedReplayAndAKeptOneOpenTheViewerInTheWindow) {
  caromi::Store store = caromi::Store::open(data_);
  ASSERT_TRUE(store.set("caromi.e2e.debug", "1").ok);
  caromi::ReplayShelf shelf(store, replays::FORMAT);
  const std::optional<std::string> kept = shelf.keep(replays::twoShots(21), 1.7e12);
  ASSERT_TRUE(kept);
  const fs::path file = scratch() / "friend.caromi-replay";
  std::ofstream(file) << replays::FORMAT.write(replays::twoShots(22));
  const fs::path placesFile = scratch() / "places.json";
  Child game;
  ASSERT_TRUE(spawn(
      game, "caromi", {CAROMI_BINARY},
      windowEnv({"CAROMI_DATA_DIR=" + data_.string(), "CAROMI_PLACES_FILE=" + placesFile.string(),
                 "CAROMI_DROP_FILE=" + file.string()})));
  const std::string found = tool({"xdotool", "search", "--sync", "--name", "^caromi$"});
  ASSERT_FALSE(found.empty());
  window_ = std::to_string(std::stoul(found));
  auto see = [&](const std::string& action, const std::string& arg = "") {
    return waitFor([&] { return replays::node(places(placesFile), action, arg).has_value(); }, 20s);
  };
  auto click = [&](const std::string& action, const std::string& arg = "") {
    const auto n = replays::node(places(placesFile), action, arg);
    ASSERT_TRUE(n) << places(placesFile).dump();
    const auto& b = (*n)["box"];
    move(int(b["x"].get<double>() + b["w"].get<double>() / 2),
         int(b["y"].get<double>() + b["h"].get<double>() / 2));
    button("click");
  };

  ASSERT_TRUE(see("replay-play")) << places(placesFile).dump() << slurp(game.err);
  EXPECT_TRUE(shows(places(placesFile), "Timeline: shot 0 of 2") ||
              shows(places(placesFile), "Timeline: shot 1 of 2") ||
              shows(places(placesFile), "Timeline: shot 2 of 2"));
  std::this_thread::sleep_for(2s);  // the splash goes
  click("replay-close");
  ASSERT_TRUE(see("replays")) << places(placesFile).dump();
  EXPECT_FALSE(replays::node(places(placesFile), "replay-play"));
  click("replays");
  ASSERT_TRUE(see("watch", *kept)) << places(placesFile).dump();
  click("watch", *kept);
  ASSERT_TRUE(see("replay-play")) << places(placesFile).dump();

  ASSERT_TRUE(sendDelete(display_, std::stoul(window_)));
  EXPECT_EQ(game.wait(60s), 0) << slurp(game.err);
}

// A dropped file that is no replay: a toast says so, the menu stays and the
// store keeps what it had.
TEST_F(E2E, ADroppedFileThatIsNoReplayIsToldAndChangesNothing) {
  ASSERT_TRUE(caromi::Store::open(data_).set("caromi.e2e.debug", "1").ok);
  const std::vector<std::string> keysBefore = caromi::Store::open(data_).keys();
  const fs::path file = scratch() / "holiday.caromi-replay";
  std::ofstream(file) << "\x89PNG not a replay";
  const fs::path placesFile = scratch() / "places.json";
  Child game;
  ASSERT_TRUE(spawn(
      game, "caromi", {CAROMI_BINARY},
      windowEnv({"CAROMI_DATA_DIR=" + data_.string(), "CAROMI_PLACES_FILE=" + placesFile.string(),
                 "CAROMI_DROP_FILE=" + file.string()})));
  const std::string found = tool({"xdotool", "search", "--sync", "--name", "^caromi$"});
  ASSERT_FALSE(found.empty());
  window_ = std::to_string(std::stoul(found));
  EXPECT_TRUE(
      waitFor([&] { return shows(places(placesFile), "That file is not a caromi replay."); }, 20s))
      << places(placesFile).dump() << slurp(game.err);
  EXPECT_TRUE(replays::node(places(placesFile), "replays"));
  EXPECT_FALSE(replays::node(places(placesFile), "replay-play"));
  ASSERT_TRUE(sendDelete(display_, std::stoul(window_)));
  EXPECT_EQ(game.wait(60s), 0) << slurp(game.err);
  std::vector<std::string> keysAfter = caromi::Store::open(data_).keys();
  std::erase(keysAfter, std::string(caromi::SAVE_KEY));  // the record the program writes itself
  EXPECT_EQ(keysAfter, keysBefore);
}
