/*
 * Hands addresses and folders to the system through SDL, after checking them. An address must pass
 * openableAddress() first, while a folder is checked on disk and turned into a file address here.
 * Refusals and SDL failures both come back as a result with a text.
 */
#include "platform/opener.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace caromi {

bool openableAddress(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool known = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  // Something must follow the colon: "mailto:" has its colon at 6 and a size of 7, so it is
  // refused.
  if (!known || url.size() == colon + 1) return false;
  // Web addresses need the slashes, mail and phone ones have none.
  if ((scheme == "http" || scheme == "https") && url.substr(colon + 1, 2) != "//") return false;
  return std::none_of(url.begin(), url.end(),
                      [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

OpenResult openAddress(std::string_view url) {
  if (!openableAddress(url))
    return {false, "refused: only http, https, mailto and tel addresses open"};
  if (SDL_OpenURL(std::string(url).c_str()) != 0) {
    const char* why = SDL_GetError();
    return {false, std::string("could not open the address") + (why && *why ? ": " : "") + why};
  }
  return {true, {}};
}

OpenResult openFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return {false, "not a folder"};
  // A file address needs the full path, since the handler does not share this program's working
  // directory.
  const std::string path = std::filesystem::absolute(folder, ec).string();
  if (ec || std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < ' '; }))
    return {false, "not a folder that can be shown"};
  if (SDL_OpenURL(("file://" + path).c_str()) != 0) {
    const char* why = SDL_GetError();
    return {false, std::string("could not open the folder") + (why && *why ? ": " : "") + why};
  }
  return {true, {}};
}

}  // namespace caromi
