// librsvg's functions that the images use, loaded from the library the first
// time an SVG is drawn rather than when the program starts: librsvg brings
// libxml2, ICU and gdk-pixbuf, whose loading the first frame should not wait
// for (the art it shows first is rasterised when the program is built).
//
// Each function here stands for librsvg's own of the same name; without
// librsvg (a broken install) no SVG is drawn and the images stay empty.
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include "platform/lazy_libraries.h"

namespace {

// One handle for every function (a static inside the template below would be
// one per function type, each opening the library and reporting its absence).
void* library() {
  static void* const handle = caromi::openLazyLibrary(caromi::RSVG_LIBRARY);
  return handle;
}

template <typename F>
F* symbol(const char* name) {
  void* lib = library();
  return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

#define CAROMI_RSVG(name) static auto* const real = symbol<decltype(name)>(#name)

}  // namespace

extern "C" {

RsvgHandle* rsvg_handle_new_from_data(const guint8* data, gsize size, GError** error) {
  CAROMI_RSVG(rsvg_handle_new_from_data);
  return real ? real(data, size, error) : nullptr;
}

gboolean rsvg_handle_render_document(RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport,
                                     GError** error) {
  CAROMI_RSVG(rsvg_handle_render_document);
  return real ? real(handle, cr, viewport, error) : FALSE;
}

}  // extern "C"
