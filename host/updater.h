// The host's updater: checks the manifest on the game site, downloads the
// package, verifies its minisign signature, installs it and closes the
// program for the new version.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caromi_version.h"
#include "host/updater_install.h"
#include "host/updater_manifest.h"
#include "platform/http.h"
#include "platform/sites.h"

namespace caromi {

// Every package's minisign signature carries this trusted comment, exactly:
//
//   game=<game> version=<version> platform=<platform entry>
//
// for example "game=caromi version=0.3.1 platform=linux-x86_64". The game is
// the product name, the version the manifest's `version` and the platform the
// manifest entry the package was offered under. The trusted comment is covered
// by the signature, so a package is installed only as what it was signed as:
// a signed older package relabelled as newer (a rollback), or a package of
// another platform or game, is refused.
std::string packageComment(std::string_view game, std::string_view version,
                           std::string_view platform);

// Empty when `package` carries a signature (the handle's) by `publicKey` whose
// trusted comment names `game`, the handle's version and the platform entry
// `target`; else why it may not be installed.
std::string verifyPackage(std::string_view package, const UpdateHandle& update,
                          std::string_view game, std::string_view publicKey,
                          std::string_view target);

struct UpdaterSettings {
  std::string game = "caromi";
  std::string endpoint;   // https address of the manifest
  std::string publicKey;  // base64 of the minisign public-key file
  std::string currentVersion = VERSION;
  std::string target;  // platform entry of the manifest, e.g. "linux-x86_64"
  InstallTarget install;
};

// "windows" or "linux", as this build runs on.
const char* updatePlatform();

// The endpoint /updates/caromi/<platform>.json on the game site, the
// verification key of the build, and the install found around `exe`.
UpdaterSettings defaultUpdaterSettings(const SiteSettings& sites, const std::string& exe);

class Updater {
 public:
  using CheckDone = std::function<void(CheckOutcome)>;
  // Empty on success (the program is about to close), else the error.
  using InstallDone = std::function<void(std::string error)>;

  // `quit` runs on the sink after a successful install: the host closes.
  Updater(HttpClient& http, TaskSink& sink, UpdaterSettings settings, std::function<void()> quit);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Finds whether a newer version is offered. An update that this program
  // could not install (no verification key, no install it can replace, a
  // read-only install folder) is answered as an error, never as an update.
  void check(CheckDone done);
  void downloadAndInstall(const UpdateHandle& update, InstallDone done);

  // Why an update could not be installed here; empty when it could.
  std::string installBlocker() const;

  // The check as the interface asks for it: the offered version (none when
  // there is no newer one) or an error text. The offered update is kept for
  // installOffered.
  using VersionDone = std::function<void(std::optional<std::string> version, std::string error)>;
  void checkVersion(VersionDone done);
  // Downloads and installs the update the last checkVersion offered.
  void installOffered(InstallDone done);

  static constexpr std::size_t MAX_PACKAGE_BYTES = 512u << 20;

 private:
  HttpClient& http_;
  TaskSink& sink_;
  UpdaterSettings settings_;
  std::function<void()> quit_;
  // Verifies the downloaded package and installs it; answers the error.
  std::string verifyAndInstall(const std::string& package, const UpdateHandle& update) noexcept;

  // Answers that arrive after the updater is gone are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::optional<UpdateHandle> offered_;
};

}  // namespace caromi
