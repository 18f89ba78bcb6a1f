// The audio context played through SDL's default audio device. The SDL audio
// thread mixes by calling Context::render; nothing else crosses over.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/output.h"

namespace audio {

class SdlOutput : public AudioOutput {
 public:
  static constexpr int kSampleRate = 48000;

  SdlOutput();
  ~SdlOutput() override;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  Context* open() override;
  bool running() const override;
  void resume() override;

 private:
  bool openDevice();
  void closeDevice();
  bool mayRetry();

  struct Feed {
    Context* ctx = nullptr;
    int channels = 2;
  };

  Feed feed_;  // read by the device callback
  bool sdlReady_ = false;
  bool sdlFailed_ = false;
  std::uint32_t device_ = 0;
  std::uint64_t lastAttemptMs_ = 0;
  bool attempted_ = false;
  std::unique_ptr<Context> ctx_;
};

}  // namespace audio
