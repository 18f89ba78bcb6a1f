// The game site's routes on an HTTP(S) server: the seasons file, profile
// sync, the daily hello, the update manifests and packages, and the game's
// page.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "site/rate_limit.h"
#include "site/store.h"

namespace caromi::site {

// The largest sync request within the contract's limits must fit.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = proto::MAX_REQUEST_BYTES;
inline constexpr double DEFAULT_KEY_RATE_PER_MINUTE = 60;
inline constexpr double DEFAULT_ADDRESS_RATE_PER_MINUTE = 600;

struct SiteSettings {
  std::string seasonsText;         // the seasons file served at /seasons.json
  std::filesystem::path releases;  // empty: no updates are offered
  std::size_t maxBodyBytes = DEFAULT_MAX_BODY_BYTES;
  double keyRatePerMinute = DEFAULT_KEY_RATE_PER_MINUTE;
  double addressRatePerMinute = DEFAULT_ADDRESS_RATE_PER_MINUTE;
  // Receives one line per request; never a key.
  std::function<void(const std::string&)> log;
};

// The strong entity tag of a body: a quoted hash of its bytes.
std::string entityTag(const std::string& body);

// Whether an If-None-Match header value matches `etag` (weak comparison, as
// the header asks).
bool noneMatchHits(const std::string& header, const std::string& etag);

// Whether `name` may name a file of the releases folder: one path part of
// letters, digits, ".", "_", "+" and "-", not starting with a dot.
bool isReleaseFileName(const std::string& name);

class Site {
 public:
  Site(SiteSettings settings, std::unique_ptr<Store> store);

  // Registers the routes, limits and request log on `server`.
  void mount(httplib::Server& server);

  Store& store() { return *store_; }

 private:
  void seasons(const httplib::Request& req, httplib::Response& res);
  void sync(const httplib::Request& req, httplib::Response& res);
  void hello(const httplib::Request& req, httplib::Response& res);
  void release(const httplib::Request& req, httplib::Response& res);
  void page(const httplib::Request& req, httplib::Response& res);

  SiteSettings settings_;
  std::unique_ptr<Store> store_;
  std::string seasonsTag_;
  RateLimit keyLimit_;
  RateLimit addressLimit_;
};

}  // namespace caromi::site
