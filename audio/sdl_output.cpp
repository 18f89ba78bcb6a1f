#include "audio/sdl_output.h"

#include <SDL.h>

namespace audio {

namespace {
// Opening a missing device on every key press would stall input.
constexpr std::uint64_t kRetryMs = 3000;
}  // namespace

SdlOutput::SdlOutput() {
  // Game audio is playback audio; where the platform has no such setting the
  // hints are simply ignored.
  SDL_SetHint(SDL_HINT_AUDIO_CATEGORY, "playback");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "caromi");
}

SdlOutput::~SdlOutput() {
  closeDevice();
  ctx_.reset();
  if (sdlReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlOutput::mayRetry() {
  std::uint64_t now = SDL_GetTicks64();
  if (attempted_ && now - lastAttemptMs_ < kRetryMs) return false;
  attempted_ = true;
  lastAttemptMs_ = now;
  return true;
}

bool SdlOutput::openDevice() {
  if (!ctx_) ctx_ = std::make_unique<Context>(ContextOptions{.sampleRate = kSampleRate});
  feed_ = {ctx_.get(), 2};
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  want.userdata = &feed_;
  want.callback = [](void* user, Uint8* stream, int bytes) {
    auto* feed = static_cast<Feed*>(user);
    int frames = bytes / static_cast<int>(sizeof(float)) / feed->channels;
    feed->ctx->render(reinterpret_cast<float*>(stream), frames, feed->channels);
  };
  SDL_AudioSpec got{};
  // Only the channel count may change: SDL converts rate and format, so the
  // context keeps one clock rate for its whole life.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) return false;
  feed_.channels = got.channels;  // the device opens paused: no callback yet
  return true;
}

void SdlOutput::closeDevice() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for the callback to return
  device_ = 0;
}

Context* SdlOutput::open() {
  if (device_ != 0) return ctx_.get();
  if (sdlFailed_ || !mayRetry()) return nullptr;
  if (!sdlReady_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      sdlFailed_ = true;
      return nullptr;
    }
    sdlReady_ = true;
  }
  return openDevice() ? ctx_.get() : nullptr;
}

bool SdlOutput::running() const {
  return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SdlOutput::resume() {
  if (!sdlReady_ || !ctx_) return;
  if (device_ != 0) {
    SDL_AudioStatus status = SDL_GetAudioDeviceStatus(device_);
    if (status == SDL_AUDIO_PAUSED) SDL_PauseAudioDevice(device_, 0);
    if (status != SDL_AUDIO_STOPPED) return;
  }
  // The device went away: try the default device again with the same context.
  if (!mayRetry()) return;
  closeDevice();
  if (openDevice()) SDL_PauseAudioDevice(device_, 0);
}

}  // namespace audio
