// Build step: renders an SVG file into a PNG of the given size (N for a
// square, or WxH), with the given typeface files at hand for its texts.
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <cairo.h>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// For sanitizer builds: fontconfig keeps its configuration for the life of
// the process, which the leak checker would report at every exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: caromi-rasterise <in.svg> <N|WxH> <out.png> [font.ttf...]\n");
    return 2;
  }
  int width = 0, height = 0;
  if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) width = height = std::atoi(argv[2]);
  for (int i = 4; i < argc; ++i)
    FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(argv[i]));
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (!handle || width <= 0 || height <= 0) {
    std::fprintf(stderr, "caromi-rasterise: %s\n", error ? error->message : "bad size");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  const bool written =
      drawn && cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!written) {
    std::fprintf(stderr, "caromi-rasterise: cannot render %s\n", argv[1]);
    return 1;
  }
  return 0;
}
