// Writes 16-bit PCM WAV files, for listening to and measuring renders.
#pragma once

#include <string>
#include <vector>

namespace audio {

// Interleaved samples in [-1, 1]; values beyond are clipped. Returns false
// when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<float>& samples, int sampleRate,
              int channels);

// The file's bytes, for writing or checking.
std::vector<unsigned char> encodeWav(const std::vector<float>& samples, int sampleRate,
                                     int channels);

}  // namespace audio
