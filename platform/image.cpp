/*
 * Builds and reads ARGB32 pictures through Cairo. PNG and SVG input are both painted into a new
 * surface of that format, which the shared pointer gives back once the last copy is gone. Whatever
 * fails on the way comes out as an empty image, with sizes of 0 and a null pixel pointer. The
 * pixel readers flush Cairo before they touch its memory.
 */
#include "platform/image.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>

#include "platform/text.h"

namespace canvas {
namespace {

void destroySurface(cairo_surface_t* s) {
  cairo_surface_destroy(s);
}

struct PngReader {
  std::span<const std::uint8_t> bytes;
  size_t at = 0;
};

// Cairo asks for the stream in pieces, so the position is kept from call to call. It stays within
// the size, which keeps the subtraction from wrapping, and a piece that would run past the end
// fails the decode.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(int width, int height) {
  if (width < 1 || height < 1) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo answers a failed creation with an error surface, not null, and that has to be given back
  // too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  surface_.reset(s, destroySurface);
}

// Takes over the caller's reference even on failure, so over() can pass on whatever Cairo returns.
Image::Image(cairo_surface_t* adopted) {
  if (cairo_surface_status(adopted) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(adopted);
    return;
  }
  surface_.reset(adopted, destroySurface);
}

Image Image::over(std::uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width < 1 || height < 1 ||
      stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
    return {};
  return Image(
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride));
}

Image Image::fromPng(std::span<const std::uint8_t> bytes) {
  PngReader reader{bytes};
  cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPng, &reader);
  if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(decoded);
    return {};
  }
  // Decoded images may come as RGB24; every image here is ARGB32.
  Image out(cairo_image_surface_get_width(decoded), cairo_image_surface_get_height(decoded));
  if (!out.empty()) {
    cairo_t* cr = cairo_create(out.surface());
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(decoded);
  return out;
}

Image Image::fromSvg(std::span<const std::uint8_t> bytes, int width, int height) {
  // Text in the brand art uses the embedded typeface.
  text::registerFonts();
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (!handle) {
    // The error is still null when librsvg itself could not be loaded.
    if (error) g_error_free(error);
    return {};
  }
  Image out(width, height);
  bool ok = !out.empty();
  if (ok) {
    cairo_t* cr = cairo_create(out.surface());
    RsvgRectangle viewport{0, 0, double(width), double(height)};
    ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(out.surface());
  }
  if (error) g_error_free(error);
  g_object_unref(handle);
  // A failed render may have drawn part of the picture, so the image is dropped.
  return ok ? out : Image();
}

int Image::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}
int Image::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}
int Image::stride() const {
  return surface_ ? cairo_image_surface_get_stride(surface_.get()) : 0;
}

const std::uint8_t* Image::pixels() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_.get());
  return cairo_image_surface_get_data(surface_.get());
}

std::uint8_t* Image::pixels() {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_.get());
  // Cairo must learn that the bytes may change outside it; the flush comes first so that its
  // pending drawing is finished.
  cairo_surface_mark_dirty(surface_.get());
  return cairo_image_surface_get_data(surface_.get());
}

Rgba8 Image::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return {};
  const std::uint8_t* row = pixels() + y * stride();
  std::uint32_t v;
  std::memcpy(&v, row + x * 4, 4);
  const int a = int(v >> 24);
  if (a == 0) return {0, 0, 0, 0};
  // Undoes the premultiplication, adding a / 2 to round to nearest: 64 at alpha 128 gives (16320 +
  // 64) / 128 = 128. Alpha 0 would divide by zero and has returned above.
  auto un = [a](std::uint32_t c) { return int((c * 255 + a / 2) / a); };
  return {un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255), a};
}

bool Image::writePng(const std::string& path) const {
  return surface_ &&
         cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace canvas
