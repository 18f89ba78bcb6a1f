// A full-screen main menu built the way the game builds its own, for the
// gallery and the speed measurements.
#pragma once

#include "ui/build.h"

namespace ui {

Node sampleMenu(bool withContinue);

}  // namespace ui
