/*
 * Copies text to and from SDL's clipboard, checking first that the video system is running, so
 * that a call made without it gives a message or nothing.
 */
#include "platform/clipboard.h"

#include <SDL.h>

namespace caromi {

std::string copyToClipboard(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return "no clipboard: the video system is not running";
  if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
    const char* why = SDL_GetError();
    return std::string("could not copy") + (why && *why ? ": " : "") + why;
  }
  return {};
}

std::optional<std::string> clipboardText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (!text) return std::nullopt;
  // Copied before SDL_free, since the buffer SDL returns is the caller's to release.
  std::string out(text);
  SDL_free(text);
  return out;
}

}  // namespace caromi
