// The season motifs and the tiles that show them: thirteen small drawings
// (snowflake, blossom, lantern and friends), each centred on a point and sized
// by one number, and the rounded tile that frames a motif in a season's or a
// look's colours. Both leave the drawing state as they found it.
#pragma once

#include <string_view>

#include "meta/host.h"
#include "platform/canvas.h"

namespace caromi {

// Fixed colours of the painter.
inline constexpr std::string_view TILE_FRAME_GOLD = "#ffe48a";
inline constexpr std::string_view PUMPKIN_RIBS = "rgba(0,0,0,.25)";
inline constexpr std::string_view PUMPKIN_STEM = "#3a6b2a";

// Begins a new path and traces a closed star of `points` points centred at
// (cx, cy), the first point straight up, inner points at outer × ratio.
void starPath(canvas::Canvas& ctx, double cx, double cy, double outer, int points = 5,
              double ratio = 0.45);

// Paints one motif centred at (x, y): `colour` is its main colour and
// `second` its detail colour (empty: the main colour). An unknown shape
// paints nothing.
void paintMotif(canvas::Canvas& ctx, std::string_view shape, double x, double y, double size,
                std::string_view colour, std::string_view second = {});

// Whether paintMotif draws this shape.
bool knownMotif(std::string_view shape);

// Paints a w × h tile at (0, 0): the palette's gradient, a gold frame for
// the style "deluxe", six faint scattered motifs and the central motif.
void paintTile(canvas::Canvas& ctx, double w, double h, const Palette& palette,
               std::string_view motif, std::string_view style);

}  // namespace caromi
