// The seasonal overlay of the running program: the shared layer's choice of
// particles drawn by an FxLayer on its own layer of the interface (order 12,
// over the board, the HUD and the game's screens, under the shared panel),
// letting the pointer through. The window's size, its hidden spells and the
// reduced-motion preference reach the overlay through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/meta_host.h"
#include "meta/fx_layer.h"
#include "meta/meta.h"
#include "platform/loop.h"
#include "ui/stack.h"

namespace caromi {

class ProgramOverlay : public FxSink {
 public:
  // Adds the overlay's layer to `stack`, sized as the stack is now; the
  // overlay must outlive the stack's layers. With the stack's reduced motion
  // the overlay never shows anything.
  ProgramOverlay(ui::Stack& stack, platform::Loop& loop, std::uint32_t seed);

  void set(const std::string& kind, const Palette& palette, bool gold) override;
  // The window's new size in logical pixels.
  void resize(double width, double height);
  void visibility(bool hidden);

  FxLayer& layer() { return fx_; }

 private:
  FxLayer fx_;
};

// Hands MetaEnv::makeOverlay an overlay on the loop's clock and keeps a
// pointer to the one it made, so the window's events can reach it.
struct OverlayLink {
  ProgramOverlay* overlay = nullptr;
  std::function<std::unique_ptr<FxSink>(ui::Stack&)> maker(platform::Loop& loop,
                                                           std::uint32_t seed);
  void resize(double width, double height) {
    if (overlay) overlay->resize(width, height);
  }
  void visibility(bool hidden) {
    if (overlay) overlay->visibility(hidden);
  }
  // Passes the window's resizes and hidden spells from the game to the overlay.
  void join(MetaHooks& hooks);
};

}  // namespace caromi
