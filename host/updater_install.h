// Installs a verified update package and starts the new version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace caromi {

// A folder install: <root>/<link> is a symbolic link to the version folder
// that holds <program>. An update unpacks beside it and moves the link;
// <root>/<previous> then points at the version it replaced, which is kept
// until the new version has started once (confirmStarted).
struct InstallTarget {
  std::filesystem::path root;
  std::string link = "current";
  std::string previous = "previous";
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

// How long a freshly installed version is watched after it is launched: a
// version that exits with a failure (or cannot be run) within this time is
// taken back, and the previous one stays current.
inline constexpr int START_WATCH_MS = 3000;

// `package` must already be verified. `version` must be a semantic version
// (it names the new folder). With `start`, the new version is launched once
// it is in place, and taken back if it cannot start. Never throws.
InstallResult installPackage(std::string_view package, std::string_view version,
                             const InstallTarget& target, bool start) noexcept;

// Why an update cannot be installed over `target` (no install that can be
// replaced, a read-only install folder); empty when it can.
std::string installBlocker(const InstallTarget& target);

// Called by a version once it has started: the version it replaced (the
// `previous` link's folder) is removed. Nothing to do answers true.
bool confirmStarted(const InstallTarget& target) noexcept;

}  // namespace caromi
