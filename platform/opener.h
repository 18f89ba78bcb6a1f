// Opens an address outside the program: the system's browser, mail or phone
// handler.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caromi {

struct OpenResult {
  bool ok = false;
  std::string error;
};

// True for http, https, mailto and tel addresses without control characters
// or spaces; nothing else is ever handed to the system.
bool openableAddress(std::string_view url);

OpenResult openAddress(std::string_view url);

// Shows a folder of the player's in the system's file manager; only a folder
// that exists.
OpenResult openFolder(const std::filesystem::path& folder);

}  // namespace caromi
