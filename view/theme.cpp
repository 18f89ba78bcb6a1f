/*
 * Supplies the fixed theme data and a linear search over it by id. A lookup always yields a theme,
 * since an unmatched id falls through to the first entry.
 */
#include "view/theme.h"

namespace caromi {

// Fields fill by position, so swapping two colour strings still compiles. Green needs 0 wins, so
// the fallback theme is one that needs no unlocking.
const std::array<Theme, 6> THEMES = {{
    {"green",
     "Classic green",
     0,
     "#1f8a4c",
     "#0f5a30",
     "#7a4a24",
     "#3b220f",
     {"#17203a", "#0b0f1c"},
     {"#e9cf9a", "#5b2e14", "#e8c35a"}},
    {"blue",
     "Tournament blue",
     1,
     "#2a6fc2",
     "#143f7a",
     "#3a2a22",
     "#1a120d",
     {"#17203a", "#0b0f1c"},
     {"#e9cf9a", "#1c2433", "#9fc6ff"}},
    {"red",
     "Club red",
     3,
     "#b23a3a",
     "#6e1d1d",
     "#2c2c30",
     "#121215",
     {"#2a1418", "#100709"},
     {"#eedcb4", "#222", "#d8282f"}},
    {"purple",
     "Royal purple",
     6,
     "#6a43b8",
     "#3a2270",
     "#d7c3a0",
     "#6d5a3c",
     {"#1d1636", "#0b0816"},
     {"#f2e2c0", "#3a2270", "#ffd36b"}},
    {"slate",
     "Slate grey",
     10,
     "#5a6f7e",
     "#2e3d48",
     "#151a1f",
     "#07090b",
     {"#141a20", "#080b0e"},
     {"#d9dde2", "#151a1f", "#7fe3ff"}},
    {"gold",
     "Champion gold",
     20,
     "#b38a2e",
     "#6b4f12",
     "#1d1d1d",
     "#0a0a0a",
     {"#231b0a", "#0d0a04"},
     {"#fff1c9", "#111", "#f3c86b"}},
}};

// The match is exact: "Blue" gives green. The reference points into THEMES, not to a copy.
const Theme& themeById(std::string_view id) {
  for (const Theme& t : THEMES) {
    if (t.id == id) return t;
  }
  return THEMES[0];
}

}  // namespace caromi
