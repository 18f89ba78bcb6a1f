// The real program in a real window: title, sizes, background, a click and
// closing, under an Xvfb server of the test's own; and the failure without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image.h"

extern char** environ;

// Asks the window to close, as a window manager's close button does.
bool sendDelete(const std::string& display, unsigned long window);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process whose output goes to files.
struct Child {
  pid_t pid = -1;
  fs::path out, err;

  // Waits for the exit status; -1 when the child outlives the timeout.
  int wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { kill(); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path scratch() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/caromi-host-test-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  return dir;
}

// Starts argv with `env` replacing the environment; output into files named after `name`.
void spawn(Child& child, const std::string& name, std::vector<std::string> argv,
           std::vector<std::string> env, int keepFd = -1) {
  child.out = scratch() / (name + ".out");
  child.err = scratch() / (name + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
  std::vector<char*> args, envp;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  ASSERT_EQ(posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()), 0)
      << argv[0];
  posix_spawn_file_actions_destroy(&actions);
}

// Runs a tool to completion and returns its standard output.
std::string run(const std::string& name, std::vector<std::string> argv,
                const std::string& display) {
  Child c;
  spawn(c, name, std::move(argv), {"DISPLAY=" + display, "PATH=/usr/bin:/bin"});
  EXPECT_EQ(c.wait(60s), 0) << name << ": " << slurp(c.err);
  return slurp(c.out);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// One Xvfb server for the suite, on a display number it picks itself.
class XServer : public ::testing::Environment {
 public:
  static std::string name;
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    spawn(server_, "xvfb",
          {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
          {"PATH=/usr/bin:/bin"}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << slurp(server_.err);
    name = ":" + number;
  }
  void TearDown() override { server_.kill(); }

 private:
  Child server_;
};
std::string XServer::name;

struct Program {
  Child child;
  unsigned long window = 0;

  void start(const std::string& name, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env = {"DISPLAY=" + XServer::name, "CAROMI_TEST_LOG=1",
                                    "SDL_VIDEODRIVER=x11", "HOME=" + scratch().string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    spawn(child, name, {CAROMI_BINARY}, env);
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
  spawn(c, "nodisplay", {CAROMI_BINARY}, {"SDL_VIDEODRIVER=x11", "HOME=" + scratch().string()});
  const int status = c.wait(60s);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  const std::string err = slurp(c.err);
  EXPECT_EQ(err.rfind("caromi could not start: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("caromi could not start: \n").size()) << "names the error";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServer);
  return RUN_ALL_TESTS();
}
