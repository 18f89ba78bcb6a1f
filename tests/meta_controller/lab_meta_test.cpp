// caromi-lab meta, run as a process: what the real controller does, step by
// step, and the store it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/command.h"

namespace {

using nlohmann::json;

// The exit code of one run, with the JSON it printed; doc stays null unless the code is 0.
struct LabRun {
  int status;
  json doc;
};

// Passes the input to the lab program on standard input through a file and collects its standard
// output.
LabRun labMeta(const std::string& input) {
  // CTest runs the cases of this file side by side: each writes its own input.
  const std::string path =
      testing::TempDir() + "lab-meta-input-" + std::to_string(getpid()) + ".json";
  // The unnamed stream closes at the end of this statement, so the text is flushed before the
  // shell opens the file.
  std::ofstream(path) << input;
  // TZ=UTC0 pins the local time zone, so the clock times in the steps fall on the same day on any
  // machine.
  const std::string cmd = std::string("TZ=UTC0 ") + CAROMI_LAB + " meta <" + path + " 2>/dev/null";
  const auto [code, out] = caromi::testing::runCommand(cmd);
  // A failed run may print nothing, and json::parse would throw on that, so the output is parsed
  // for exit code 0 alone.
  return {code, code == 0 ? json::parse(out) : json()};
}

TEST(LabMeta, StepsReportToastsPanelLooksAndOverlayThenTheStore) {
  const LabRun r = labMeta(R"({
    "store": {"ludeva.lm.caromi": "{\"v\":1,\"gems\":300,\"inv\":[\"winter-cue\"],\"eq\":{\"cue\":\"winter-cue\"}}"},
    "steps": [
      {"at": "2026-12-31T09:00:00", "do": "points", "arg": "5"},
      {"at": "2026-12-31T09:01:00", "do": "buy", "arg": "aurora-table"},
      {"at": "2026-12-31T09:02:00", "do": "fx", "arg": "off"},
      {"at": "2026-12-31T09:03:00", "do": "autoDaily"},
      {"at": "2026-12-31T09:04:00", "do": "start"}
    ]})");
  ASSERT_EQ(r.status, 0);
  const json& steps = r.doc["steps"];
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0]["toasts"],
            json::parse(R"(["New Year reward ready! Open the season to claim it."])"));
  // An empty slot is reported as null next to the slot that holds a look.
  EXPECT_EQ(steps[0]["applied"], json::parse(R"([["table", null], ["cue", "winter-cue"]])"));
  EXPECT_EQ(steps[0]["fx"]["kind"], "confetti");
  EXPECT_EQ(steps[0]["panel"], nullptr);
  EXPECT_EQ(steps[1]["toasts"], json::parse(R"(["Aurora table is yours!"])"));
  EXPECT_EQ(steps[1]["panel"], "shop");
  EXPECT_EQ(steps[1]["applied"][0], json::parse(R"(["table", "aurora-table"])"));
  EXPECT_EQ(steps[2]["fx"], json::parse(R"({"kind": "none", "gold": false, "palette": {
      "base": "#5b8fd6", "deep": "#1c2f5c", "light": "#e8f4ff", "accent": "#9fd8ff",
      "glow": "#ffffff"}})"));
  // The purchase in the second step opened the shop, and autoDaily leaves it in place.
  EXPECT_EQ(steps[3]["panel"], "shop") << "a panel is already open";
  EXPECT_EQ(steps[4]["panel"], nullptr) << "a restart";
  EXPECT_EQ(steps[4]["applied"],
            json::parse(R"([["table", "aurora-table"], ["cue", "winter-cue"]])"));

  // The store keeps each record as a string, so the profile needs a second parse. The purchase
  // took all 300 gems, leaving 0.
  const json profile = json::parse(r.doc["store"]["ludeva.lm.caromi"].get<std::string>());
  EXPECT_EQ(profile["gems"], 0);
  EXPECT_EQ(profile["fx"], "off");
  EXPECT_EQ(profile["seasons"]["newyear-2026"]["pts"], 5);
}

// In order: no text, not an object, steps not a list, a step without a time, a space where the T
// belongs, an unknown action, points that are not a number, and a store value that is not a
// string.
TEST(LabMeta, BadInputIsRefused) {
  for (const char* input :
       {"", "[]", R"({"steps": 3})", R"({"steps": [{"do": "start"}]})",
        R"({"steps": [{"at": "2026-12-31 09:00:00", "do": "start"}]})",
        R"({"steps": [{"at": "2026-12-31T09:00:00", "do": "dance"}]})",
        R"({"steps": [{"at": "2026-12-31T09:00:00", "do": "points", "arg": "x"}]})",
        R"({"store": {"k": 1}, "steps": []})"}) {
    EXPECT_EQ(labMeta(input).status, 2) << input;
  }
}

}  // namespace
