// Clips written through FFmpeg's libraries and read back with them: the size,
// frame rate, frame count and duration of the video, and what it shows.
#include "view/clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/webm.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;

using testing::DecodedVideo;
using testing::decodeVideo;

// The clip read back: a WebM file whose video is VP9.
DecodedVideo decode(const std::string& path) {
  DecodedVideo d = decodeVideo(path);
  EXPECT_TRUE(d.opened) << "cannot open " << path;
  EXPECT_TRUE(d.webm) << path;
  EXPECT_TRUE(d.vp9) << path;
  return d;
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("caromi-clip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    request.start = *startGame({.mode = Mode::practice,
                                .level = 0,
                                .seed = 5,
                                .day = {},
                                .names = {"You", ""},
                                .breaker = 0});
    // The break from ball in hand, then a gentle shot.
    request.shots = {{.angle = 0, .power = 1, .spin = 0, .place = Vec2{300, 500}},
                     {.angle = 0.3, .power = 0.3, .spin = 0.5, .place = {}}};
  }
  // Runs after a failed assertion too, so the clips do not pile up in the temporary folder.
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  ClipRequest request;
};

TEST_F(ClipTest, AGameDecodesAtItsSizeRateAndLength) {
  request.width = 320;
  request.height = 180;
  const std::string path = (dir / "game.webm").string();
  std::vector<double> heard;
  const ClipResult clip = writeClip(path, request, [&](double f) {
    heard.push_back(f);
    return true;
  });
  ASSERT_EQ(clip.error, "");
  const DecodedVideo d = decode(path);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 180);
  EXPECT_EQ(d.rate.num * 1, 60 * d.rate.den);
  EXPECT_EQ(d.frames, clip.frames);
  // Two shots: each lines up and rests, and the break runs for seconds.
  const int still = 2 * static_cast<int>(std::lround((CLIP_AIM_S + CLIP_REST_S) * CLIP_FPS));
  EXPECT_GT(clip.frames, still + CLIP_FPS);
  EXPECT_NEAR(d.seconds, clip.frames / 60.0, 0.05);
  EXPECT_DOUBLE_EQ(clip.seconds, clip.frames / 60.0);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(clip.frames));
  EXPECT_DOUBLE_EQ(heard.back(), 1.0);
  // The picture moves while the balls run and stands still at rest.
  ASSERT_EQ(d.lumaSums.size(), static_cast<std::size_t>(d.frames));
  const int aim = static_cast<int>(std::lround(CLIP_AIM_S * CLIP_FPS));
  EXPECT_NE(d.lumaSums[aim - 1], d.lumaSums[aim + 20]);
  EXPECT_GT(d.lumaSums[aim], 1000) << "not a black picture";
}

TEST_F(ClipTest, OneShotAtTheFullSize) {
  request.only = 1;
  const std::string path = (dir / "shot.webm").string();
  const ClipResult clip = writeClip(path, request);
  ASSERT_EQ(clip.error, "");
  const DecodedVideo d = decode(path);
  EXPECT_EQ(d.width, CLIP_WIDTH);
  EXPECT_EQ(d.height, CLIP_HEIGHT);
  EXPECT_EQ(d.frames, clip.frames);
  request.only.reset();
  request.width = 160;  // the frames counted, not looked at
  request.height = 90;
  const ClipResult whole = writeClip((dir / "whole.webm").string(), request);
  EXPECT_LT(clip.frames, whole.frames);
}

TEST_F(ClipTest, CancelledOrRefusedLeavesNoFile) {
  request.width = 160;
  request.height = 90;
  const std::string path = (dir / "gone.webm").string();
  // The callback refuses from the halfway point on, when part of the clip has been worked through,
  // so this covers clearing up after a started clip and not just a refusal at the outset.
  const ClipResult cancelled = writeClip(path, request, [](double f) { return f < 0.5; });
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(fs::exists(path));

  struct Case {
    const char* what;
    int width, height;
    std::vector<Shot> shots;
    std::optional<std::size_t> only;
  };
  // Each row spoils one thing in a request that is otherwise good. 32x32 is even, so just its
  // smallness can be refused, and with two shots, numbered 0 and 1, the index 2 is the first one
  // past the end.
  const Case cases[] = {
      {"odd width", 161, 90, request.shots, {}},
      {"too small", 32, 32, request.shots, {}},
      {"no shots", 160, 90, {}, {}},
      {"no such shot", 160, 90, request.shots, 2},
      {"power out of range", 160, 90, {{.angle = 0, .power = 2, .spin = 0, .place = {}}}, {}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that one row's bad value does not reach the next.
    ClipRequest bad = request;
    bad.width = c.width;
    bad.height = c.height;
    bad.shots = c.shots;
    bad.only = c.only;
    const ClipResult r = writeClip(path, bad);
    EXPECT_NE(r.error, "") << c.what;
    EXPECT_FALSE(fs::exists(path)) << c.what;
  }
}

}  // namespace
}  // namespace caromi
