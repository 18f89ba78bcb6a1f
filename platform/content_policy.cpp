/*
 * Decides whether an address may be requested by comparing its host and port with those of the
 * allowed sites. Both sides go through the same libcurl parse, so the host's letter case or an
 * omitted default port does not affect the match. An allowed verdict carries the address as
 * libcurl writes it back from the parsed parts, not the caller's text.
 */
#include "platform/content_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace caromi {

namespace {

struct Parsed {
  std::string scheme, host, port, user, password, url;
};

// A part that is absent gives an empty string, as does a failed read.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<Parsed> parse(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  // Parse only absolute addresses with a scheme; never guess one.
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::nullopt;
  // The default-port flag fills in the scheme's port, so an https address without one yields "443"
  // and equals an address that writes :443.
  return Parsed{lower(part(u.get(), CURLUPART_SCHEME)),
                lower(part(u.get(), CURLUPART_HOST)),
                part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
                part(u.get(), CURLUPART_USER),
                part(u.get(), CURLUPART_PASSWORD),
                part(u.get(), CURLUPART_URL)};
}

}  // namespace

ContentPolicy::ContentPolicy(const std::vector<std::string>& sites) : sites_(sites) {}

const std::vector<ContentPolicy::Origin>& ContentPolicy::origins() const {
  // The flag lives in the block that copies share, so concurrent checks on any copy parse the list
  // once and the others wait for it.
  std::call_once(origins_->parsed, [this] {
    for (const std::string& site : sites_) {
      auto p = parse(site);
      if (p && p->scheme == "https" && !p->host.empty())
        origins_->list.push_back({p->host, p->port});
    }
  });
  return origins_->list;
}

ContentPolicy ContentPolicy::forSites(const SiteSettings& sites) {
  return ContentPolicy({sites.gameSite, sites.homeSite});
}

PolicyVerdict ContentPolicy::check(std::string_view url) const {
  auto p = parse(url);
  if (!p || p->host.empty()) return {false, {}, "refused: not a valid address"};
  if (p->scheme != "https") return {false, {}, "refused: only https is allowed"};
  if (!p->user.empty() || !p->password.empty())
    return {false, {}, "refused: addresses with credentials are not allowed"};
  // The path plays no part: any path on an allowed host and port passes.
  for (const Origin& o : origins())
    if (o.host == p->host && o.port == p->port) return {true, p->url, {}};
  return {false, {}, "refused: " + p->host + " is not an allowed site"};
}

}  // namespace caromi
