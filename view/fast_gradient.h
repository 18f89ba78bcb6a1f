// Large radial fills of the table art, computed here: pixman evaluates every
// radial gradient with the general two-circle formula, about 16 ns a pixel,
// which made the background repaint at device ratio 2 take a quarter second.
#pragma once

#include "platform/canvas.h"

namespace caromi {

// Fills the rectangle (x, y, w, h) of ctx's user space with `g`, as
// setFillStyle(g) and fillRect would. Gradients whose two circles share a
// centre are computed directly; any other goes to the canvas.
void fillRadialRect(canvas::Canvas& ctx, double x, double y, double w, double h,
                    const canvas::Gradient& g);

}  // namespace caromi
