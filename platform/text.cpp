/*
 * Makes two embedded font faces known to fontconfig, reads CSS font strings, and reports which
 * files Pango picks for a sample. Registration happens once, on the first call that needs it, and
 * its result is shared by registerFonts, registeredFile and resolvedFiles. The parser turns a
 * string into a FontSpec, from which resolvedFiles builds a Pango description. Separately,
 * useScalableGlyphs sets up a caller's Pango context.
 */
#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <mutex>

#include "resources/resources.h"

#if defined(__SANITIZE_ADDRESS__)
// For sanitizer builds: fontconfig keeps its configuration, and D-Bus (under
// SDL) its connection, for the life of the process. The leak checker would
// report those at every exit; our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace text {
namespace {

// The file names may be filled in even when ok is false, so ok has to be tested before they are
// used.
struct Registered {
  bool ok = false;
  std::string semibold, bold;
};

// The faces live in anonymous memory files: fontconfig and HarfBuzz both want
// a file name, and nothing has to be written to disk.
std::string memoryFile(std::string_view name, res::Bytes bytes) {
  if (bytes.empty()) return {};
  const int fd = memfd_create(std::string(name).c_str(), MFD_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from done. An error or a zero
    // count gives up and closes the descriptor.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return {};
    }
    done += size_t(n);
  }
  // The descriptor stays open for the life of the process: it is the file.
  return "/proc/self/fd/" + std::to_string(fd);
}

const Registered& registered() {
  // A function-local static is initialised once, even with several threads calling. A failure is
  // remembered as well and not tried again.
  static const Registered r = [] {
    Registered out;
    out.semibold = memoryFile("Fredoka-600.ttf", res::find(res::FONT_SEMIBOLD));
    out.bold = memoryFile("Fredoka-700.ttf", res::find(res::FONT_BOLD));
    FcConfig* config = FcConfigGetCurrent();
    out.ok =
        config && !out.semibold.empty() && !out.bold.empty() &&
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(out.semibold.c_str())) &&
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(out.bold.c_str()));
    return out;
  }();
  return r;
}

std::optional<double> number(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "600" passes, but "26px" stops at the p and gives nothing,
  // which lets parseFont try it as a size.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "26px", "20pt", "1.5em" (of the canvas default 10px).
std::optional<double> fontSize(std::string_view token) {
  // "26px/1.2" is read as "26px".
  const size_t slash = token.find('/');  // a line height is ignored, as canvas does
  if (slash != std::string_view::npos) token = token.substr(0, slash);
  struct Unit {
    std::string_view suffix;
    double px;
  };
  // A point is 1/72 inch and a CSS inch has 96 px, so 20pt gives 20 * 96 / 72, about 26.67 px.
  static constexpr Unit UNITS[] = {{"px", 1}, {"pt", 96.0 / 72.0}, {"em", 10}, {"rem", 10}};
  for (const Unit& u : UNITS) {
    if (token.size() > u.suffix.size() && token.ends_with(u.suffix)) {
      auto v = number(token.substr(0, token.size() - u.suffix.size()));
      // Zero and negative sizes are refused, which makes parseFont reject the whole string.
      if (v && *v > 0) return *v * u.px;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

bool registerFonts() {
  return registered().ok;
}

std::string registeredFile(int weight) {
  if (!registered().ok) return {};
  if (weight == 600) return registered().semibold;
  if (weight == 700) return registered().bold;
  return {};
}

// Reads words up to the first size and takes all that follows as the family list. For "bold 26px
// Fredoka, serif" that gives weight 700, size 26 and family "Fredoka,serif". An unknown word
// before the size rejects the string.
std::optional<FontSpec> parseFont(std::string_view css) {
  FontSpec parsed;
  std::string_view rest = trim(css);
  bool sized = false;
  // Style, variant and weight words come first, then the size, then the families.
  while (!rest.empty() && !sized) {
    const size_t end = rest.find_first_of(" \t");
    const std::string_view token = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : trim(rest.substr(end));
    if (token == "normal" || token == "small-caps") continue;
    if (token == "italic" || token == "oblique") {
      parsed.italic = true;
    } else if (token == "bold" || token == "bolder") {
      parsed.weight = 700;
    } else if (token == "lighter") {
      parsed.weight = 300;
    } else if (auto w = number(token)) {
      // A bare number is a weight, from 1 to 1000; a fraction is cut off below.
      if (*w < 1 || *w > 1000) return std::nullopt;
      parsed.weight = int(*w);
    } else if (auto px = fontSize(token)) {
      parsed.sizePx = *px;
      sized = true;
    } else {
      return std::nullopt;
    }
  }
  // Both a size and something after it are required, so "bold 26px" alone is refused.
  if (!sized || rest.empty()) return std::nullopt;
  std::string families;
  size_t start = 0;
  // Runs one step past the end so that the last family, which has no comma after it, is also
  // taken.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == ',') {
      std::string_view f = trim(rest.substr(start, i - start));
      // At least two characters are needed, or a lone quote mark would count as both its opening
      // and closing quote.
      if (f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front()) {
        f = f.substr(1, f.size() - 2);
      }
      if (!f.empty()) {
        if (!families.empty()) families += ',';
        families += f;
      }
      start = i + 1;
    }
  }
  if (families.empty()) return std::nullopt;
  parsed.family = families;
  return parsed;
}

std::vector<std::string> resolvedFiles(std::string_view css, std::string_view sample) {
  // Comes before any layout so that Pango can find the embedded faces. If it fails, the fonts
  // fontconfig already knows are used.
  registerFonts();
  std::vector<std::string> files;
  const auto parsed = parseFont(css);
  if (!parsed) return files;
  // The default font map belongs to Pango and is not released here, unlike the context, layout and
  // description.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, parsed->family.c_str());
  pango_font_description_set_weight(desc, PangoWeight(parsed->weight));
  // Absolute sizes are in device units times PANGO_SCALE (1024), so 26 px becomes 26624 and screen
  // resolution plays no part.
  pango_font_description_set_absolute_size(desc, parsed->sizePx * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, sample.data(), int(sample.size()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  // Only the first line is looked at. Each run has one font, so a sample that needs a fallback
  // font gives several entries, and the same file can occur more than once.
  for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data)->item;
    FcPattern* pattern = PANGO_IS_FC_FONT(item->analysis.font)
                             ? pango_fc_font_get_pattern(PANGO_FC_FONT(item->analysis.font))
                             : nullptr;
    FcChar8* file = nullptr;
    // The name belongs to the pattern, so it is copied and not freed. A run without a known file
    // adds an empty entry, keeping one entry per run.
    if (pattern && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch) {
      files.emplace_back(reinterpret_cast<const char*>(file));
    } else {
      files.emplace_back();
    }
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
  return files;
}

// Turns off hinting of shapes and metrics and the rounding of positions, since each would snap
// glyphs to whole pixels and make text widths change unevenly with size.
void useScalableGlyphs(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  // Pango keeps its own copy of the options, so these can be freed.
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

// The result points into the caller's text and is valid only as long as that is. The casts are
// needed because isspace is undefined for negative char values, such as UTF-8 bytes where char is
// signed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

}  // namespace text
