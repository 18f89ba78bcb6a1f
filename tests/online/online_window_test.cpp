// Online play in the real program: two windows under one Xvfb server, each
// its own data folder and key, play an invite match through a local HTTPS
// site, clicked and dragged with xdotool where their places files say.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/store.h"
#include "tests/site/test_site.h"
#include "x_fixture.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::Child;
using testsupport::scratch;
using testsupport::slurp;
using testsupport::waitFor;

json places(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

// The first node whose action (and role, when given) or name is `what`.
std::optional<json> node(const json& p, const std::string& what, const std::string& role = "") {
  if (!p.is_object()) return std::nullopt;
  for (const json& n : p["nodes"])
    if ((n["action"] == what || n["name"] == what) && (role.empty() || n["role"] == role)) return n;
  return std::nullopt;
}

std::optional<json> nodeStarting(const json& p, const std::string& prefix) {
  if (!p.is_object()) return std::nullopt;
  for (const json& n : p["nodes"])
    if (n["name"].get<std::string>().starts_with(prefix)) return n;
  return std::nullopt;
}

class OnlineWindows : public testsupport::XServerTest {
 protected:
  struct Player {
    explicit Player(std::string n) : name(std::move(n)) {}
    std::string name;
    fs::path data, placesFile;
    Child game;
    std::string window;
  };

  void SetUp() override {
    ASSERT_TRUE(site.ok()) << site.output();
    XServerTest::SetUp();
  }

  void open(Player& p) {
    p.data = scratch() / p.name;
    p.placesFile = scratch() / (p.name + "-places.json");
    caromi::Store store = caromi::Store::open(p.data);
    ASSERT_TRUE(store.set("caromi.e2e.debug", "1").ok);
    ASSERT_TRUE(store.set("ludeva.name", p.name).ok);
    ASSERT_TRUE(
        spawn(p.game, p.name, {CAROMI_BINARY},
              windowEnv({"CAROMI_DATA_DIR=" + p.data.string(),
                         "CAROMI_PLACES_FILE=" + p.placesFile.string(),
                         "CAROMI_SITE=" + site.origin(), "CAROMI_CA_BUNDLE=" + site.caFile()})));
    const std::string found =
        tool({"xdotool", "search", "--sync", "--pid", std::to_string(p.game.pid)});
    ASSERT_FALSE(found.empty());
    p.window = std::to_string(std::stoul(found));
    ASSERT_TRUE(see(p, "online")) << slurp(p.game.err);
    std::this_thread::sleep_for(2500ms);  // the splash goes
  }

  bool see(Player& p, const std::string& what, const std::string& role = "") {
    return waitFor([&] { return node(places(p.placesFile), what, role).has_value(); }, 30s);
  }
  // The window comes to the top, so that the pointer reaches it.
  void front(Player& p) {
    tool({"xdotool", "windowraise", p.window});
    std::this_thread::sleep_for(150ms);
  }
  void move(Player& p, double x, double y) {
    tool({"xdotool", "mousemove", "--window", p.window, std::to_string(int(x)),
          std::to_string(int(y))});
  }
  void click(Player& p, const std::string& what, const std::string& role = "") {
    front(p);
    const auto n = node(places(p.placesFile), what, role);
    ASSERT_TRUE(n) << what << " in " << places(p.placesFile).dump();
    const json& b = (*n)["box"];
    move(p, b["x"].get<double>() + b["w"].get<double>() / 2,
         b["y"].get<double>() + b["h"].get<double>() / 2);
    tool({"xdotool", "click", "1"});
    std::this_thread::sleep_for(300ms);
  }
  // A shot as a person plays it: a drag on the table towards its far end,
  // then the power bar pulled most of the way and let go.
  void shoot(Player& p) {
    front(p);
    const json pl = places(p.placesFile);
    const json& t = pl["table"];
    const double x = t["x"].get<double>(), y = t["y"].get<double>();
    const double w = t["w"].get<double>(), h = t["h"].get<double>();
    move(p, x + w * 0.72, y + h * 0.5);
    tool({"xdotool", "mousedown", "1"});
    move(p, x + w * 0.74, y + h * 0.5);
    tool({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(200ms);
    const auto bar = node(pl, "Power: pull and let go");
    ASSERT_TRUE(bar) << pl.dump();
    const json& b = (*bar)["box"];
    const double bx = b["x"].get<double>() + b["w"].get<double>() / 2;
    const double by = b["y"].get<double>() + 10, pull = b["h"].get<double>() * 0.8;
    move(p, bx, by);
    tool({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
      move(p, bx, by + pull * step / 4);
      std::this_thread::sleep_for(50ms);
    }
    tool({"xdotool", "mouseup", "1"});
  }
  // Whose shot clock the window shows ("" while none runs: balls rolling).
  std::string clockOf(Player& p) {
    const auto n = nodeStarting(places(p.placesFile), "Ana's shot clock");
    if (n) return "Ana";
    return nodeStarting(places(p.placesFile), "Bo's shot clock") ? "Bo" : "";
  }
  // Both windows show the same player's clock.
  bool agree() {
    return waitFor(
        [&] {
          const std::string a = clockOf(*ana_), b = clockOf(*bo_);
          return !a.empty() && a == b;
        },
        60s);
  }
  void picture(const std::string& name) {
    const char* folder = std::getenv("CAROMI_SHOTS");
    if (!folder) return;
    tool({"import", "-window", "root", (fs::path(folder) / (name + ".png")).string()});
  }

  caromi::testing::TestSite site;
  Player* ana_ = nullptr;
  Player* bo_ = nullptr;
};

TEST_F(OnlineWindows, TwoProgramsPlayAnInviteMatchShotForShot) {
  Player ana("Ana"), bo("Bo");
  open(ana);
  click(ana, "online");
  click(ana, "online-invite");
  ASSERT_TRUE(waitFor(
      [&] { return nodeStarting(places(ana.placesFile), "Invite code ").has_value(); }, 30s))
      << places(ana.placesFile).dump() << slurp(ana.game.err);
  const std::string code =
      (*nodeStarting(places(ana.placesFile), "Invite code "))["name"].get<std::string>().substr(12);
  picture("window-ana-code");

  open(bo);
  click(bo, "online");
  click(bo, "online-join", "textbox");
  tool({"xdotool", "type", "--delay", "60", code});
  click(bo, "Join");
  // Both tables come up; Ana breaks.
  ASSERT_TRUE(waitFor([&] { return places(bo.placesFile)["match"] == true; }, 30s))
      << places(bo.placesFile).dump() << slurp(bo.game.err);
  ana_ = &ana;
  bo_ = &bo;
  ASSERT_TRUE(agree()) << places(ana.placesFile).dump();
  EXPECT_EQ(clockOf(ana), "Ana");
  picture("window-break");

  // Three shots, each by whoever is to shoot: the other window plays it out
  // (its clock goes while the balls roll) and both come to the same turn.
  for (int shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot));
    Player& shooter = clockOf(ana) == "Ana" ? ana : bo;
    Player& other = &shooter == &ana ? bo : ana;
    shoot(shooter);
    ASSERT_TRUE(waitFor([&] { return clockOf(other).empty(); }, 30s))
        << places(other.placesFile).dump();
    ASSERT_TRUE(agree());
    picture("window-shot-" + std::to_string(shot));
  }
  picture("window-after");
  EXPECT_TRUE(places(ana.placesFile)["match"] == true);
  EXPECT_TRUE(places(bo.placesFile)["match"] == true);
}

}  // namespace
