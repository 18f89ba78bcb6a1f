/*
 * Passes the shared layer's particle choice and the window's size and visibility on to one
 * FxLayer, sized before it joins the stack.
 */
#include "program/overlay.h"

#include "meta/fx_view.h"

namespace caromi {

ProgramOverlay::ProgramOverlay(ui::Stack& stack, platform::Loop& loop, std::uint32_t seed)
    : fx_(FxEnv{
          .now = [&loop] { return loop.now(); }, .reduce = stack.reducedMotion(), .seed = seed}) {
  fx_.size(stack.width(), stack.height());
  addFxLayer(stack, fx_);
}

void ProgramOverlay::set(const std::string& kind, const Palette& palette, bool gold) {
  fx_.set(kind, palette, gold);
}

void ProgramOverlay::resize(double width, double height) {
  // A repeat of the current size stops here; a change in either dimension passes both on.
  if (width != fx_.width() || height != fx_.height()) fx_.size(width, height);
}

void ProgramOverlay::visibility(bool hidden) {
  fx_.visibility(hidden);
}

std::unique_ptr<FxSink> OverlayLink::make(ui::Stack& stack) {
  if (!loop_) return nullptr;
  auto made = std::make_unique<ProgramOverlay>(stack, *loop_, seed_);
  // A borrowed pointer: the caller owns the overlay.
  overlay = made.get();
  return made;
}

}  // namespace caromi
