// The two colour functions the board drawing shares.
#pragma once

#include <string>
#include <string_view>

namespace caromi {

// Lightens (amount > 0, toward white) or darkens (amount < 0, toward black) a
// #rrggbb or #rgb colour; the result is written rgb(R,G,B). A text of any
// other form comes back unchanged.
std::string shade(std::string_view color, double amount);

// Body colour of ball n: stripes share the colour of solid n - 8.
std::string_view ballColor(int n);

}  // namespace caromi
