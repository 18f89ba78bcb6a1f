// Desktop preferences read once at start.
#pragma once

namespace platform {

// CAROMI_REDUCED_MOTION=1 forces it on; otherwise the desktop's "enable
// animations" setting where one can be read, else false.
bool readReducedMotion();

}  // namespace platform
