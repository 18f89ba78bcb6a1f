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

// Classes (combine them on one element):
//   layer          every layer's root: the typeface and text colour
//   screen         the centred screen column; h1, subline, small, muted
//   button         (every button) big, small, ghost, primary, daily, done, two, pair
//   caption, sub   a button's two lines
//   toggle, field, link, toast, card, pill, panel, tile, badge, row, fill
Stylesheet houseStyle();

}  // namespace ui
