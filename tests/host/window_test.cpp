// The real program in a real window: title, sizes, background, a click and
// closing, under an Xvfb server of the test's own; and the failure without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image.h"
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

// Runs a tool to completion and returns its standard output.
std::string run(const std::string& name, std::vector<std::string> argv,
                const std::string& display) {
  std::string error;
  std::string out = testsupport::runTool(std::move(argv), display, &error);
  EXPECT_TRUE(error.empty()) << name << ": " << error;
  return out;
}

// One Xvfb server for the suite.
class XServer : public ::testing::Environment {
 public:
  static std::string name;
  void SetUp() override {
    const std::string error = server_.start();
    ASSERT_TRUE(error.empty()) << error;
    name = server_.display();
  }
  void TearDown() override { server_.stop(); }

 private:
  testsupport::Xvfb server_;
};
std::string XServer::name;

struct Program {
  Child child;
  unsigned long window = 0;

  void start(const std::string& name, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env = {"DISPLAY=" + XServer::name, "CAROMI_TEST_LOG=1",
                                    "SDL_VIDEODRIVER=x11", "HOME=" + scratch().string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    ASSERT_TRUE(spawn(child, name, {CAROMI_BINARY}, env));
    ASSERT_TRUE(waitFor([&] { return log().find("ready") != std::string::npos; }, 60s))
        << slurp(child.err);
    const std::string found =
        run("search", {"xdotool", "search", "--sync", "--name", "^caromi$"}, XServer::name);
    window = std::stoul(found);
  }
  std::string log() const { return slurp(child.out); }
};

TEST(Window, OpensCentredWithItsTitleSizesAndBackground) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(p.start("window"));
  const std::string id = std::to_string(p.window);
  const std::string props =
      run("xprop", {"xprop", "-id", id, "WM_NAME", "WM_NORMAL_HINTS"}, XServer::name);
  EXPECT_NE(props.find("WM_NAME(STRING) = \"caromi\""), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 360 by 520"), std::string::npos) << props;
  const std::string geometry = run("geometry", {"xdotool", "getwindowgeometry", id}, XServer::name);
  EXPECT_NE(geometry.find("Geometry: 1100x800"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 90,112"), std::string::npos)
      << "centred on 1280x1024: " << geometry;
  EXPECT_NE(p.log().find("ready 1100x800 dpr 1"), std::string::npos) << p.log();
  // Work put off until the first frame runs right after it, once.
  EXPECT_TRUE(waitFor([&] { return p.log().find("after first frame") != std::string::npos; }, 30s));
  EXPECT_NE(p.log().find("after first frame: 1 painted"), std::string::npos) << p.log();

  // The window's corners show the background colour, and the root around it does not.
  const canvas::Rgba8 background{0x13, 0x18, 0x24, 255};
  const std::pair<int, int> corners[] = {{95, 117}, {1185, 117}, {95, 907}};
  canvas::Image screen;
  auto showsBackground = [&] {
    const fs::path shot = scratch() / "screen.png";
    run("import", {"import", "-window", "root", shot.string()}, XServer::name);
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    screen = canvas::Image::fromPng(png);
    for (auto [x, y] : corners) {
      if (screen.pixel(x, y) != background) return false;
    }
    return true;
  };
  // The server may show the window a moment before its first paint.
  EXPECT_TRUE(waitFor(showsBackground, 30s));
  ASSERT_EQ(screen.width(), 1280);
  for (auto [x, y] : corners)
    EXPECT_EQ(screen.pixel(x, y), background) << x << "," << y;
  EXPECT_NE(screen.pixel(40, 40), background);

  run("click", {"xdotool", "mousemove", "--window", id, "300", "400", "click", "1"}, XServer::name);
  EXPECT_TRUE(waitFor([&] { return p.log().find("click 300 400") != std::string::npos; }, 30s))
      << p.log();
  EXPECT_NE(p.log().find("pointer down mouse 300 400"), std::string::npos);

  ASSERT_TRUE(sendDelete(XServer::name, p.window));
  EXPECT_EQ(p.child.wait(60s), 0) << slurp(p.child.err);
  EXPECT_NE(p.log().find("closing"), std::string::npos);
}

TEST(Window, ScaleDoublesTheDevicePixelsOnX11) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(p.start("scaled", {"CAROMI_SCALE=2", "CAROMI_REDUCED_MOTION=1"}));
  EXPECT_NE(p.log().find("ready 1100x800 dpr 2 reduced-motion 1"), std::string::npos) << p.log();
  const std::string id = std::to_string(p.window);
  const std::string geometry = run("geometry", {"xdotool", "getwindowgeometry", id}, XServer::name);
  EXPECT_NE(geometry.find("Geometry: 2200x1600"), std::string::npos) << geometry;
  // Window pixels become logical pixels for the interface.
  run("click", {"xdotool", "mousemove", "--window", id, "600", "800", "click", "1"}, XServer::name);
  EXPECT_TRUE(waitFor([&] { return p.log().find("click 300 400") != std::string::npos; }, 30s))
      << p.log();
  ASSERT_TRUE(sendDelete(XServer::name, p.window));
  EXPECT_EQ(p.child.wait(60s), 0);
}

TEST(Window, WithoutADisplayItSaysWhyAndFails) {
  Child c;
  ASSERT_TRUE(spawn(c, "nodisplay", {CAROMI_BINARY},
                    {"SDL_VIDEODRIVER=x11", "HOME=" + scratch().string()}));
  const int status = c.wait(60s);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  const std::string err = slurp(c.err);
  EXPECT_EQ(err.rfind("caromi could not start: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("caromi could not start: \n").size()) << "names the error";
}

// As a person starts it over a remote shell: no display named at all, and SDL
// left to pick its driver. SDL would then fall back to a driver that shows
// nothing; the program must say so and end instead of running unseen.
TEST(Window, WithNoDisplayNamedItFailsAtOnceInsteadOfRunningUnseen) {
  for (const bool testPicture : {false, true}) {
    Child c;
    std::vector<std::string> env = {"HOME=" + scratch().string(), "SDL_AUDIODRIVER=dummy"};
    if (testPicture) env.push_back("CAROMI_TEST_LOG=1");
    ASSERT_TRUE(spawn(c, testPicture ? "unseen-picture" : "unseen-game", {CAROMI_BINARY}, env));
    const int status = c.wait(30s);
    EXPECT_NE(status, -1) << "still running: " << slurp(c.err);
    EXPECT_NE(status, 0);
    const std::string err = slurp(c.err);
    EXPECT_NE(err.find("caromi could not start: no display: neither DISPLAY nor WAYLAND_DISPLAY "
                       "is set\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(slurp(c.out).find("ready"), std::string::npos);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServer);
  return RUN_ALL_TESTS();
}
