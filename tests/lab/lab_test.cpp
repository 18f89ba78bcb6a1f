// The headless tool, run as a process: every core subcommand answers with
// one JSON document, and bad input exits with status 2.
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
// Each test puts together a command line and, where needed, a JSON document for standard input,
// runs the CAROMI_LAB program as a process of its own, and checks its exit status and printed
// JSON. labJson builds on lab for calls that must succeed, while the bad-input cases look at lab's
// status directly. A game passes from one run to the next only as text: what rack or shot printed
// goes under "game" in the next input.
struct LabRun {
  int status;
  std::string out;
};

LabRun lab(const std::string& args, const std::string& input = "") {
  // Input goes through a file, so the quotes in JSON never meet the shell; args do, unescaped. The
  // process id separates test processes running side by side, but calls within one process share
  // the file and must not overlap.
  std::string inputFile = testing::TempDir() + "lab_input-" + std::to_string(getpid()) + ".json";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command opens it.
  std::ofstream(inputFile) << input;
  std::string cmd = std::string(CAROMI_LAB) + " " + args + " < " + inputFile + " 2>/dev/null";
  const auto [code, out] = caromi::testing::runCommand(cmd);
  return {code, out};
}

json labJson(const std::string& args, const std::string& input = "") {
  LabRun r = lab(args, input);
  // A wrong status does not stop the helper; parse still runs and throws if the output is not
  // JSON.
  EXPECT_EQ(r.status, 0) << args;
  return json::parse(r.out);
}
}  // namespace

TEST(Lab, NumbersAndTables) {
  // Doubles are compared for exact equality, so the tool has to print enough digits for them to
  // read back unchanged.
  EXPECT_EQ(labJson("rng 1 3")["values"][2].get<double>(), 0.5274470399599522);
  EXPECT_EQ(labJson("hash ''")["hash"].get<std::uint32_t>(), 2166136261u);

  json rack = labJson("rack 1");
  EXPECT_EQ(rack["mode"], "cpu");
  EXPECT_EQ(rack["balls"][0][2].get<double>(), 476.2847418617457);
  EXPECT_EQ(rack["players"][1]["cpu"], true);

  json daily = labJson("daily 2026-12-16");
  EXPECT_EQ(daily["mode"], "daily");
  EXPECT_EQ(daily["day"], "2026-12-16");
  EXPECT_EQ(daily["broke"], true);
  EXPECT_EQ(daily["balls"][8][3], false);
}

TEST(Lab, ShotAndSnapshot) {
  json rack = labJson("rack 1");
  json shot = labJson("shot", json{{"game", rack}, {"angle", 0}, {"power", 1}}.dump());
  EXPECT_EQ(shot["steps"], 1363);
  EXPECT_EQ(shot["firstHit"], 1);
  EXPECT_EQ(shot["hits"], 27);
  EXPECT_EQ(shot["result"]["foul"], "");
  EXPECT_EQ(shot["game"]["broke"], true);
  EXPECT_EQ(shot["game"]["shots"][0], 1);

  // Replaying from the printed document gives the same table: the
  // coordinates survive the trip through text exactly.
  json again = labJson("shot", json{{"game", shot["game"]}, {"angle", 2.5}, {"power", 0.6}}.dump());
  json twice = labJson("shot", json{{"game", shot["game"]}, {"angle", 2.5}, {"power", 0.6}}.dump());
  EXPECT_EQ(again, twice);

  // Key order is part of the stored format.
  LabRun snapRun = lab("snapshot", rack.dump());
  ASSERT_EQ(snapRun.status, 0);
  // ordered_json keeps the keys as printed; plain json would sort them by name and hide a change
  // of order.
  auto snap = nlohmann::ordered_json::parse(snapRun.out);
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it)
    keys.push_back(it.key());
  // The snapshot rounds coordinates: rack 1 prints 476.2847418617457 here, and the snapshot gives
  // 476.3.
  EXPECT_EQ(snap["balls"][0][2].get<double>(), 476.3);
  EXPECT_EQ(snap["groups"], nlohmann::ordered_json::array({nullptr, nullptr}));
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "level", "day", "balls", "turn", "open",
                                            "broke", "hand", "kitchen", "groups", "shots", "pots",
                                            "breaker", "fouls"}));
}

TEST(Lab, BadInputExitsWithTwo) {
  const std::pair<std::string, std::string> bad[] = {
      {"", ""},
      {"nonsense", ""},
      {"rng x 3", ""},
      {"rng 1", ""},
      {"rng -1 3", ""},
      {"daily 2026-02-30", ""},
      {"daily yesterday", ""},
      {"shot", ""},
      {"shot", "{not json"},
      {"shot", R"({"game": {"balls": []}, "angle": 0, "power": 1})"},
      {"shot", R"({"game": {"mode": "snooker", "balls": []}, "angle": 0, "power": 1})"},
      {"snapshot", R"({"turn": 0})"},
  };
  for (const auto& [args, input] : bad)
    EXPECT_EQ(lab(args, input).status, 2) << args;
}

TEST(Lab, ComputerPlayer) {
  json game = labJson("rack 3");
  json cast = labJson("cast", json{{"game", game}, {"angle", 0}}.dump());
  EXPECT_EQ(cast.size(), 8u);
  EXPECT_GE(cast["ball"].get<int>(), -1);

  // The game is copied out of the temporary document before that is destroyed.
  json broken = labJson("shot", json{{"game", game}, {"angle", 0}, {"power", 1}}.dump())["game"];
  json shots = labJson("shots", json{{"game", broken}}.dump());
  ASSERT_TRUE(shots["candidates"].is_array());
  // Starts high so the first candidate passes; after that scores may repeat but not rise: 5, 5, 3
  // passes, 3, 5 fails.
  double previous = 1e9;
  for (const auto& c : shots["candidates"]) {
    EXPECT_LE(c["score"].get<double>(), previous);
    previous = c["score"].get<double>();
  }

  json doc = json{{"game", broken}, {"level", 2}, {"seed", 11}};
  json plan = labJson("plan", doc.dump());
  EXPECT_EQ(plan, labJson("plan", doc.dump()));  // a seed gives the same plan
  EXPECT_TRUE(plan["plan"].contains("place"));
  EXPECT_GE(plan["plan"]["power"].get<double>(), 0.1);

  json play = labJson("selfplay --games 4 --levels 1,0 --seed 7");
  EXPECT_EQ(play["games"], 4);
  // Every game must be counted once, as a win for either side or as unfinished.
  EXPECT_EQ(play["wins"][0].get<int>() + play["wins"][1].get<int>() + play["unfinished"].get<int>(),
            4);
  EXPECT_TRUE(play["planMs"].contains("0"));
  EXPECT_TRUE(play["planMs"].contains("1"));

  // Level 3 is refused where 2 was accepted, and a plan without a seed is refused too.
  const std::pair<std::string, std::string> bad[] = {
      {"plan", json{{"game", broken}, {"level", 3}, {"seed", 1}}.dump()},
      {"plan", json{{"game", broken}, {"level", 1}}.dump()},
      {"cast", json{{"game", broken}}.dump()},
      {"selfplay --games 0 --levels 1,0", ""},
      {"selfplay --games 2 --levels 1", ""},
      {"selfplay --games 2", ""},
  };
  for (const auto& [args, input] : bad)
    EXPECT_EQ(lab(args, input).status, 2) << args << input;
}

TEST(Lab, DailyPlayAndReplay) {
  LabRun played = lab("daily-play --date 2026-12-16 --level 2 --seed 7");
  ASSERT_EQ(played.status, 0);
  json doc = json::parse(played.out);
  EXPECT_EQ(doc["format"], "caromi-replay");
  EXPECT_EQ(doc["day"], "2026-12-16");
  ASSERT_TRUE(doc["result"]["over"].get<bool>());

  // Replays the exact text daily-play printed, not a re-dumped copy.
  json again = labJson("replay", played.out);
  EXPECT_EQ(again["cleared"], true);
  EXPECT_EQ(again["shots"], doc["result"]["shots"][0]);
  EXPECT_EQ(again["hash"].get<std::string>().size(), 16u);
  EXPECT_EQ(labJson("replay", played.out), again);

  // The same shots on another day's table do not clear it the same way.
  json moved = doc;
  moved["day"] = "2026-12-17";
  LabRun elsewhere = lab("replay", moved.dump());
  // Either a refusal or a different answer will do. The status is tested first, so a refused run's
  // output is never parsed.
  EXPECT_TRUE(elsewhere.status == 2 || json::parse(elsewhere.out) != again);

  // The last input is the good run cut to its first 100 characters.
  for (const std::string& bad : {std::string("{\"format\": \"caromi-replay\", \"v\": 9}"),
                                 std::string("not json"), played.out.substr(0, 100)})
    EXPECT_EQ(lab("replay", bad).status, 2) << bad;
  for (const char* args : {"daily-play --date 2026-02-30 --level 1",
                           "daily-play --date 2026-12-16 --level 3", "daily-play --level 1"})
    EXPECT_EQ(lab(args).status, 2) << args;
}
