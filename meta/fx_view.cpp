/*
 * Connects the particle overlay to the interface stack through callbacks that all refer to one
 * FxLayer and keep no copy of it: a tick advances it, and the picture, boxes and version are read
 * back from it.
 */
#include "meta/fx_view.h"

namespace caromi {

ui::LiveSource fxSource(FxLayer& fx) {
  return ui::LiveSource{
      .tick =
          [&fx](double nowMs) {
            if (fx.running()) fx.frame(nowMs);
          },
      .picture = [&fx]() -> const canvas::Image& { return fx.surface(); },
      .drawn =
          [&fx] {
            std::vector<ui::Rect> out;
            // An overlay switched off reports no boxes, so no part of its surface counts as drawn.
            if (fx.off()) return out;
            out.reserve(fx.drawn().size());
            for (const FxBox& b : fx.drawn())
              out.push_back({.x = b.x, .y = b.y, .w = b.w, .h = b.h});
            return out;
          },
      .version = [&fx] { return fx.version(); },
  };
}

ui::Layer& addFxLayer(ui::Stack& stack, FxLayer& fx) {
  ui::Layer& layer = stack.add({.name = std::string(FX_LAYER_ID),
                                .order = FX_LAYER_ORDER,
                                .passThrough = true,
                                .scroll = false,
                                .hidden = false,
                                .label = "",
                                .polite = false});
  layer.setLive(fxSource(fx));
  return layer;
}

}  // namespace caromi
