// The headless tool's season, catalogue and track subcommands, run as a
// process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/command.h"

using nlohmann::json;

namespace {

// The document stays null unless the tool exits with 0, so check the status before reading
// members.
struct LabRun {
  int status;
  json doc;
};

// Runs the tool in a fixed time zone.
LabRun lab(const std::string& args) {
  // The assignment in front of the command sets the zone for the tool alone. Input is empty so
  // that it cannot wait for the terminal, and error messages are dropped to keep them out of the
  // output.
  std::string cmd = std::string("TZ=UTC0 ") + CAROMI_LAB + " " + args + " </dev/null 2>/dev/null";
  const auto [code, out] = caromi::testing::runCommand(cmd);
  // Output is parsed only on success, because parsing the empty text of a failed run would throw.
  return {code, code == 0 ? json::parse(out) : json()};
}

// The process id keeps test processes running side by side from overwriting each other's files.
// Within one process the same name is written over.
std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name + "-" + std::to_string(getpid()) + ".json";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool is started.
  std::ofstream(path) << text;
  return path;
}

TEST(LabModel, Season) {
  LabRun r = lab("season --date 2026-12-29");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.doc["valid"], true);
  EXPECT_EQ(r.doc["current"]["key"], "winter-2026");
  EXPECT_EQ(r.doc["current"]["tagline"], "Snow is falling on ludeva");
  EXPECT_EQ(r.doc["current"]["daysLeft"], 62);
  EXPECT_EQ(r.doc["next"], json::parse(R"({"season": "newyear", "inDays": 1})"));

  // One second before midnight is still the 29th; the 30th is New Year's.
  EXPECT_EQ(lab("season --date 2026-12-29 --time 23:59:59").doc["current"]["id"], "winter");
  EXPECT_EQ(lab("season --date 2026-12-30 --time 00:00:00").doc["current"]["key"], "newyear-2026");
  EXPECT_TRUE(lab("season --date 2032-02-29").doc["current"].is_null());

  std::string own = writeFile("own-seasons", R"({"v": 1, "seasons": [
      {"id": "frost", "name": "Frost", "kind": "base", "from": "01-01", "to": "12-31",
       "palette": {"base": "#102030"}}]})");
  r = lab("season --date 2027-06-01 --seasons " + own);
  EXPECT_EQ(r.doc["valid"], true);
  EXPECT_EQ(r.doc["current"], json::parse(R"({"id": "frost", "name": "Frost", "kind": "base",
      "from": "01-01", "to": "12-31", "palette": {"base": "#102030"}, "key": "frost-2027",
      "start": "2027-01-01", "end": "2027-12-31", "days": 365, "daysLeft": 214})"));
  // The file holds a single base season, and only events can be next.
  EXPECT_TRUE(r.doc["next"].is_null());

  for (const char* text : {R"({"v": 1, "seasons": [{"id": "A1", "name": "x",
                            "palette": {"base": "#102030"}}]})",
                           "not json"}) {
    // Both texts use the same file name, which works because the tool has finished with one before
    // the next is written.
    r = lab("season --date 2026-12-29 --seasons " + writeFile("bad-seasons", text));
    // A readable file with bad content is reported and replaced, and the run still succeeds; a
    // path that cannot be read is an input error with status 2.
    EXPECT_EQ(r.doc["valid"], false);
    EXPECT_EQ(r.doc["current"]["key"], "winter-2026");  // the built-in file instead
  }
}

TEST(LabModel, CatalogueAndTrack) {
  json items = lab("catalogue").doc["items"];
  ASSERT_EQ(items.size(), 80u);
  for (const json& item : items)
    EXPECT_EQ(item.size(), 9u) << item;
  EXPECT_EQ(items[79]["id"], "ember-cue");
  EXPECT_TRUE(items[79]["note"].is_null());

  LabRun r = lab("track --date 2026-12-31");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.doc["key"], "newyear-2026");
  ASSERT_EQ(r.doc["tiers"].size(), 10u);
  // New Year lasts 8 days, so the quarter floor applies: 70 points become 17.5, rounded up to 18.
  EXPECT_EQ(r.doc["tiers"][3], json::parse(R"({"pts": 18, "free": {"gems": 30},
      "premium": {"gems": 80}})"));
  EXPECT_EQ(r.doc["tiers"][9], json::parse(R"({"pts": 83, "free": {"item": "newyear-cue"},
      "premium": {"item": "fx-newyear-gold"}})"));
  EXPECT_TRUE(r.doc["tiers"][0]["premium"].is_null());

  r = lab("track --date 2032-02-29");
  EXPECT_TRUE(r.doc["key"].is_null());
  // A day without a season is a valid question: the run succeeds with a null key and an empty
  // list.
  EXPECT_EQ(r.doc["tiers"], json::array());
}

// Covers a missing or impossible date, a time past 23:59:59 or without seconds, a file that does
// not exist, an option the subcommand does not take and an option without its value.
TEST(LabModel, BadInputExitsWithStatusTwo) {
  for (const char* args :
       {"season", "season --date 2027-02-29", "season --date 2026-12-29 --time 24:00:00",
        "season --date 2026-12-29 --time 12:00", "season --date 2026-12-29 --seasons /nonexistent",
        "track", "track --date tomorrow", "catalogue --date 2026-12-29", "season --date"}) {
    EXPECT_EQ(lab(args).status, 2) << args;
  }
}

}  // namespace
