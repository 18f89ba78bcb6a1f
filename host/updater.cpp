#include "host/updater.h"

#include "host/updater_signature.h"

namespace caromi {

namespace {

bool isHttps(const std::string& url) {
  return url.size() > 8 &&
         (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

const char* updatePlatform() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

UpdaterSettings defaultUpdaterSettings(const SiteSettings& sites, const std::string& exe) {
  UpdaterSettings s;
  s.endpoint = sites.gameSite + "/updates/caromi/" + updatePlatform() + ".json";
  s.publicKey = CAROMI_BUILD_UPDATE_KEY;
  s.target = std::string(updatePlatform()) + "-x86_64";
  if (auto install = detectInstall(exe)) s.install = *install;
  return s;
}

Updater::Updater(HttpClient& http, TaskSink& sink, UpdaterSettings settings,
                 std::function<void()> quit)
    : http_(http), sink_(sink), settings_(std::move(settings)), quit_(std::move(quit)) {}

Updater::~Updater() {
  std::lock_guard lock(mutex_);
  for (auto& w : workers_)
    w.join();
}

void Updater::check(CheckDone done) {
  if (!isHttps(settings_.endpoint)) {
    sink_.post([done] { done({std::nullopt, "the update endpoint must use https"}); });
    return;
  }
  http_.get(settings_.endpoint, [this, life = std::weak_ptr(life_), done](HttpResponse r) {
    if (!life.lock()) return;
    if (r.outcome != HttpOutcome::reply)
      return done({std::nullopt, "could not fetch the update manifest: " + r.error});
    if (r.status == 204) return done({});
    if (!r.ok())
      return done({std::nullopt,
                   "the update manifest request failed with status " + std::to_string(r.status)});
    done(readManifest(r.body, settings_.currentVersion, settings_.target));
  });
}

void Updater::downloadAndInstall(const UpdateHandle& update, InstallDone done) {
  if (!isHttps(update.url)) {
    sink_.post([done] { done("the package address must use https"); });
    return;
  }
  HttpRequest request;
  request.url = update.url;
  request.timeout = std::chrono::minutes(10);
  request.maxBytes = MAX_PACKAGE_BYTES;
  http_.send(std::move(request), [this, life = std::weak_ptr(life_), update, done](HttpResponse r) {
    if (!life.lock()) return;
    if (r.outcome != HttpOutcome::reply) return done("could not download the update: " + r.error);
    if (!r.ok()) return done("the update download failed with status " + std::to_string(r.status));
    // Verifying and unpacking take a while; keep them off the interface thread.
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, update, done, package = std::move(r.body)] {
      std::string error;
      if (auto signature = decodeBase64(update.signature); !signature) {
        error = "the update's signature is not valid base64";
      } else {
        error = verifyMinisign(package, *signature, settings_.publicKey);
      }
      if (error.empty()) {
        InstallResult installed = installPackage(package, update.version, settings_.install, true);
        error = installed.error;
      }
      sink_.post([this, life = std::weak_ptr(life_), done, error] {
        if (!life.lock()) return;
        done(error);
        if (error.empty() && quit_) quit_();
      });
    });
  });
}

}  // namespace caromi
