// The seasonal overlay of the running program: the shared layer's choice of
// particles drawn by an FxLayer on its own layer of the interface, letting
// the pointer through. Its place among the layers (ui::Stack, bottom to top):
//   board 0, hud 5, controls 6, toasts 8, screen 10      the game (app/ui.h)
//   overlay 12 (FX_LAYER_ORDER)                         over the game's screens
//   meta-panel 30, meta-toasts 40                       the shared layer (meta/meta.h)
//   splash 50, notice 60                                covers
//   the tooltip                                         over everything (ui/tooltip.cpp)
// So the particles fall over the menu and the match but never over an open
// panel, a shared toast or the splash. The window's size, its hidden spells and the
// reduced-motion preference reach the overlay through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Makes the shared layer's overlay (MetaEnv::overlay) on the loop's clock and
// keeps a pointer to the one it made, so that the window's resizes and hidden
// spells can reach it (ProgramSharedLayer passes them on).
struct OverlayLink final : OverlayMaker {
  ProgramOverlay* overlay = nullptr;
  // The overlay to make: on `loop`'s clock, its particles drawn from `seed`.
  OverlayMaker* on(platform::Loop& loop, std::uint32_t seed) {
    loop_ = &loop;
    seed_ = seed;
    return this;
  }
  std::unique_ptr<FxSink> make(ui::Stack& stack) override;
  void resize(double width, double height) {
    if (overlay) overlay->resize(width, height);
  }
  void visibility(bool hidden) {
    if (overlay) overlay->visibility(hidden);
  }

 private:
  platform::Loop* loop_ = nullptr;
  std::uint32_t seed_ = 0;
};

}  // namespace caromi
