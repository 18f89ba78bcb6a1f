// The system clipboard, through SDL; its video system must be running.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caromi {

// Empty when the text is on the clipboard, else why not.
std::string copyToClipboard(std::string_view text);

// Nothing when the clipboard is unavailable or holds no text.
std::optional<std::string> clipboardText();

}  // namespace caromi
