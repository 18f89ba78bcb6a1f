// caromi-lab's key, sync, hello, update-check, challenge and more-games
// subcommands, run as processes against the real game site.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/site/test_site.h"
#include "tests/support/command.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The exit code and the parsed output. After a failed run doc is null, so look at status before
// relying on a field.
struct LabRun {
  int status;
  json doc;
};

// The device name passed to lab() is a subfolder of dir, so "a" and "b" act as two machines with
// separate stores that share one site.
class LabNet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.ok()) << site.output();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/caromi-lab-net-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool on the data folder `device`, talking to the test site.
  LabRun lab(const std::string& device, const std::string& args, bool toSite = true) {
    // Runs with toSite false get no site options; the tests use that for key forms, store access
    // and other work that needs no server.
    const std::string siteArgs =
        toSite ? " --site " + site.origin() + " --ca '" + site.caFile() + "'" : "";
    // CAROMI_AUTOMATION is removed because hello sends nothing while it is set. The line goes
    // through a shell, so callers quote arguments that hold spaces, and stderr is dropped to leave
    // only the JSON on stdout.
    const std::string cmd = "env -u CAROMI_AUTOMATION CAROMI_DATA_DIR='" + (dir / device).string() +
                            "' " + CAROMI_LAB + " " + args + siteArgs + " </dev/null 2>/dev/null";
    const auto [code, out] = caromi::testing::runCommand(cmd);
    return {code, code == 0 ? json::parse(out, nullptr, false) : json()};
  }

  caromi::testing::TestSite site;
  fs::path dir;
};

TEST_F(LabNet, KeyFormsOffline) {
  LabRun made = lab("a", "key new", false);
  ASSERT_EQ(made.status, 0);
  const std::string key = made.doc["key"];
  LabRun shown = lab("a", "key display " + key, false);
  ASSERT_EQ(shown.status, 0);
  LabRun back = lab("a", "key parse '" + std::string(shown.doc["display"]) + "'", false);
  EXPECT_EQ(back.doc["key"], key);
  EXPECT_EQ(lab("a", "key parse nonsense", false).doc["key"], nullptr);
  EXPECT_EQ(lab("a", "key display nonsense", false).status, 2);
  EXPECT_EQ(lab("a", "key", false).status, 2);
  // The heading loses its exclamation mark and is joined to the score: "New best!" and "12 shots"
  // become "New best in caromi: 12 shots."
  EXPECT_EQ(lab("a", "challenge --heading 'New best!' --score '12 shots' --text x", false).doc,
            json::parse(R"({"text": "New best in caromi: 12 shots. Can you beat me?"})"));
  EXPECT_EQ(lab("a", "more-games --date 2026-12-14", false).doc["games"].size(), 4u);
  EXPECT_EQ(lab("a", "more-games --date 2026-13-14", false).status, 2);
}

// One device gets a key and syncs; a second device joins that key and its
// gems and looks arrive.
TEST_F(LabNet, GemsAndLooksFollowTheKey) {
  // The key is off: nothing is sent.
  LabRun off = lab("a", "sync");
  // Being offline is an answer and not a failure, so the tool still exits with 0.
  ASSERT_EQ(off.status, 0);
  EXPECT_EQ(off.doc["result"], "offline");
  EXPECT_EQ(off.doc["request"], nullptr);

  ASSERT_EQ(lab("a", "store set ludeva.keyon 1", false).status, 0);
  // pend holds gems the site has not heard of yet. The first sync sends those 120 as delta with
  // seq one above the stored 0, and pend falls to 0 once the site has answered.
  const std::string record =
      R"({"v":1,"gems":120,"inv":["aurora-table"],"pend":120,"synced":false,"seq":0})";
  ASSERT_EQ(lab("a", "store set ludeva.lm.caromi '" + record + "'", false).status, 0);
  LabRun first = lab("a", "sync");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.doc["result"], "ok") << first.doc.dump();
  EXPECT_EQ(first.doc["request"]["delta"], 120);
  EXPECT_EQ(first.doc["request"]["seq"], 1);
  EXPECT_EQ(first.doc["profile"]["gems"], 120);
  EXPECT_EQ(first.doc["profile"]["pend"], 0);
  const std::string key = first.doc["request"]["player"];

  // Device b brings 15 pending gems of its own, so joining a's key gives 120 + 15 = 135. The
  // refused join in between must not use them up.
  ASSERT_EQ(
      lab("b", "store set ludeva.lm.caromi '{\"v\":1,\"gems\":15,\"pend\":15}'", false).status, 0);
  EXPECT_EQ(lab("b", "sync --join lk_zzzzzyyyyyxxxxxwwwww").doc["result"], "unknown");
  LabRun joined = lab("b", "sync --keepalive --join '" + key + "'");
  ASSERT_EQ(joined.status, 0);
  EXPECT_EQ(joined.doc["result"], "ok") << joined.doc.dump();
  EXPECT_EQ(joined.doc["request"]["join"], true);
  EXPECT_EQ(joined.doc["profile"]["gems"], 135);
  EXPECT_EQ(joined.doc["profile"]["inv"], json::parse(R"(["aurora-table"])"));
  EXPECT_EQ(lab("b", "store get ludeva.player", false).doc["value"], key);
  // Device a earned nothing more itself; the 15 gems from b reach it through the site's total.
  EXPECT_EQ(lab("a", "sync").doc["profile"]["gems"], 135);
}

TEST_F(LabNet, OneHelloPerDayAndNoUpdateWithoutReleases) {
  LabRun first = lab("a", "hello --now 2026-12-16T08:00:00Z");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.doc["sent"], true);
  EXPECT_EQ(first.doc["body"], json::parse(R"({"g":"caromi","p":"linux","n":1})"));
  // 23:00 is still the same UTC day, so nothing is sent; midnight starts the next one, with n at 0
  // because it is no longer the first start.
  EXPECT_EQ(lab("a", "hello --now 2026-12-16T23:00:00Z").doc["sent"], false);
  EXPECT_EQ(lab("a", "hello --now 2026-12-17T00:00:00Z").doc["body"]["n"], 0);
  EXPECT_EQ(lab("a", "hello --now yesterday").status, 2);

  LabRun update = lab("a", "update-check");
  ASSERT_EQ(update.status, 0);
  // A failed check is reported in the document's status, while the process itself exits with 0.
  EXPECT_EQ(update.doc["status"], "error: the update manifest request failed with status 404");
}

}  // namespace
