#include "audio/sdl_output.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/offline.h"
#include "audio/sound.h"

namespace audio {
namespace {

TEST(SdlOutput, WithoutAnAudioDriverTheGameStaysSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlOutput output;
  ManualTimers timers;
  Sound sound(output, timers);
  sound.unlock();
  sound.play("win");
  sound.unlock();
  EXPECT_EQ(sound.context(), nullptr);
  EXPECT_FALSE(output.running());
  EXPECT_EQ(timers.running(), 0);
}

TEST(SdlOutput, TheDeviceCallbackDrivesTheContextClock) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlOutput output;
  ManualTimers timers;
  Sound sound(output, timers);
  sound.unlock();
  ASSERT_NE(sound.context(), nullptr);
  EXPECT_TRUE(output.running());
  EXPECT_EQ(sound.context()->sampleRate(), 48000);
  sound.play("pocket");
  // The dummy device consumes samples in real time on its own thread.
  std::uint64_t until = SDL_GetTicks64() + 10000;
  while (sound.context()->currentTime() < 0.6 && SDL_GetTicks64() < until)
    SDL_Delay(10);
  EXPECT_GE(sound.context()->currentTime(), 0.6);
  // The pocket sound's nodes ended and were freed on the audio thread.
  EXPECT_EQ(sound.context()->liveNodes(), 4);
}

}  // namespace
}  // namespace audio
