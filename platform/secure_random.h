// Cryptographically secure random bytes, from libsodium.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace caromi {

// Nothing when no secure source can be set up.
std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count);

}  // namespace caromi
