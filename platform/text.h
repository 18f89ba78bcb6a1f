// Text through Pango with the embedded Fredoka faces, registered privately
// with fontconfig before Pango's first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;

namespace text {

// Registers the embedded faces once per process; later calls return the first
// answer. False when a face could not be registered (text then falls back to
// the system's sans-serif).
bool registerFonts();

// The file name fontconfig knows the embedded face of this weight (600 or 700)
// by; empty before registration or for another weight.
std::string registeredFile(int weight);

// Unhinted outlines, fractional positions: text measures and paints the same
// at any device scale, and turns smoothly with the board. Every Pango context
// that lays out our text takes these options.
void useScalableGlyphs(PangoContext* context);

// Spaces (as isspace counts them) cut from both ends.
std::string_view trim(std::string_view s);

// A CSS font text such as "700 26px Fredoka, sans-serif".
struct FontSpec {
  std::string family = "sans-serif";  // comma-separated list, as Pango takes it
  int weight = 400;
  double sizePx = 10;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

// Nothing for a text the canvas would refuse (no size or no family).
std::optional<FontSpec> parseFont(std::string_view css);

// The font files Pango picks for the runs of `sample` set in `css`, in order.
std::vector<std::string> resolvedFiles(std::string_view css, std::string_view sample);

}  // namespace text
