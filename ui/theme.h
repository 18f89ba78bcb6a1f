// The house look: colours, type and the classes the screens, HUD and panels
// share (buttons and their kinds, switches, fields, toasts, cards, tiles).
#pragma once

#include "ui/style.h"

namespace ui {

namespace palette {
inline constexpr const char* BG = "#131824";
inline constexpr const char* TEXT = "#f4f7ff";
inline constexpr const char* MUTED = "#aab6d0";
inline constexpr const char* PANEL = "#1c2335";
inline constexpr const char* PANEL2 = "#232c42";
inline constexpr const char* LINE = "#33405e";
inline constexpr const char* BRAND = "#2fbf71";
inline constexpr const char* BRAND_HI = "#6fe0a2";
inline constexpr const char* GOLD = "#f3c86b";
inline constexpr const char* RED = "#ff6b6b";
inline constexpr const char* GREEN = "#3ccf86";
}  // namespace palette

// The interface's colour variables (Stack::setColorVariable) and their start
// values: the current season's colours.
namespace seasonal {
inline constexpr const char* BASE = "season-base";
inline constexpr const char* DEEP = "season-deep";
inline constexpr const char* LIGHT = "season-light";
inline constexpr const char* ACCENT = "season-accent";
inline constexpr const char* BASE_START = "#5b8fd6";
inline constexpr const char* DEEP_START = "#1c2f5c";
inline constexpr const char* LIGHT_START = "#e8f4ff";
inline constexpr const char* ACCENT_START = "#9fd8ff";
inline constexpr const char* TRACK_END = "#ffd166";
}  // namespace seasonal

// Classes (combine them on one element):
//   layer          every layer's root: the typeface and text colour
//   screen         the centred screen column; h1, subline, small, muted
//   button         (every button) big, small, ghost, primary, daily, done, two, online, pair
//   caption, sub   a button's two lines
//   toggle, field, link, toast, card, pill, panel, tile, badge, row, fill
//   season-button  the season's gradient (season base to deep, 135°)
//   track-fill     the season track's progress (season accent to gold, 90°)
Stylesheet houseStyle();

}  // namespace ui
