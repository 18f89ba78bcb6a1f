// Online matches end to end: caromi-lab's online commands as processes (each
// its own data folder, its own key), playing through a real caromi-site over
// HTTPS. The site plays every shot; the bots play them again and must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"
#include "tests/support/command.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct LabRun {
  int status;
  json doc;
  std::string err;  // what it wrote to standard error
};

// How many times a bot took the site's state, from what it said; -1 when it
// did not say.
int statesTaken(const std::string& err) {
  std::smatch m;
  static const std::regex said("took the site's state (\\d+) times");
  return std::regex_search(err, m, said) ? std::stoi(m[1]) : -1;
}

caromi::testing::PostgresCluster& cluster() {
  static caromi::testing::PostgresCluster c;
  return c;
}

class OnlineTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    caromi::testing::TestSiteOptions options;
    if (GetParam() == "postgres") {
      if (!cluster().ok()) GTEST_SKIP() << "no PostgreSQL: " << cluster().error();
      options.db = cluster().freshDatabase();
    }
    site = std::make_unique<caromi::testing::TestSite>(options);
    ASSERT_TRUE(site->ok()) << site->output();
    char tmpl[] = "/tmp/caromi-online-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // The lab command line on the data folder `device`, with --site and --ca.
  std::string command(const std::string& device, const std::string& args) {
    return "env -u CAROMI_AUTOMATION CAROMI_DATA_DIR='" + (dir / device).string() + "' " +
           CAROMI_LAB + " " + args + " --site " + site->origin() + " --ca '" + site->caFile() +
           "' </dev/null 2>'" + errFile(device).string() + "'";
  }
  fs::path errFile(const std::string& device) const { return dir / (device + ".err"); }
  LabRun lab(const std::string& device, const std::string& args) {
    const auto [code, out] = caromi::testing::runCommand(command(device, args));
    std::ifstream in(errFile(device));
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {code, code == 0 ? json::parse(out, nullptr, false) : json(), err};
  }
  std::future<LabRun> labLater(const std::string& device, const std::string& args) {
    return std::async(std::launch::async, [this, device, args] { return lab(device, args); });
  }

  // A GET of the site's `path`, its body.
  std::string get(const std::string& path) {
    return caromi::testing::runCommand("curl -s --cacert '" + site->caFile() + "' " +
                                       site->origin() + path)
        .out;
  }

  // Both bots' reports agree on the match, the winner, the shots and the
  // final hash, and sit in different seats.
  static void agree(const LabRun& a, const LabRun& b) {
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    // The report holds its fields and no others.
    for (const LabRun* r : {&a, &b}) {
      std::vector<std::string> fields;
      for (const auto& [name, value] : r->doc.items())
        fields.push_back(name);
      std::ranges::sort(fields);
      EXPECT_EQ(fields,
                (std::vector<std::string>{"hash", "match", "rating", "seat", "shots", "winner"}));
      EXPECT_TRUE(r->doc["rating"].contains("before") && r->doc["rating"].contains("after"));
    }
    EXPECT_EQ(a.doc["match"], b.doc["match"]);
    EXPECT_NE(a.doc["seat"], b.doc["seat"]);
    EXPECT_EQ(a.doc["winner"], b.doc["winner"]);
    EXPECT_EQ(a.doc["shots"], b.doc["shots"]);
    EXPECT_EQ(a.doc["hash"], b.doc["hash"]);
    EXPECT_GT(a.doc["shots"].get<int>(), 0);
    // The bots played every shot themselves and came to the site's states.
    EXPECT_EQ(statesTaken(a.err), 0);
    EXPECT_EQ(statesTaken(b.err), 0);
    // One rating went up and one down.
    const auto moved = [](const json& d) {
      return d["rating"]["after"].get<double>() - d["rating"]["before"].get<double>();
    };
    EXPECT_LT(moved(a.doc) * moved(b.doc), 0);
  }

  std::unique_ptr<caromi::testing::TestSite> site;
  fs::path dir;
};

TEST_P(OnlineTest, TwoBotsPlayAWholeMatchAndAgree) {
  const LabRun created = lab("a", "online create");
  ASSERT_EQ(created.status, 0);
  const std::string code = created.doc["code"];
  auto a = labLater("a", "online bot --code " + code + " --level 2 --seed 3");
  auto b = labLater("b", "online bot --code " + code + " --level 1 --seed 4");
  const LabRun ra = a.get(), rb = b.get();
  agree(ra, rb);
  EXPECT_EQ(ra.doc["match"], created.doc["match"]);
  EXPECT_EQ(ra.doc["seat"], 0);
  EXPECT_EQ(ra.doc["rating"]["before"], 1500);

  // Both ratings are in the store (written after the game, on the store's
  // threads), on the board the game reads and on its page.
  json board;
  for (int i = 0; i < 50; ++i) {
    board = json::parse(get("/api/online/board"), nullptr, false);
    if (board.is_object() && board["players"].size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(board["players"].size(), 2u) << board.dump();
  const LabRun& winner = ra.doc["winner"] == ra.doc["seat"] ? ra : rb;
  EXPECT_EQ(board["players"][0]["rating"],
            std::lround(winner.doc["rating"]["after"].get<double>()));
  EXPECT_EQ(board["players"][0]["games"], 1);
  EXPECT_NE(get("/caromi/board").find("Lab Player"), std::string::npos);
}

TEST_P(OnlineTest, RefusedShotsChangeNothing) {
  const std::string code = lab("a", "online create").doc["code"];
  const LabRun joined = lab("b", "online join --code " + code);
  ASSERT_EQ(joined.status, 0);
  const int turn = joined.doc["turn"];
  ASSERT_EQ(turn, 0);  // the seat that opened the match breaks
  struct Case {
    std::string device, shot;
    int status;
  };
  const Case cases[] = {
      {"b", "--angle 0 --power 0.9 --spin 0", 409},                   // out of turn
      {"a", "--angle 0 --power 1.5 --spin 0", 400},                   // power
      {"a", "--angle 0 --power 0.9 --spin -1.01", 400},               // spin
      {"a", "--angle 0 --power 0.9 --spin 0 --place 1500,500", 400},  // beyond the kitchen
  };
  for (const Case& c : cases) {
    const LabRun shot = lab(c.device, "online shoot --code " + code + " " + c.shot);
    ASSERT_EQ(shot.status, 0);
    EXPECT_EQ(shot.doc["status"], c.status) << c.shot;
    EXPECT_TRUE(shot.doc["reply"].contains("error"));
  }
  // Nothing happened: the break is the match's second event, the first
  // shot counted, and the other seat sees the same.
  const LabRun played = lab("a", "online shoot --code " + code + " --angle 0 --power 0.9 --spin 0");
  ASSERT_EQ(played.doc["status"], 200);
  const json& events = played.doc["reply"]["events"];
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0]["n"], 2);
  EXPECT_EQ(events[0]["kind"], "shot");
  EXPECT_EQ(events[0]["state"]["shots"], json({1, 0}));
  // A shot while the other seat is to play is out of turn for a again.
  const int next = played.doc["reply"]["turn"];
  const std::string idle = next == 0 ? "b" : "a";
  EXPECT_EQ(
      lab(idle, "online shoot --code " + code + " --angle 0 --power 0.5 --spin 0").doc["status"],
      409);
}

TEST_P(OnlineTest, ABotKilledMidMatchResumesAndFinishes) {
  const std::string code = lab("a", "online create").doc["code"];
  ASSERT_EQ(lab("b", "online join --code " + code).status, 0);
  // a's bot breaks and plays its turn, then waits for b, who does not
  // shoot: it is killed there without a word, mid-match.
  const auto [killed, nothing] = caromi::testing::runCommand(
      "timeout -s KILL 3 " + command("a", "online bot --code " + code + " --level 2 --seed 8"));
  ASSERT_EQ(killed, 128 + 9);
  // b's seat is to play now: a shot from a is out of turn.
  EXPECT_EQ(
      lab("a", "online shoot --code " + code + " --angle 0 --power 0.5 --spin 0").doc["status"],
      409);
  // Both take their seats again (a new process each) and finish the match.
  auto b = labLater("b", "online bot --code " + code + " --level 2 --seed 9");
  const LabRun a = lab("a", "online bot --code " + code + " --level 2 --seed 8");
  agree(a, b.get());
}

TEST_P(OnlineTest, AClientWithACorruptedStateTakesTheSites) {
  const std::string code = lab("a", "online create").doc["code"];
  auto b = labLater("b", "online bot --code " + code + " --level 1 --seed 6 --corrupt-after 1");
  LabRun a = lab("a", "online bot --code " + code + " --level 1 --seed 5");
  LabRun rb = b.get();
  ASSERT_EQ(rb.status, 0);
  // b found the site's hash differ once, took its state and then agreed.
  EXPECT_EQ(statesTaken(rb.err), 1);
  rb.err = "took the site's state 0 times";
  agree(a, rb);
}

TEST_P(OnlineTest, QuickMatchPairsTwoWaitingBots) {
  auto a = labLater("a", "online bot --quick --level 0 --seed 1");
  auto b = labLater("b", "online bot --quick --level 0 --seed 2");
  agree(a.get(), b.get());
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
