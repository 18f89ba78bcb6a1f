/*
 * Routes each pointer event to the target that captured its pointer at the press, or for free
 * moves to the one found by the hit test.
 */
#include "platform/input.h"

namespace platform {

void PointerRouter::handle(const PointerEvent& e) {
  auto held = captures_.find(e.id);
  switch (e.phase) {
    case PointerPhase::Down: {
      PointerTarget* target = hit_(e.x, e.y);
      if (!target) return;
      captures_[e.id] = target;
      target->pointer(e);
      return;
    }
    case PointerPhase::Move:
      if (held != captures_.end()) {
        held->second->pointer(e);
      } else if (PointerTarget* target = hit_(e.x, e.y)) {
        target->pointer(e);
      }
      return;
    case PointerPhase::Up:
    case PointerPhase::Cancel: {
      if (held == captures_.end()) return;
      PointerTarget* target = held->second;
      // The capture ends before the target is told, so a handler that calls forget() cannot
      // invalidate the iterator still in use here.
      captures_.erase(held);
      target->pointer(e);
      if (e.phase == PointerPhase::Up && hit_(e.x, e.y) == target) {
        target->click({e.x, e.y, e.button, e.shift});
      }
      return;
    }
  }
}

void PointerRouter::forget(const PointerTarget* target) {
  std::erase_if(captures_, [target](const auto& entry) { return entry.second == target; });
}

}  // namespace platform
