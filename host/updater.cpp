/*
 * Carries an update from manifest check to installed package. A check fetches the manifest over
 * https and reports either an offered version or an error; checkVersion also keeps the offer in
 * offered_, so it has to answer before installOffered can succeed. The download then goes to a
 * worker thread, which verifies the package before installing it and posts the result back through
 * the sink. Callbacks hold a weak reference to life_ and give up once the updater is gone.
 */
#include "host/updater.h"

#include "host/updater_signature.h"

namespace caromi {

namespace {

bool isHttps(const std::string& url) {
  return url.size() > 8 &&
         (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

std::string packageComment(std::string_view game, std::string_view version,
                           std::string_view platform) {
  std::string comment = "game=";
  comment.append(game).append(" version=").append(version).append(" platform=").append(platform);
  return comment;
}

std::string verifyPackage(std::string_view package, const UpdateHandle& update,
                          std::string_view game, std::string_view publicKey,
                          std::string_view target) {
  // The signature is checked over the package bytes first; only then is the trusted comment
  // compared. A validly signed 0.3.0 package offered as 0.3.1 passes the first step and is stopped
  // by the second.
  auto signature = decodeBase64(update.signature);
  if (!signature) return "the update's signature is not valid base64";
  MinisignCheck checked = checkMinisign(package, *signature, publicKey);
  if (!checked.error.empty()) return checked.error;
  const std::string expected = packageComment(game, update.version, target);
  if (checked.trustedComment != expected)
    return "the package was signed as \"" + checked.trustedComment + "\", not as \"" + expected +
           "\"";
  return {};
}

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
  s.currentVersion = CAROMI_BUILD_VERSION;
  s.target = std::string(updatePlatform()) + "-x86_64";
  // With no install detected, root and appImage stay empty, which on Linux installBlocker later
  // reports as an installation that cannot update itself.
  if (auto install = detectInstall(exe)) s.install = *install;
  return s;
}

Updater::Updater(HttpClient& http, TaskSink& sink, UpdaterSettings settings,
                 std::function<void()> quit)
    : http_(http), sink_(sink), settings_(std::move(settings)), quit_(std::move(quit)) {}

// Waits for a running installation to finish, since destroying a joinable std::thread would
// terminate the program. Workers use sink_, so the sink must outlive the updater.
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
    // Status 204 means nothing is offered: the outcome carries neither update nor error.
    if (r.status == 204) return done({});
    if (!r.ok())
      return done({std::nullopt,
                   "the update manifest request failed with status " + std::to_string(r.status)});
    CheckOutcome outcome = readManifest(r.body, settings_.currentVersion, settings_.target);
    if (outcome.update) {
      if (std::string blocker = installBlocker(); !blocker.empty())
        return done({std::nullopt, "version " + outcome.update->version +
                                       " is offered but cannot be installed: " + blocker});
    }
    done(std::move(outcome));
  });
}

void Updater::checkVersion(VersionDone done) {
  check([this, done](CheckOutcome c) {
    // Stored before the error test, so an answer without an update also clears an earlier offer.
    offered_ = c.update;
    if (!c.ok()) return done(std::nullopt, c.error);
    done(c.update ? std::optional(c.update->version) : std::nullopt, {});
  });
}

void Updater::installOffered(InstallDone done) {
  if (!offered_) {
    sink_.post([done] { done("no update was offered"); });
    return;
  }
  downloadAndInstall(*offered_, std::move(done));
}

std::string Updater::installBlocker() const {
  if (settings_.publicKey.empty()) return "this build has no update verification key";
  if (!validMinisignKey(settings_.publicKey)) return "the update verification key is not valid";
  return caromi::installBlocker(settings_.install);
}

// Runs on the worker thread, where an escaping exception would end the program, so failures become
// error text.
std::string Updater::verifyAndInstall(const std::string& package,
                                      const UpdateHandle& update) noexcept try {
  if (std::string error =
          verifyPackage(package, update, settings_.game, settings_.publicKey, settings_.target);
      !error.empty())
    return error;
  return installPackage(package, update.version, settings_.install, true).error;
} catch (const std::exception& e) {
  return std::string("could not install the update: ") + e.what();
} catch (...) {
  return "could not install the update";
}

void Updater::downloadAndInstall(const UpdateHandle& update, InstallDone done) {
  if (!isHttps(update.url)) {
    sink_.post([done] { done("the package address must use https"); });
    return;
  }
  HttpRequest request;
  request.url = update.url;
  request.timeout = std::chrono::minutes(10);
  // 512u << 20 is 536,870,912 bytes.
  request.maxBytes = MAX_PACKAGE_BYTES;
  http_.send(std::move(request), [this, life = std::weak_ptr(life_), update, done](HttpResponse r) {
    if (!life.lock()) return;
    if (r.outcome != HttpOutcome::reply) return done("could not download the update: " + r.error);
    if (!r.ok()) return done("the update download failed with status " + std::to_string(r.status));
    // Verifying and unpacking take a while; keep them off the interface thread.
    std::lock_guard lock(mutex_);
    try {
      // The package is moved in to avoid copying a large body; update and done are copies because
      // the worker outlives this callback.
      workers_.emplace_back([this, update, done, package = std::move(r.body)]() noexcept {
        const std::string error = verifyAndInstall(package, update);
        try {
          // Taking life_ here is sound because the destructor joins this thread before members are
          // destroyed; the posted task may run later, so it checks again.
          sink_.post([this, life = std::weak_ptr(life_), done, error] {
            if (!life.lock()) return;
            // The caller hears of success before quit_ closes the program; after an error the
            // program keeps running.
            done(error);
            if (error.empty() && quit_) quit_();
          });
        } catch (...) {
          // Out of memory handing the answer back: the program goes on as it is.
        }
      });
    } catch (const std::exception& e) {
      done(std::string("could not start the installation: ") + e.what());
    }
  });
}

}  // namespace caromi
