/*
 * Turns a game's shots into a WebM video by running the same timeline twice. The first pass paints
 * nothing and counts frames, which also finds an unplayable shot before the file is opened; the
 * second paints each frame off screen and passes it to the encoder, with the count serving the
 * progress fraction. The timeline keeps its own game and view, and a false answer from its
 * callback ends it. The encoder must be opened before pictures are added and finished after the
 * last one.
 */
#include "view/clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/canvas.h"

extern "C" {
#include <libavutil/log.h>
}
#include "view/theme.h"
#include "view/view.h"

namespace caromi {

namespace {

// Simulation steps a frame: the game itself steps at 1/DT a second.
const int STEPS_PER_FRAME = static_cast<int>(std::lround(1.0 / (DT * CLIP_FPS)));
constexpr double FRAME_S = 1.0 / CLIP_FPS;
// The view's margins around the framed table, px (no score bar in a clip).
constexpr double CLIP_TOP_PX = 4;
constexpr double CLIP_SIDE_PX = 0;
// VP9 at its quickest setting that still looks clean on a pool table.
constexpr int VP9_CPU_USED = 8;
// 120 frames, or two seconds: the longest stretch a player has to decode to reach a picture
// between two keyframes.
constexpr int KEYFRAME_EVERY_FRAMES = 2 * CLIP_FPS;

// Rounds, so a product a hair under a whole number loses no frame: 0.6 s gives 36 frames, 0.5 s
// gives 30.
int framesOf(double seconds) {
  return static_cast<int>(std::lround(seconds * CLIP_FPS));
}

// Runs the clip's timeline: `frame` is called once a frame, with the painted
// picture when `paint` is set (else null), and answers false to stop. The
// error when a shot cannot be played, or "cancelled".
std::optional<std::string> timeline(const ClipRequest& r, bool paint,
                                    const std::function<bool(const canvas::Image*)>& frame) {
  // Indices count from 0 but messages from 1: index 3 in a list of three shots reports "there is
  // no shot 4".
  if (r.only && *r.only >= r.shots.size()) return "there is no shot " + std::to_string(*r.only + 1);
  // A copy, so the request stays untouched and both passes start from the same table.
  Game game = r.start;
  const std::size_t first = r.only.value_or(0);
  const std::size_t last = r.only ? *r.only + 1 : r.shots.size();
  // A single shot still needs the table its predecessors left, so those are played through without
  // frames. For index 2, shots 0 and 1 run here.
  for (std::size_t i = 0; i < first; ++i) {
    if (auto problem = shotProblem(game, r.shots[i]))
      return "shot " + std::to_string(i + 1) + ": " + *problem;
    playShot(game, r.shots[i]);
  }

  View view;
  canvas::Image image;
  std::optional<canvas::Canvas> ctx;
  if (paint) {
    view.layout(r.width, r.height, 1, CLIP_TOP_PX, CLIP_SIDE_PX);
    view.theme = themeById(r.theme);
    view.game = &game;
    image = canvas::Image(r.width, r.height);
    ctx.emplace(image);
  }
  auto show = [&](double dt) {
    if (!paint) return frame(nullptr);
    view.step(dt);
    // One picture is reused for all frames, so the fill covers what the last frame left.
    ctx->setFillStyle(view.theme->bg[1]);
    ctx->fillRect(0, 0, r.width, r.height);
    view.render(*ctx);
    return frame(&image);
  };

  for (std::size_t i = first; i < last; ++i) {
    const Shot& shot = r.shots[i];
    if (auto problem = shotProblem(game, shot))
      return "shot " + std::to_string(i + 1) + ": " + *problem;
    if (shot.place) game.place(shot.place->x, shot.place->y);
    // The cue lines up and pulls back.
    const int aimFrames = framesOf(CLIP_AIM_S);
    view.showAim = true;
    view.aim = shot.angle;
    view.spin = shot.spin;
    for (int f = 0; f < aimFrames; ++f) {
      // f + 1 makes the last aiming frame show the full power: with 36 frames it climbs from 1/36
      // to 36/36 of it.
      view.power = shot.power * (f + 1) / aimFrames;
      if (!show(FRAME_S)) return "cancelled";
    }
    view.hit(game.cue().x, game.cue().y, shot.angle, shot.power);
    game.shoot(shot.angle, shot.power, shot.spin);
    view.showAim = false;
    view.power = 0;
    // The balls run at the game's own pace.
    bool moving = true;
    // Stops stepping as soon as the balls rest, but still shows that frame, even if it holds fewer
    // steps than the others.
    while (moving) {
      for (int s = 0; s < STEPS_PER_FRAME && moving; ++s)
        moving = game.step();
      for (const PotEvent& p : game.ev.pots) {
        const Ball& b = game.ball(p.n);
        view.drop(p.n, b.x, b.y, p.p);
      }
      // Without this the next frame would drop the same balls again.
      game.ev.clear();
      if (!show(FRAME_S)) return "cancelled";
    }
    game.settle();
    for (int f = 0; f < framesOf(CLIP_REST_S); ++f)
      if (!show(FRAME_S)) return "cancelled";
  }
  return std::nullopt;
}

// FFmpeg's objects for one WebM file, freed whatever happens.
struct Encoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  bool headerWritten = false;
  int next = 0;

  // Also runs after an open that failed halfway; FFmpeg's free calls accept null, but format is
  // checked because its pb is read. The file is closed before the context that holds it goes, and
  // the stream belongs to that context, so it is not freed here.
  ~Encoder() {
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  static std::string why(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return what + ": " + text;
  }

  std::optional<std::string> open(const std::string& path, int width, int height) {
    av_log_set_level(AV_LOG_ERROR);  // no banner on standard error, only real trouble
    int rc = avformat_alloc_output_context2(&format, nullptr, "webm", path.c_str());
    if (rc < 0 || !format) return why("cannot make a WebM file", rc);
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!vp9) return "this FFmpeg has no VP9 encoder (libvpx-vp9)";
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(vp9);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!stream || !codec || !frame || !packet) return "out of memory";
    codec->width = width;
    codec->height = height;
    codec->time_base = {1, CLIP_FPS};
    codec->framerate = {CLIP_FPS, 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->gop_size = KEYFRAME_EVERY_FRAMES;
    codec->bit_rate = static_cast<std::int64_t>(CLIP_BITS_PER_SECOND_720P * width * height /
                                                (double(CLIP_WIDTH) * CLIP_HEIGHT));
    codec->thread_count = 0;  // as many as the machine has
    // Has to be set before the encoder is opened, since that is when the codec's setup data is
    // produced for the file header.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(codec->priv_data, "cpu-used", VP9_CPU_USED, 0);
    av_opt_set_int(codec->priv_data, "row-mt", 1, 0);
    if ((rc = avcodec_open2(codec, vp9, nullptr)) < 0) return why("cannot start the encoder", rc);
    if ((rc = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
      return why("cannot describe the video", rc);
    // Only a request: writing the header may replace it with the muxer's own unit, which is why
    // drain rescales the timestamps.
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    if ((rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return why("cannot write " + path, rc);
    if ((rc = avformat_write_header(format, nullptr)) < 0)
      return why("cannot write the header", rc);
    headerWritten = true;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if ((rc = av_frame_get_buffer(frame, 0)) < 0) return why("out of memory", rc);
    // Cairo's ARGB32 in native (little-endian) order is B, G, R, A in memory.
    scale = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale) return "cannot convert the pictures";
    return std::nullopt;
  }

  // One picture may yield no packet or several, so this reads until the encoder wants more input
  // (EAGAIN) or, after the flush, has ended (EOF). Neither is an error.
  std::optional<std::string> drain() {
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
      if (rc < 0) return why("cannot encode", rc);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int wrote = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (wrote < 0) return why("cannot write the video", wrote);
    }
  }

  std::optional<std::string> add(const canvas::Image& image) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // fresh one in that case instead of overwriting it.
    int rc = av_frame_make_writable(frame);
    if (rc < 0) return why("out of memory", rc);
    const std::uint8_t* src[1] = {image.pixels()};
    const int srcStride[1] = {image.stride()};
    sws_scale(scale, src, srcStride, 0, image.height(), frame->data, frame->linesize);
    // Counted in the codec's time base of 1/60 s, so frame 90 is shown at 1.5 s.
    frame->pts = next++;
    if ((rc = avcodec_send_frame(codec, frame)) < 0) return why("cannot encode", rc);
    return drain();
  }

  std::optional<std::string> finish() {
    // A null frame tells the encoder that the input is over; the drain then collects the packets
    // it held back, which must be written before the trailer.
    const int rc = avcodec_send_frame(codec, nullptr);
    if (rc < 0) return why("cannot encode", rc);
    if (auto error = drain()) return error;
    const int trailer = av_write_trailer(format);
    if (trailer < 0) return why("cannot finish the file", trailer);
    return std::nullopt;
  }
};

}  // namespace

ClipResult writeClip(const std::string& path, const ClipRequest& request,
                     const std::function<bool(double)>& progress) {
  ClipResult result;
  if (request.width < CLIP_MIN_SIDE || request.height < CLIP_MIN_SIDE ||
      request.width > CLIP_MAX_SIDE || request.height > CLIP_MAX_SIDE || request.width % 2 ||
      request.height % 2) {
    result.error = "the size must be even, from 64 to 3840 on each side";
    return result;
  }
  if (request.shots.empty()) {
    result.error = "there are no shots";
    return result;
  }
  int total = 0;
  // The callback answers true each time, so an error here comes from the shots. The path has not
  // been opened yet, and a file already there is left alone.
  if (auto error = timeline(request, false, [&](const canvas::Image*) { return ++total > 0; })) {
    result.error = *error;
    return result;
  }
  std::optional<std::string> error;
  {
    // The inner scope closes the file before the removal below, which some systems refuse for an
    // open file.
    Encoder encoder;
    error = encoder.open(path, request.width, request.height);
    if (!error) {
      std::optional<std::string> encoding;
      error = timeline(request, true, [&](const canvas::Image* image) {
        // A failed add stops the timeline, which then reports "cancelled"; the real error is kept
        // aside and put back afterwards.
        if ((encoding = encoder.add(*image))) return false;
        ++result.frames;
        return !progress || progress(double(result.frames) / total);
      });
      if (encoding) error = encoding;
      if (!error) error = encoder.finish();
    }
  }
  if (error) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // Recognised by its text, so this word must match the timeline's and no other error may use it
    // alone.
    result.cancelled = *error == "cancelled";
    result.error = *error;
    return result;
  }
  result.seconds = double(result.frames) / CLIP_FPS;
  return result;
}

}  // namespace caromi
