/*
 * Initialises libsodium on every call, then fills a fresh vector with its random bytes.
 */
#include "platform/secure_random.h"

#include <sodium.h>

namespace caromi {

std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count) {
  // An already initialised library answers 1, so repeat calls pass.
  if (sodium_init() < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(count);
  if (count) randombytes_buf(bytes.data(), count);
  return bytes;
}

}  // namespace caromi
