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

#include "host/updater_install.h"
#include "host/updater_manifest.h"
#include "platform/http.h"
#include "platform/sites.h"

namespace caromi {

struct UpdaterSettings {
  std::string endpoint;   // https address of the manifest
  std::string publicKey;  // base64 of the minisign public-key file
  std::string currentVersion = "0.3.0";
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

  void check(CheckDone done);
  void downloadAndInstall(const UpdateHandle& update, InstallDone done);

  static constexpr std::size_t MAX_PACKAGE_BYTES = 512u << 20;

 private:
  HttpClient& http_;
  TaskSink& sink_;
  UpdaterSettings settings_;
  std::function<void()> quit_;
  // Answers that arrive after the updater is gone are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace caromi
