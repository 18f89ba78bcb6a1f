// The update manifest and the version order it is judged by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caromi {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// MAJOR.MINOR.PATCH[-pre][+build], with an optional leading "v".
std::optional<SemVer> parseSemVer(std::string_view text);
// Negative, zero or positive as `a` comes before, with or after `b`.
int compareSemVer(const SemVer& a, const SemVer& b);

// What a check found: the fields the interface reads, and the package.
struct UpdateHandle {
  bool available = true;
  std::string currentVersion;
  std::string version;
  std::string date;       // the manifest's pub_date
  std::string body;       // the manifest's notes
  std::string rawJson;    // the manifest as received
  std::string url;        // the package
  std::string signature;  // base64 of the package's minisign signature file
};

struct CheckOutcome {
  std::optional<UpdateHandle> update;  // nothing: no newer version
  std::string error;                   // empty on success
  bool ok() const { return error.empty(); }
};

// Reads a manifest for the platform entry `target` (e.g. "linux-x86_64"),
// offering an update only when its version is newer than `currentVersion`.
CheckOutcome readManifest(std::string_view json, std::string_view currentVersion,
                          std::string_view target);

// Standard base64 (line breaks allowed); nothing when it is not valid.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace caromi
