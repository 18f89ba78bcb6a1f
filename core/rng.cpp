/*
 * Hashes text to 32 bits by way of UTF-16. UTF-8 input is decoded into code units first, and each
 * unit is then mixed in whole, so both overloads agree on the same text.
 */
#include "core/rng.h"

namespace caromi {

std::uint32_t hashString(std::u16string_view text) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : text) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  return h;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
    }
    if (len > 1) {
      // The length test comes first so that a sequence cut off by the end is never read past it.
      bool ok = i + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k)
        ok = (byte(i + k) & 0xC0) == 0x80;
      if (ok) {
        cp = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
          cp = (cp << 6) | (byte(i + k) & 0x3F);
        // Overlong forms and surrogates are not valid UTF-8.
        bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        // Only the lead byte is replaced and decoding resumes right after it: ED A0 80, an encoded
        // surrogate, gives three U+FFFD.
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
          cp = 0xFFFD;
          len = 1;
        }
      } else {
        cp = 0xFFFD;
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::uint32_t hashString(std::string_view utf8) {
  return hashString(utf8ToUtf16(utf8));
}

}  // namespace caromi
