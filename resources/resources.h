// Files the program carries inside itself: typeface, icons and brand art.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace res {

using Bytes = std::span<const std::uint8_t>;

struct Resource {
  std::string_view name;  // e.g. "fonts/Fredoka-700.ttf"
  Bytes bytes;
};

// Every embedded resource, in a fixed order.
const std::vector<Resource>& all();

// The bytes of the named resource; empty when there is none.
Bytes find(std::string_view name);

// Sizes of the program icon, in pixels.
inline constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

inline constexpr std::string_view FONT_SEMIBOLD = "fonts/Fredoka-600.ttf";
inline constexpr std::string_view FONT_BOLD = "fonts/Fredoka-700.ttf";
inline constexpr std::string_view ICON_VECTOR = "icons/caromi.svg";
inline constexpr std::string_view ICON_192 = "icons/caromi-192.png";
inline constexpr std::string_view ICON_512 = "icons/caromi-512.png";
inline constexpr std::string_view BRAND_LOGO = "brand/ludeva-logo.svg";
inline constexpr std::string_view BRAND_MARK = "brand/ludeva-mark.svg";
// The same art rasterised when the program is built, at the size the splash
// and the menu draw it (device pixels at a ratio of 2).
inline constexpr std::string_view BRAND_LOGO_PNG = "brand/ludeva-logo-680x192.png";
inline constexpr std::string_view BRAND_MARK_PNG = "brand/ludeva-mark-72x34.png";

}  // namespace res
