// caromi-lab motif, tile and fx, run as a process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "golden.h"
#include "meta/catalogue.h"
#include "meta/motif.h"
#include "tests/support/command.h"

namespace {

// What one run of the tool gives back: its exit status and what it wrote to standard output.
struct LabRun {
  int status;
  std::string out;
};

// The redirections keep the run apart from the test's surroundings: input ends at once, and
// messages on standard error are dropped, so out can go to the JSON parser as it is. The string is
// read as a shell line, so an argument such as '#ffcc00' needs its quotes; a bare # would start a
// shell comment.
LabRun lab(const std::string& args) {
  const std::string cmd = std::string(CAROMI_LAB) + " " + args + " </dev/null 2>/dev/null";
  const auto [code, out] = caromi::testing::runCommand(cmd);
  return {code, out};
}

// The process id in the name keeps test processes that run side by side from writing over each
// other's files.
std::string temp(const std::string& name) {
  return testing::TempDir() + "lab_paint-" + std::to_string(getpid()) + "-" + name;
}

TEST(LabPaint, FxCountsParticlesAndWritesSpritesInOrder) {
  struct Case {
    std::string args;
    int particles, sprites;
  };
  // All three cases write to this one path, so after the loop it holds the confetti picture, the
  // last one.
  const std::string png = temp("fx.png");
  for (const Case& c : {Case{"--kind snow --season winter --size 1100x800", 34, 2},
                        Case{"--kind sunbeams --season summer --size 1920x1080", 18, 2},
                        Case{"--kind confetti --item fx-newyear-gold --size 360x520", 7, 8}}) {
    // Seed and frame count are fixed, so the particle counts below can be compared exactly.
    const LabRun run = lab("fx " + c.args + " --seed 5 --frames 10 --out " + png);
    ASSERT_EQ(run.status, 0) << c.args;
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["particles"], c.particles) << c.args;
    EXPECT_EQ(doc["sprites"], c.sprites) << c.args;
  }
  // The overlay has the size asked for in the last case, 360x520.
  const canvas::Image overlay = caromi::testing::readPng(png);
  EXPECT_EQ(overlay.width(), 360);
  EXPECT_EQ(overlay.height(), 520);

  // Sprites are numbered from 0 in the order of the list below, so four of them end at
  // sprite-3.png.
  const std::string dir = temp("bats");
  ASSERT_EQ(
      lab("fx --kind bats --season halloween --size 400x300 --sprites " + dir + " --out " + png)
          .status,
      0);
  // bat, bat, pumpkin, pumpkin: the first in #1a1024, the second in the season's base.
  const canvas::Image first = caromi::testing::readPng(dir + "/sprite-0.png");
  // Asserted first, because (24, 24) below is the middle of a picture 48 wide.
  ASSERT_EQ(first.width(), 48);
  EXPECT_EQ(first.pixel(24, 24), (canvas::Rgba8{0x1a, 0x10, 0x24, 255}));
  EXPECT_FALSE(caromi::testing::readPng(dir + "/sprite-3.png").empty());
  // A fifth sprite must not exist. For a missing file readPng hands fromPng no bytes, and the
  // empty image that comes back is what is checked for.
  EXPECT_TRUE(caromi::testing::readPng(dir + "/sprite-4.png").empty());
}

// A tile's size is given in units and multiplied by the ratio: 44x30 at --dpr 2 is a picture of
// 88x60.
TEST(LabPaint, TileAndMotifSizes) {
  const std::string png = temp("tile.png");
  const LabRun tile = lab("tile --item ramadan-cue-deluxe --size 44x30 --dpr 2 --out " + png);
  ASSERT_EQ(tile.status, 0);
  EXPECT_EQ(nlohmann::json::parse(tile.out)["width"], 88);
  EXPECT_EQ(caromi::testing::readPng(png).height(), 60);

  const LabRun motif = lab("motif star --size 20 --colour '#ffcc00' --out " + png);
  ASSERT_EQ(motif.status, 0);
  const canvas::Image star = caromi::testing::readPng(png);
  EXPECT_EQ(star.width(), 64);
  // The middle of the 64 pixel picture is inside the star and has exactly the colour asked for;
  // the corner must stay transparent.
  EXPECT_EQ(star.pixel(32, 32), (canvas::Rgba8{0xff, 0xcc, 0x00, 255}));
  EXPECT_EQ(star.pixel(1, 1).a, 0);
}

// The shop paints an item's tile in the item's own look; an effect's tile
// too, though the overlay shows the effect in its season's colours.
TEST(LabPaint, ATileIsWhatTheShopPaints) {
  const std::vector<caromi::Item> items =
      caromi::buildCatalogue(caromi::GAME_SLOTS, caromi::BUILTIN_SEASONS);
  const std::string png = temp("shop-tile.png");
  // Two effects and a table look, as both kinds go through tileLook.
  for (const std::string id : {"fx-newyear-gold", "fx-winter", "winter-table-deluxe"}) {
    const auto item =
        std::find_if(items.begin(), items.end(), [&](const caromi::Item& i) { return i.id == id; });
    ASSERT_NE(item, items.end()) << id;
    ASSERT_EQ(lab("tile --item " + id + " --size 44x40 --out " + png).status, 0) << id;
    const canvas::Image painted = caromi::testing::readPng(png);
    canvas::Image shop(44, 40);
    canvas::Canvas ctx(shop);
    const caromi::TileLook look = caromi::tileLook(*item);
    caromi::paintTile(ctx, 44, 40, look.palette, look.motif, look.style);
    ASSERT_EQ(painted.width(), 44);
    ASSERT_EQ(painted.height(), 40);
    int differ = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 44; ++x)
        differ += painted.pixel(x, y) == shop.pixel(x, y) ? 0 : 1;
    // No tolerance here: the tool and this test paint the same tile at ratio 1, so a single
    // differing pixel means that they took a different look.
    EXPECT_EQ(differ, 0) << id;
  }
}

// Status 2 is asked for, not just any failure, so a crash or another error code does not pass as a
// refusal.
TEST(LabPaint, BadInputIsRefused) {
  const std::string png = temp("bad.png");
  for (const std::string& args : {
           "motif teapot --size 20 --colour red --out " + png,
           "motif star --size 20 --colour nocolour --out " + png,
           "tile --season nowhere --size 40x40 --out " + png,
           "tile --season winter --item aurora-cue --size 40x40 --out " + png,
           "tile --season winter --size 40 --out " + png,
           "tile --season winter --size 40x40 --seasons /nonexistent --out " + png,
           "fx --season winter --size 40x40 --out " + png,
           "fx --kind snow --item nothing --size 40x40 --out " + png,
           "fx --kind snow --season winter --size 40x40 --frames -1 --out " + png,
       }) {
    EXPECT_EQ(lab(args).status, 2) << args;
  }
}

}  // namespace
