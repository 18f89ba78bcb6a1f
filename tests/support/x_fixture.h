// A fixture for tests that run programs in windows on a private Xvfb server.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

namespace testsupport {

class XServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string error = server_.start();
    ASSERT_TRUE(error.empty()) << error;
    display_ = server_.display();
  }

  // Runs xdotool (or another X tool) on the server to completion; its output.
  std::string tool(std::vector<std::string> argv) {
    std::string error;
    std::string out = runTool(std::move(argv), display_, &error);
    EXPECT_TRUE(error.empty()) << error;
    return out;
  }

  // The environment of a program in a window on the server: X11, no sound,
  // HOME in scratch(), then `more`.
  std::vector<std::string> windowEnv(std::initializer_list<std::string> more) const {
    std::vector<std::string> env = {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
                                    "SDL_AUDIODRIVER=dummy", "HOME=" + scratch().string()};
    env.insert(env.end(), more);
    return env;
  }

  Xvfb server_;
  std::string display_;
};

}  // namespace testsupport
