// Desktop preferences read once at start.
#pragma once

namespace platform {

// CAROMI_REDUCED_MOTION=1 forces it on; otherwise the desktop's "enable
// animations" setting where one can be read, else false.
bool readReducedMotion();

// Whether the desktop session has a message bus (DBUS_SESSION_BUS_ADDRESS, or
// the bus socket in XDG_RUNTIME_DIR). Without one, asking the desktop's
// settings would only try to launch a bus, and the settings keep their
// defaults anyway.
bool sessionBus();

}  // namespace platform
