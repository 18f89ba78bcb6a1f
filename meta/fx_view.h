// The seasonal overlay as a layer of the interface stack: at its own order
// above the game's screens, letting all pointer input through, its picture
// copied over the window only where particles are, and frames in which only
// the particles moved put together without repainting the board.
#pragma once

#include "meta/fx_layer.h"
#include "ui/stack.h"

namespace caromi {

// The overlay's picture for a live layer: each tick runs one animation frame.
ui::LiveSource fxSource(FxLayer& fx);

// Adds the overlay's layer ("lm-fx", order 12, pointer input passing through,
// hidden from assistive technology) to `stack`; `fx` must outlive the layer.
ui::Layer& addFxLayer(ui::Stack& stack, FxLayer& fx);

}  // namespace caromi
