// Pixel work the vector drawing cannot do: blurs, colour filters, fills.
#pragma once

#include "platform/image.h"
#include "ui/style.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui {

// A Gaussian-like blur of standard deviation `sigma` pixels (three box passes).
void blurSurface(cairo_surface_t* s, double sigma);
// How many pixels away a pixel still changes another under blurSurface(sigma).
int blurReach(double sigma);

// A rounded box's shape, `pad` in from the edges of its shadow's picture.
struct ShadowShape {
  double w, h, radius, pad;
};
// The shape filled with `color` and blurred by `sigma` device pixels, as it
// is kept: a picture of (w + 2 pad) x (h + 2 pad) scaled by `dpr`, rounded
// up, except that long sides keep only one pixel line of their alike middle.
canvas::Image shadowImage(const ShadowShape& s, const Color& color, double sigma, double dpr);
// Paints a picture kept by shadowImage (same shape, sigma and dpr) as the
// whole shadow, its top-left corner at (x, y) of cr's user space.
void paintShadow(cairo_t* cr, const canvas::Image& narrow, const ShadowShape& s, double sigma,
                 double dpr, double x, double y);

// Saturation (0 grey, 1 unchanged) and brightness (1 unchanged) of an image
// surface's pixels, in place.
void filterSurface(cairo_surface_t* s, double saturation, double brightness);

// Sets the source of `cr` to `fill` spread over the box (x, y, w, h).
void setFillSource(cairo_t* cr, const Fill& fill, double x, double y, double w, double h,
                   double alpha = 1);

// The rounded rectangle path.
void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r);

}  // namespace ui
