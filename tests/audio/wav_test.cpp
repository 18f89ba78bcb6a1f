/*
 * Encodes eight floats as 16-bit stereo and checks the resulting bytes: first the header fields at
 * their fixed offsets, then the samples after byte 44.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace audio {
namespace {

std::uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
  // The top byte is widened before its shift because a promoted int could overflow at 24 bits.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int16_t le16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

TEST(Wav, WritesAStandardPcmHeaderAndClippedSamples) {
  std::vector<float> samples{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f, NAN};
  std::vector<unsigned char> b = encodeWav(samples, 48000, 2);
  ASSERT_EQ(b.size(), 44u + 16u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(b, 20), 1);           // PCM
  EXPECT_EQ(le16(b, 22), 2);           // channels
  EXPECT_EQ(le32(b, 24), 48000u);      // rate
  EXPECT_EQ(le32(b, 28), 48000u * 4);  // bytes per second
  EXPECT_EQ(le16(b, 32), 4);           // block align
  EXPECT_EQ(le16(b, 34), 16);          // bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(le32(b, 40), 16u);
  // Half of 32767 is 16383.5, which rounds away from zero on both sides. Values beyond full scale
  // clip to 32767 or -32767, and NaN becomes silence.
  std::int16_t want[] = {0, 16384, -16384, 32767, -32767, 32767, -32767, 0};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(le16(b, 44 + 2 * i), want[i]) << i;
}

}  // namespace
}  // namespace audio
