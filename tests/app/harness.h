// The whole program without a window: controller, view, screens, sound into
// an offline buffer and a real store in a temporary folder, on a virtual
// clock, with pointer and key input injected and frames rendered into an image.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_app.h"
#include "audio/offline.h"
#include "platform/canvas.h"
#include "ui/stack.h"

namespace caromi::test {

namespace fs = std::filesystem;

inline fs::path freshFolder() {
  char tmpl[] = "/tmp/caromi-app-test-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

struct HarnessOptions {
  double width = 640, height = 480, dpr = 1;
  std::string today = "2026-03-10";
  fs::path dir;                   // empty: a fresh folder
  SharedLayer* shared = nullptr;  // none: the game plays alone
  bool waitForSplash = true;      // the splash takes the pointer until it fades
  PlanFunction plan;              // none: the real planner
  // Last say over the program's surroundings before it starts (e.g. to join
  // the shared layer).
  std::function<void(AppEnv&)> wire;
};

// The shared layer as a recorder of what the game tells it.
struct ToldSharedLayer : SharedLayer {
  std::optional<MetaHost> host;  // from start-up
  std::vector<int> pointsGiven;  // season points, one a finished game
  int autoDailies = 0;
  std::vector<std::string> hellos;
  std::vector<bool> hiddenSpells;  // the window hidden (true) and shown again, in order

  void start(const MetaHost& h, Store&, ui::Stack&) override { host = h; }
  void points(int n) override { pointsGiven.push_back(n); }
  void autoDaily() override { ++autoDailies; }
  void hello(const std::string& game) override { hellos.push_back(game); }
  void visibility(bool hidden) override { hiddenSpells.push_back(hidden); }
};

class Harness {
 public:
  explicit Harness(HarnessOptions o = {})
      : today(o.today),
        dir(o.dir.empty() ? freshFolder() : o.dir),
        ownsDir_(o.dir.empty()),
        loop([this] { return now; }),
        audio(true, 8000),
        board(canvas::Image(int(o.width * o.dpr), int(o.height * o.dpr))),
        width_(o.width),
        height_(o.height),
        dpr_(o.dpr),
        shared_(o.shared),
        wire_(std::move(o.wire)),
        waitForSplash_(o.waitForSplash),
        plan_(std::move(o.plan)) {}

  ~Harness() {
    // The last frame, to look at when a flow failed (or always with CAROMI_SHOTS=folder).
    const char* shots = std::getenv("CAROMI_SHOTS");
    if (app && (::testing::Test::HasFailure() || shots)) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const fs::path folder = shots ? fs::path(shots) : fs::temp_directory_path();
      const fs::path file = folder / (std::string(info ? info->name() : "harness") + "-" +
                                      std::to_string(shotCounter()++) + ".png");
      if (board.image().writePng(file.string())) std::printf("last frame: %s\n", file.c_str());
    }
    app.reset();
    if (ownsDir_ && !keepDir) fs::remove_all(dir);
  }

  // Writes a stored value before the program starts.
  void preset(const std::string& key, const std::string& value) {
    Store s = Store::open(dir);
    s.set(key, value);
  }

  void start() {
    AppEnv env;
    env.loop = &loop;
    env.audioOutput = &audio.output();
    env.audioTimers = &audio.timers();
    env.audioClock = audio.clock();
    env.dataDir = dir;
    env.clocks.today = [this] { return today; };
    env.clocks.wallMs = [this] { return 1.7e12 + now; };
    env.clocks.plan = plan_;
    env.clocks.random = [this] {
      chance_ = chance_ * 6364136223846793005ull + 1442695040888963407ull;
      return double(chance_ >> 11) / 9007199254740992.0;
    };
    env.open = [this](const std::string& url) { opened = url; };
    env.cursor = [this](platform::CursorShape shape) { cursors.push_back(shape); };
    env.shared = shared_;
    env.soundSeed = 7;
    if (wire_) wire_(env);
    app = std::make_unique<GameApp>(std::move(env));
    app->begin([this]() -> canvas::Canvas& { return board; }, width_, height_, dpr_);
    if (waitForSplash_) advance(SPLASH_GONE_MS + 20, 50);
  }

  // Advances the virtual clock, one display frame every `frameMs`. A planner
  // at work holds the clock (waiting in real time) so that runs repeat.
  void advance(double ms, double frameMs = 1000.0 / 60) {
    const double end = now + ms;
    while (now < end - 1e-9) {
      waitForPlanner();
      const double step = std::min(frameMs, end - now);
      now += step;
      audio.run(step / 1000);
      loop.runPosted();
      loop.runTimers();
      loop.runFrame(now);
    }
    waitForPlanner();
  }

  void waitForPlanner() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app && app->controller().planning() && std::chrono::steady_clock::now() < limit) {
      loop.runPosted();
      if (app->controller().planning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Runs frames until `done` or the virtual time limit.
  template <typename F>
  bool until(F done, double limitMs, double frameMs = 50) {
    const double end = now + limitMs;
    while (!done()) {
      if (now >= end) return false;
      advance(frameMs, frameMs);
    }
    return true;
  }

  // Input.
  void pointer(platform::PointerPhase phase, double x, double y, std::int64_t id = 0) {
    platform::PointerEvent e;
    e.phase = phase;
    e.x = x;
    e.y = y;
    e.id = id;
    app->pointer(e);
  }
  void tap(double x, double y) {
    pointer(platform::PointerPhase::Down, x, y);
    advance(30);
    pointer(platform::PointerPhase::Up, x, y);
    advance(30);
  }
  void drag(double x0, double y0, double x1, double y1, int moves = 6) {
    pointer(platform::PointerPhase::Down, x0, y0);
    for (int i = 1; i <= moves; ++i) {
      advance(16);
      pointer(platform::PointerPhase::Move, x0 + (x1 - x0) * i / moves, y0 + (y1 - y0) * i / moves);
    }
    advance(16);
    pointer(platform::PointerPhase::Up, x1, y1);
    advance(16);
  }
  void key(const std::string& k, bool shift = false) {
    platform::KeyEvent e;
    e.key = k;
    e.shift = shift;
    e.down = true;
    app->key(e);
    e.down = false;
    app->key(e);
  }

  // The first accessible element with this action (and argument) or name.
  std::optional<ui::AccessNode> find(const std::string& action, const std::string& arg = "") {
    app->stack().update();
    for (const ui::AccessNode& n : app->stack().accessibility()) {
      if ((n.action == action && (arg.empty() || n.arg == arg)) || n.name == action) return n;
    }
    return std::nullopt;
  }
  // Clicks the element carrying `action`; false when there is none.
  bool press(const std::string& action, const std::string& arg = "") {
    auto n = find(action, arg);
    if (!n) return false;
    tap(n->box.x + n->box.w / 2, n->box.y + n->box.h / 2);
    return true;
  }
  std::string dump() { return app->stack().dump(); }

  Controller& c() { return app->controller(); }
  Game* game() { return app->controller().game(); }
  const SaveData& save() { return app->controller().save; }
  // The record as stored, once the saves handed to the writer are written.
  nlohmann::json stored() {
    if (app) app->flushSaves();
    Store s = Store::open(dir);
    auto text = s.get(SAVE_KEY);
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
  }

  // Aims at the table point (table units) by dragging from near it and pulls
  // the power bar to `power` of full; plays a person's shot.
  void shoot(double tx, double ty, double power) {
    View& v = app->view();
    const Vec2 p = v.toScreen(tx, ty);
    drag(p.x + 3, p.y + 3, p.x, p.y, 2);
    pullPower(power);
  }
  void pullPower(double power) {
    auto bar = find("Power: pull and let go");
    ASSERT_TRUE(bar.has_value()) << dump();
    const bool portrait = c().portrait();
    const double full = 0.9 * std::max(bar->box.w, bar->box.h);
    const double x0 = bar->box.x + bar->box.w / 2, y0 = bar->box.y + 8;
    drag(x0, y0, portrait ? x0 + full * power : x0, portrait ? y0 : y0 + full * power, 5);
  }

  // Waits until the balls rest and a person may act, or the game is over.
  bool settle(double limitMs = 60000) {
    return until(
        [&] {
          Game* g = game();
          return !g || g->over || c().human();
        },
        limitMs);
  }

  static int& shotCounter() {
    static int n = 0;
    return n;
  }

  std::string today;
  fs::path dir;
  bool ownsDir_;
  bool keepDir = false;
  double now = 0;
  platform::Loop loop;
  audio::OfflineSession audio;
  canvas::Canvas board;
  std::unique_ptr<GameApp> app;
  std::string opened;
  std::vector<platform::CursorShape> cursors;  // every change of the pointer's look

 private:
  double width_, height_, dpr_;
  SharedLayer* shared_;
  std::function<void(AppEnv&)> wire_;
  bool waitForSplash_;
  PlanFunction plan_;
  std::uint64_t chance_ = 12345;
};

}  // namespace caromi::test
