// caromi-lab render, run as a process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/image.h"
#include "tests/support/command.h"

namespace {

struct LabRun {
  int status;
  std::string out;
};

// Standard input always comes from a file, so with no input given the process meets the end at
// once instead of waiting on a terminal. Its error output is dropped, which leaves in out just
// what it printed as its result.
LabRun lab(const std::string& args, const std::string& input = "") {
  const std::string inputFile =
      testing::TempDir() + "render_input-" + std::to_string(getpid()) + ".json";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the command starts.
  std::ofstream(inputFile) << input;
  const std::string cmd = std::string(CAROMI_LAB) + " " + args + " < " + inputFile + " 2>/dev/null";
  const auto [code, out] = caromi::testing::runCommand(cmd);
  return {code, out};
}

canvas::Image readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return canvas::Image::fromPng(bytes);
}

TEST(LabRender, WritesTheFrameAtDeviceSizeAndTurnsTallWindows) {
  const std::string png = testing::TempDir() + "lab_render-" + std::to_string(getpid()) + ".png";
  const LabRun menu = lab("render --menu --size 300x200 --dpr 2 --out " + png);
  ASSERT_EQ(menu.status, 0);
  const auto doc = nlohmann::json::parse(menu.out);
  EXPECT_EQ(doc["out"], png);
  EXPECT_EQ(doc["width"], 600);
  EXPECT_EQ(doc["height"], 400);
  EXPECT_EQ(doc["portrait"], false);
  EXPECT_EQ(readPng(png).width(), 600);

  const LabRun rack = lab("rack 3");
  ASSERT_EQ(rack.status, 0);
  // The rack printed by the run before is this run's game document. 400 is more than 1.08 times
  // 200, so the board turns to portrait.
  const LabRun tall =
      lab("render --size 200x400 --show-aim --effect hit --advance 0.1 --out " + png, rack.out);
  ASSERT_EQ(tall.status, 0);
  EXPECT_EQ(nlohmann::json::parse(tall.out)["portrait"], true);
}

TEST(LabRender, BadArgumentsExitWithTwo) {
  const std::string png = testing::TempDir() + "never-" + std::to_string(getpid()) + ".png";
  for (const std::string args :
       {"--menu --size 20", "--menu --guide maybe", "--menu --theme teal", "--menu",
        "--menu --effect spin", "--menu --effect drop:16:0", "--menu --power 2"}) {
    // The bare --menu row is the one that lacks --out, and that is its mistake. The other rows get
    // a valid path, so the exit status can come from nothing but their own argument, such as a
    // size with no height or a ball number above 15.
    const std::string out = args == "--menu" ? "" : " --out " + png;
    EXPECT_EQ(lab("render " + args + out).status, 2) << args;
  }
  EXPECT_EQ(lab("render --out " + png, "").status, 2);  // no game document
}

}  // namespace
