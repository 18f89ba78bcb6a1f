// The shared layer's look in one table, as the toolkit's house style
// (ui/theme.h) is the game's: the colours, type sizes, radii and boxes of the
// menu bar, the panels and their tiles. meta/panels.cpp builds with these
// names only; a number or a colour of the panels is changed here.
#pragma once

namespace caromi::panel_style {

// A panel built before the window has a size takes these (logical pixels).
inline constexpr double FALLBACK_WINDOW_W_PX = 1100;
inline constexpr double FALLBACK_WINDOW_H_PX = 800;

// The panel layer and the panel.
inline constexpr double PANEL_MARGIN_PX = 12;
inline constexpr double PANEL_W_PX = 460;
inline constexpr double WIDE_PANEL_W_PX = 620;  // season and shop
inline constexpr double PANEL_PAD_PX = 16;
inline constexpr double PANEL_BORDER_PX = 2;
inline constexpr double HEAD_H_PX = 40;
inline constexpr double PANEL_GAP_PX = 12;
inline constexpr const char* VEIL = "rgba(5,8,18,0.6)";  // #050812 at 60 %
inline constexpr const char* PANEL_TEXT = "#eef2ff";
inline constexpr const char* SUB_TEXT = "#aab4d8";
inline constexpr const char* GOLD = "#ffd166";
inline constexpr const char* RED_DOT = "#ff4d5e";
inline constexpr const char* LINK_BLUE = "#9fd8ff";

// The menu bar.
inline constexpr double SEASON_TILE_PX = 44;
inline constexpr double HERO_TILE_PX = 88;
inline constexpr double REWARD_TILE_PX = 56;
inline constexpr double ITEM_TILE_PX = 96;
inline constexpr double REWARD_NAME_MAX_PX = 84;
inline constexpr double DOT_PX = 9;
inline constexpr double GEM_ICON_PX = 14;
inline constexpr double ITEM_MIN_COL_PX = 118;
// Below this window width the shop's four tabs tighten so each caption fits.
inline constexpr double COMPACT_TABS_BELOW_PX = 480;
inline constexpr double COMPACT_TAB_FONT_PX = 13;
inline constexpr double COMPACT_TAB_PAD_PX = 4;
inline constexpr double COMPACT_TAB_GAP_PX = 4;

// The key tab: the player's key in a card, and the field for a key from
// another device beside its button.
inline constexpr const char* KEY_FONT = "DejaVu Sans Mono, monospace";
inline constexpr const char* KEY_GOLD = "#ffe48a";
inline constexpr double KEY_CAPTION_SPACING = 0.08;  // em
inline constexpr double KEY_CAPTION_OPACITY = 0.75;
// The key's type follows the window's width, within these bounds.
inline constexpr double KEY_TEXT_PER_WIDTH = 0.042;
inline constexpr double KEY_TEXT_MIN_PX = 15;
inline constexpr double KEY_TEXT_MAX_PX = 21;
inline constexpr double KEY_TEXT_SPACING = 0.06;  // em
inline constexpr double KEY_CARD_GAP_PX = 8;
inline constexpr double KEY_CARD_PAD_PX = 16;
inline constexpr double KEY_CARD_MARGIN_TOP_PX = 6;
inline constexpr double KEY_CARD_MARGIN_BOTTOM_PX = 4;
inline constexpr const char* KEY_CARD_EDGE = "rgba(255,228,138,0.55)";
inline constexpr double KEY_FIELD_H_PX = 40;  // the field and its button
inline constexpr double KEY_FIELD_MIN_W_PX = 120;
inline constexpr double KEY_FIELD_PAD_X_PX = 12;
inline constexpr double KEY_FIELD_SPACING = 0.04;  // em
inline constexpr const char* KEY_FIELD_BG = "rgba(0,0,0,0.25)";
inline constexpr const char* KEY_FIELD_EDGE = "rgba(255,255,255,0.25)";

// The daily board on a results screen: its rows scroll within this height,
// below the player's own rank, which always shows.
inline constexpr double BOARD_LIST_MAX_H_PX = 212;
inline constexpr double BOARD_ROW_H_PX = 34;
inline constexpr double BOARD_ROW_GAP_PX = 4;
inline constexpr double BOARD_RANK_W_PX = 34;
inline constexpr double BOARD_PAD_PX = 12;
inline constexpr const char* BOARD_BG = "rgba(20,26,48,0.7)";
inline constexpr const char* BOARD_OWN_BG = "rgba(255,209,102,0.15)";
inline constexpr const char* BOARD_ERROR_TEXT = "#ff9b9b";

// Translucent colours over the panel (rgba: white washes, dark shades, gold).
inline constexpr const char* CLEAR = "rgba(0,0,0,0)";
inline constexpr const char* SHADE = "rgba(0,0,0,0.2)";
inline constexpr const char* SHADE_DEEP = "rgba(0,0,0,0.35)";
inline constexpr const char* MENU_BUTTON_BG = "rgba(20,26,48,0.75)";
inline constexpr const char* GOLD_FADE = "rgba(224,162,37,0.08)";
inline constexpr const char* GOLD_WASH_FAINT = "rgba(255,209,102,0.12)";
inline constexpr const char* GOLD_WASH = "rgba(255,209,102,0.15)";
inline constexpr const char* GOLD_WASH_STRONG = "rgba(255,209,102,0.16)";
inline constexpr const char* GOLD_GLOW = "rgba(255,209,102,0.25)";
inline constexpr const char* WASH_FAINT = "rgba(255,255,255,0.04)";
inline constexpr const char* WASH = "rgba(255,255,255,0.06)";
inline constexpr const char* WASH_BUTTON = "rgba(255,255,255,0.08)";
inline constexpr const char* WASH_REACHED = "rgba(255,255,255,0.09)";
inline constexpr const char* EDGE = "rgba(255,255,255,0.12)";
inline constexpr const char* EDGE_MENU = "rgba(255,255,255,0.15)";
inline constexpr const char* EDGE_SEASON = "rgba(255,255,255,0.18)";
inline constexpr const char* SPARKLE = "rgba(255,255,255,0.45)";

// Type sizes.
inline constexpr double TEXT_TINY_PX = 11;
inline constexpr double TEXT_CAPTION_PX = 12;
inline constexpr double TEXT_SMALL_PX = 13;
inline constexpr double TEXT_BODY_PX = 14;
inline constexpr double TEXT_MENU_PX = 15;
inline constexpr double TEXT_LEAD_PX = 16;
inline constexpr double TEXT_SEASON_PX = 17;
inline constexpr double TEXT_BIG_BUTTON_PX = 18;
inline constexpr double TEXT_TITLE_PX = 22;
// An invite's code, read out across a room.
inline constexpr double ONLINE_CODE_PX = 40;

// Corner radii.
inline constexpr double RADIUS_TRACK_PX = 5;
inline constexpr double RADIUS_SMALL_PX = 10;
inline constexpr double RADIUS_PX = 12;
inline constexpr double RADIUS_TILE_PX = 14;
inline constexpr double RADIUS_BIG_PX = 16;
inline constexpr double RADIUS_PANEL_PX = 18;

}  // namespace caromi::panel_style
