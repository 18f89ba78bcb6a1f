// Colour texts as the drawing code writes them: #rgb, #rgba, #rrggbb,
// #rrggbbaa, rgb(), rgba() and a few names.
#pragma once

#include <optional>
#include <string_view>

namespace canvas {

// Channels 0..1, not premultiplied.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};

// Nothing for a text that is not a colour; callers keep their previous colour then.
std::optional<Color> parseColor(std::string_view text);

}  // namespace canvas
