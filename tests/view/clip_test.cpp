// Clips written through FFmpeg's libraries and read back with them: the size,
// frame rate, frame count and duration of the video, and what it shows.
#include "view/clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace caromi {
namespace {

namespace fs = std::filesystem;

// Holds what the file says of itself (size, rate, duration) beside what decoding it yields, so a
// test can compare both with the ClipResult.
struct Decoded {
  int width = 0, height = 0;
  AVRational rate{0, 1};
  int frames = 0;
  double seconds = 0;         // the container's duration
  std::vector<int> lumaSums;  // each frame's brightness, summed over a coarse grid
};

// Reads the file the way a player would: open the container, pick the video stream, then feed its
// packets to the decoder. A file that does not open counts as a test failure and gives back the
// zeroed Decoded.
Decoded decode(const std::string& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  // FFmpeg has one demuxer for both formats, with a name that lists them together, so part of the
  // name is looked for instead of an exact match.
  EXPECT_EQ(std::string(format->iformat->name).find("webm") != std::string::npos ||
                std::string(format->iformat->name).find("matroska") != std::string::npos,
            true)
      << format->iformat->name;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  EXPECT_GE(index, 0);
  AVStream* stream = format->streams[index];
  EXPECT_EQ(stream->codecpar->codec_id, AV_CODEC_ID_VP9);
  d.width = stream->codecpar->width;
  d.height = stream->codecpar->height;
  d.rate = stream->avg_frame_rate;
  // The container's duration is in units of AV_TIME_BASE, a millionth of a second: 2500000 becomes
  // 2.5.
  d.seconds = format->duration / double(AV_TIME_BASE);
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, stream->codecpar);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // A packet may give no frame or several, so this takes frames until the decoder asks for more
  // input or reports its end.
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++d.frames;
      int sum = 0;
      // Samples every 16th pixel of every 16th row of the luma plane: 20 x 12 = 240 samples at
      // 320x180. Rows are linesize bytes apart, which may be more than the width because of
      // padding.
      for (int y = 0; y < frame->height; y += 16)
        for (int x = 0; x < frame->width; x += 16)
          sum += frame->data[0][y * frame->linesize[0] + x];
      d.lumaSums.push_back(sum);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    take();
  }
  // An empty packet tells the decoder that the input has ended, and it then hands out the frames
  // it still holds. Without this the count could fall short of the frames written.
  avcodec_send_packet(ctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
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
  // Returning true lets the writing go on. The values are kept to check below that there was one
  // report for each frame and that the last one was exactly 1.
  const ClipResult clip = writeClip(path, request, [&](double f) {
    heard.push_back(f);
    return true;
  });
  ASSERT_EQ(clip.error, "");
  const Decoded d = decode(path);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 180);
  // The rate is a fraction, so it is compared by cross-multiplying: 60/1 and 120/2 would both
  // pass.
  EXPECT_EQ(d.rate.num * 1, 60 * d.rate.den);
  EXPECT_EQ(d.frames, clip.frames);
  // Two shots: each lines up and rests, and the break runs for seconds.
  const int still = 2 * static_cast<int>(std::lround((CLIP_AIM_S + CLIP_REST_S) * CLIP_FPS));
  // The still parts alone must not satisfy this: beyond them the balls have to run for more than a
  // second's worth of frames.
  EXPECT_GT(clip.frames, still + CLIP_FPS);
  // The container rounds its times, so 0.05 s, three frames at 60 a second, is allowed here. The
  // writer's own figure below has to match exactly.
  EXPECT_NEAR(d.seconds, clip.frames / 60.0, 0.05);
  EXPECT_DOUBLE_EQ(clip.seconds, clip.frames / 60.0);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(clip.frames));
  EXPECT_DOUBLE_EQ(heard.back(), 1.0);
  // The picture moves while the balls run and stands still at rest.
  ASSERT_EQ(d.lumaSums.size(), static_cast<std::size_t>(d.frames));
  const int aim = static_cast<int>(std::lround(CLIP_AIM_S * CLIP_FPS));
  // Compares the last frame of the aiming pause with one 20 frames after the pause ends, when the
  // break has set the balls moving.
  EXPECT_NE(d.lumaSums[aim - 1], d.lumaSums[aim + 20]);
  EXPECT_GT(d.lumaSums[aim], 1000) << "not a black picture";
}

TEST_F(ClipTest, OneShotAtTheFullSize) {
  // Shots are counted from 0, so this picks the second one, the gentle shot. The size is left at
  // the request's default.
  request.only = 1;
  const std::string path = (dir / "shot.webm").string();
  const ClipResult clip = writeClip(path, request);
  ASSERT_EQ(clip.error, "");
  const Decoded d = decode(path);
  EXPECT_EQ(d.width, CLIP_WIDTH);
  EXPECT_EQ(d.height, CLIP_HEIGHT);
  EXPECT_EQ(d.frames, clip.frames);
  request.only.reset();
  request.width = 160;  // the frames counted, not looked at
  request.height = 90;
  const ClipResult whole = writeClip((dir / "whole.webm").string(), request);
  // Frame counts depend on the shots and not on the picture size, so the small clip of both shots
  // can be compared with the large clip of one.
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
