// The full-window notice: a veil above everything (the panel, its toasts and
// the splash), a turning spinner, a bold text and the line "This takes a few
// seconds. Your progress is safe."
#pragma once

#include <string>

namespace ui {
class Stack;
}

namespace caromi {

inline constexpr int NOTICE_ORDER = 60;
inline constexpr const char* NOTICE_LAYER = "meta-notice";
inline constexpr const char* NOTICE_LINE = "This takes a few seconds. Your progress is safe.";

// Shows the notice with `text` (replacing one already up).
void showNotice(ui::Stack& stack, const std::string& text);
// Takes the notice away; nothing when none is up.
void hideNotice(ui::Stack& stack);

}  // namespace caromi
