// Build step: renders an SVG file into a square PNG of the given size.
#include <librsvg/rsvg.h>

#include <cairo.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: caromi-rasterise <in.svg> <size> <out.png>\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (!handle || size <= 0) {
    std::fprintf(stderr, "caromi-rasterise: %s\n", error ? error->message : "bad size");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(size), double(size)};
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
