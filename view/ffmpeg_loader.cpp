// FFmpeg's functions that clips use, loaded from its libraries the first time
// one is called rather than when the program starts: libavcodec and
// libavformat bring a hundred libraries (codecs, hardware video, network
// protocols, disc readers…) that would otherwise be loaded and relocated
// before the first frame, and held in memory by a player who never makes a clip.
//
// Each function here stands for FFmpeg's own of the same name; without the
// library (a broken install) they answer as FFmpeg does for a failed set-up.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cerrno>

#include "platform/lazy_libraries.h"

// The names in platform/lazy_libraries.h are of these versions.
static_assert(LIBAVUTIL_VERSION_MAJOR == 57 && LIBAVCODEC_VERSION_MAJOR == 59 &&
              LIBAVFORMAT_VERSION_MAJOR == 59 && LIBSWSCALE_VERSION_MAJOR == 6);

namespace {

// One handle per library, opened once (with what it needs, so avutil first).
void* library(const caromi::LazyLibrary& which) {
  static void* const util = caromi::openLazyLibrary(caromi::AVUTIL_LIBRARY);
  static void* const codec = caromi::openLazyLibrary(caromi::AVCODEC_LIBRARY);
  static void* const format = caromi::openLazyLibrary(caromi::AVFORMAT_LIBRARY);
  static void* const scale = caromi::openLazyLibrary(caromi::SWSCALE_LIBRARY);
  if (&which == &caromi::AVCODEC_LIBRARY) return codec;
  if (&which == &caromi::AVFORMAT_LIBRARY) return format;
  if (&which == &caromi::SWSCALE_LIBRARY) return scale;
  return util;
}

template <typename F>
F* symbol(const caromi::LazyLibrary& which, const char* name) {
  void* lib = library(which);
  return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

constexpr int MISSING = AVERROR(ENOSYS);

}  // namespace

// The real function, found once, called with `args` (or `otherwise` without it).
#define CAROMI_AV(lib, name, args, otherwise)                                     \
  static auto* const real = symbol<decltype(name)>(caromi::lib##_LIBRARY, #name); \
  if (!real) return otherwise;                                                    \
  return real args

extern "C" {

// libavutil
AVFrame* av_frame_alloc(void) {
  CAROMI_AV(AVUTIL, av_frame_alloc, (), nullptr);
}
void av_frame_free(AVFrame** frame) {
  CAROMI_AV(AVUTIL, av_frame_free, (frame), );
}
int av_frame_get_buffer(AVFrame* frame, int align) {
  CAROMI_AV(AVUTIL, av_frame_get_buffer, (frame, align), MISSING);
}
int av_frame_make_writable(AVFrame* frame) {
  CAROMI_AV(AVUTIL, av_frame_make_writable, (frame), MISSING);
}
void av_log_set_level(int level) {
  CAROMI_AV(AVUTIL, av_log_set_level, (level), );
}
int av_opt_set(void* obj, const char* name, const char* val, int flags) {
  CAROMI_AV(AVUTIL, av_opt_set, (obj, name, val, flags), MISSING);
}
int av_opt_set_int(void* obj, const char* name, int64_t val, int flags) {
  CAROMI_AV(AVUTIL, av_opt_set_int, (obj, name, val, flags), MISSING);
}
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
  static auto* const real = symbol<decltype(av_strerror)>(caromi::AVUTIL_LIBRARY, "av_strerror");
  if (real) return real(errnum, errbuf, errbuf_size);
  if (errbuf && errbuf_size > 0) {
    const char text[] = "FFmpeg's libraries cannot be loaded";
    std::size_t i = 0;
    for (; i + 1 < errbuf_size && i + 1 < sizeof text; ++i)
      errbuf[i] = text[i];
    errbuf[i] = '\0';
  }
  return 0;
}

// libavcodec
AVPacket* av_packet_alloc(void) {
  CAROMI_AV(AVCODEC, av_packet_alloc, (), nullptr);
}
void av_packet_free(AVPacket** packet) {
  CAROMI_AV(AVCODEC, av_packet_free, (packet), );
}
void av_packet_unref(AVPacket* packet) {
  CAROMI_AV(AVCODEC, av_packet_unref, (packet), );
}
void av_packet_rescale_ts(AVPacket* packet, AVRational from, AVRational to) {
  CAROMI_AV(AVCODEC, av_packet_rescale_ts, (packet, from, to), );
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
  CAROMI_AV(AVCODEC, avcodec_alloc_context3, (codec), nullptr);
}
void avcodec_free_context(AVCodecContext** context) {
  CAROMI_AV(AVCODEC, avcodec_free_context, (context), );
}
const AVCodec* avcodec_find_encoder_by_name(const char* name) {
  CAROMI_AV(AVCODEC, avcodec_find_encoder_by_name, (name), nullptr);
}
int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  CAROMI_AV(AVCODEC, avcodec_open2, (context, codec, options), MISSING);
}
int avcodec_parameters_from_context(AVCodecParameters* par, const AVCodecContext* context) {
  CAROMI_AV(AVCODEC, avcodec_parameters_from_context, (par, context), MISSING);
}
int avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
  CAROMI_AV(AVCODEC, avcodec_send_frame, (context, frame), MISSING);
}
int avcodec_receive_packet(AVCodecContext* context, AVPacket* packet) {
  CAROMI_AV(AVCODEC, avcodec_receive_packet, (context, packet), MISSING);
}

// libavformat
int avformat_alloc_output_context2(AVFormatContext** context, const AVOutputFormat* format,
                                   const char* name, const char* file) {
  CAROMI_AV(AVFORMAT, avformat_alloc_output_context2, (context, format, name, file), MISSING);
}
void avformat_free_context(AVFormatContext* context) {
  CAROMI_AV(AVFORMAT, avformat_free_context, (context), );
}
AVStream* avformat_new_stream(AVFormatContext* context, const AVCodec* codec) {
  CAROMI_AV(AVFORMAT, avformat_new_stream, (context, codec), nullptr);
}
int avformat_write_header(AVFormatContext* context, AVDictionary** options) {
  CAROMI_AV(AVFORMAT, avformat_write_header, (context, options), MISSING);
}
int av_interleaved_write_frame(AVFormatContext* context, AVPacket* packet) {
  CAROMI_AV(AVFORMAT, av_interleaved_write_frame, (context, packet), MISSING);
}
int av_write_trailer(AVFormatContext* context) {
  CAROMI_AV(AVFORMAT, av_write_trailer, (context), MISSING);
}
int avio_open(AVIOContext** io, const char* url, int flags) {
  CAROMI_AV(AVFORMAT, avio_open, (io, url, flags), MISSING);
}
int avio_closep(AVIOContext** io) {
  CAROMI_AV(AVFORMAT, avio_closep, (io), MISSING);
}

// libswscale
SwsContext* sws_getContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                           AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
                           SwsFilter* dstFilter, const double* param) {
  CAROMI_AV(SWSCALE, sws_getContext,
            (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param),
            nullptr);
}
void sws_freeContext(SwsContext* context) {
  CAROMI_AV(SWSCALE, sws_freeContext, (context), );
}
int sws_scale(SwsContext* context, const uint8_t* const src[], const int srcStride[], int y, int h,
              uint8_t* const dst[], const int dstStride[]) {
  CAROMI_AV(SWSCALE, sws_scale, (context, src, srcStride, y, h, dst, dstStride), 0);
}

}  // extern "C"
