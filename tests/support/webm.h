// Reads a video back with FFmpeg's libraries for a test: its container, its
// first video stream and every frame decoded. The test links libavcodec,
// libavformat and libavutil.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace caromi::testing {

struct DecodedVideo {
  bool opened = false;  // the file is a container FFmpeg reads
  bool webm = false;    // …of the WebM (Matroska) family
  bool vp9 = false;     // its video stream is VP9 (only then are frames decoded)
  int width = 0, height = 0;
  AVRational rate{0, 1};
  double seconds = 0;  // the container's duration
  int frames = 0;
  std::vector<int> lumaSums;  // each frame's brightness, summed over a coarse grid
};

inline DecodedVideo decodeVideo(const std::string& path) {
  DecodedVideo d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
  d.opened = true;
  const std::string container = format->iformat->name;
  d.webm = container.find("webm") != std::string::npos ||
           container.find("matroska") != std::string::npos;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 || format->streams[index]->codecpar->codec_id != AV_CODEC_ID_VP9) {
    avformat_close_input(&format);
    return d;
  }
  d.vp9 = true;
  const AVStream* stream = format->streams[index];
  d.width = stream->codecpar->width;
  d.height = stream->codecpar->height;
  d.rate = stream->avg_frame_rate;
  d.seconds = format->duration / double(AV_TIME_BASE);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP9);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, stream->codecpar);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++d.frames;
      int sum = 0;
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
  avcodec_send_packet(ctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return d;
}

}  // namespace caromi::testing
