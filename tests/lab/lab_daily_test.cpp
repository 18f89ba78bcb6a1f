// caromi-lab daily submit and daily board, run as processes against a real
// caromi-site over HTTPS.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/site/test_site.h"
#include "tests/support/command.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct LabRun {
  int status;
  json doc;
};

std::string utcDate(int daysFromToday) {
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 86400;
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&at));
  return day;
}

class LabDaily : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.ok()) << site.output();
    char tmpl[] = "/tmp/caromi-lab-daily-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool on the data folder `device`; `toSite` adds --site and --ca.
  LabRun lab(const std::string& device, const std::string& args, bool toSite = false) {
    const std::string siteArgs =
        toSite ? " --site " + site.origin() + " --ca '" + site.caFile() + "'" : "";
    const std::string cmd = "env -u CAROMI_AUTOMATION CAROMI_DATA_DIR='" + (dir / device).string() +
                            "' " + CAROMI_LAB + " " + args + siteArgs + " </dev/null 2>/dev/null";
    const auto [code, out] = caromi::testing::runCommand(cmd);
    return {code, code == 0 ? json::parse(out, nullptr, false) : json()};
  }

  // A run the computer played on `date`'s table, written to a file.
  std::string runFile(const std::string& date, const std::string& file) {
    LabRun played = lab("play", "daily-play --date " + date + " --level 2 --seed 5");
    EXPECT_EQ(played.status, 0);
    std::ofstream(dir / file) << played.doc.dump();
    return (dir / file).string();
  }

  caromi::testing::TestSite site;
  fs::path dir;
};

TEST_F(LabDaily, ARunGoesOnTheBoardUnderTheStoredName) {
  const std::string today = utcDate(0);
  const std::string run = runFile(today, "run.json");
  const json played = json::parse(std::ifstream(run));
  ASSERT_TRUE(played["result"]["over"].get<bool>());

  // No name yet and none given: nothing is sent.
  EXPECT_EQ(lab("a", "daily submit --run " + run, true).status, 2);
  LabRun sent = lab("a", "daily submit --run " + run + " --name 'Ana K'", true);
  ASSERT_EQ(sent.status, 0);
  EXPECT_EQ(sent.doc,
            (json{{"status", 200}, {"rank", 1}, {"shots", played["result"]["shots"][0]}}));
  EXPECT_EQ(lab("a", "store get ludeva.name").doc["value"], "Ana K");

  // A second player with a result that claims fewer shots ranks by the
  // count the site finds, behind the first.
  json claimed = played;
  claimed["result"]["shots"][0] = 1;
  std::ofstream(dir / "claimed.json") << claimed.dump();
  ASSERT_EQ(lab("b", "daily submit --run " + (dir / "claimed.json").string() + " --name Bo", true)
                .doc["rank"],
            2);
  // The stored name is used when none is given.
  EXPECT_EQ(lab("a", "daily submit --run " + run, true).doc["rank"], 1);

  LabRun board = lab("a", "daily board --date " + today, true);
  ASSERT_EQ(board.status, 0);
  const json shots = played["result"]["shots"][0];
  EXPECT_EQ(board.doc, (json{{"date", today},
                             {"runs",
                              {{{"name", "Ana K"}, {"shots", shots}, {"rank", 1}},
                               {{"name", "Bo"}, {"shots", shots}, {"rank", 2}}}}}));
}

TEST_F(LabDaily, ARefusedRunAndBadArguments) {
  const std::string old = runFile(utcDate(-3), "old.json");
  LabRun refused = lab("a", "daily submit --run " + old + " --name Ana", true);
  ASSERT_EQ(refused.status, 0);
  EXPECT_EQ(refused.doc, (json{{"status", 422}, {"rank", nullptr}, {"shots", nullptr}}));
  EXPECT_EQ(lab("a", "daily board --date " + utcDate(-3), true).doc["runs"], json::array());

  std::ofstream(dir / "junk.json") << "{\"format\": \"caromi-replay\"";
  for (const std::string& args :
       {"daily submit --run " + (dir / "junk.json").string() + " --name Ana",
        "daily submit --run " + (dir / "missing.json").string() + " --name Ana",
        "daily submit --run " + old + " --name '<b>'", std::string("daily submit --name Ana"),
        std::string("daily board --date 2026-02-30"), std::string("daily board")})
    EXPECT_EQ(lab("a", args, true).status, 2) << args;
  // The one-word command of the same first word is still there.
  EXPECT_EQ(lab("a", "daily " + utcDate(0)).doc["mode"], "daily");
}

}  // namespace
