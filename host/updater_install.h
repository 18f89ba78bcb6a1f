// Installs a verified update package and starts the new version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace caromi {

// A folder install: <root>/<link> is a symbolic link to the version folder
// that holds <program>. An update unpacks beside it and moves the link.
struct InstallTarget {
  std::filesystem::path root;
  std::string link = "current";
  std::filesystem::path program = "bin/caromi";
  // Set when the program runs as an AppImage: that file is replaced instead.
  std::filesystem::path appImage;
};

// Works out the install around the program `exe` (normally /proc/self/exe),
// or from $APPIMAGE; nothing when it cannot update itself.
std::optional<InstallTarget> detectInstall(const std::filesystem::path& exe);

struct InstallResult {
  bool ok = false;
  std::string error;
  std::filesystem::path installed;  // the new version folder or file
};

// `package` must already be verified. `version` must be a semantic version
// (it names the new folder). With `start`, the new version is launched once
// it is in place.
InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget& target, bool start);

}  // namespace caromi
