/*
 * Packs float samples into a 16-bit WAV image in memory and can write that image to a file in one
 * go. The 44-byte header comes first, then the samples; put16 and put32 emit the low byte first,
 * so the result does not depend on the machine's byte order.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace audio {

namespace {
void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void putTag(std::vector<unsigned char>& out, const char* tag) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(tag[i]));
}
}  // namespace

std::vector<unsigned char> encodeWav(const std::vector<float>& samples, int sampleRate,
                                     int channels) {
  auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<unsigned char> out;
  out.reserve(44 + dataBytes);
  putTag(out, "RIFF");
  // Counts what follows this field: the header's 44 bytes less the 8 written so far, plus the
  // samples.
  put32(out, 36 + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, static_cast<std::uint32_t>(channels));
  put32(out, static_cast<std::uint32_t>(sampleRate));
  put32(out, static_cast<std::uint32_t>(sampleRate * channels * 2));
  put16(out, static_cast<std::uint32_t>(channels * 2));
  put16(out, 16);
  putTag(out, "data");
  put32(out, dataBytes);
  for (float s : samples) {
    // NaN has to be caught first, because clamp would let it through and lround has no defined
    // result for it.
    double v = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), -1.0, 1.0);
    // One scale for both signs: -1 becomes -32767, so the result fits 16 bits.
    auto q = static_cast<std::int16_t>(std::lround(v * 32767));
    put16(out, static_cast<std::uint16_t>(q));
  }
  return out;
}

bool writeWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
              int channels) {
  std::vector<unsigned char> bytes = encodeWav(samples, sampleRate, channels);
  std::ofstream file(path, std::ios::binary);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace audio
