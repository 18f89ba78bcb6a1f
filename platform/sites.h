// The addresses the program may talk to, fixed at build time.
#pragma once

#include <string>
#include <string_view>

namespace caromi {

struct SiteSettings {
  std::string gameSite;      // base address, no trailing slash
  std::string homeSite;      // the brand's home site, no trailing slash
  std::string shareAddress;  // the messaging service; takes the query parameter `text`
  std::string caBundle;      // file of trusted certificate authorities
};

// The build settings, with CAROMI_SITE and CAROMI_CA_BUNDLE from the
// environment taking the place of the game site and the CA bundle.
SiteSettings siteSettings();

// The build settings alone.
SiteSettings builtInSiteSettings();

// Percent-encodes everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ), as a URI
// component.
std::string encodeUriComponent(std::string_view text);

// The share address carrying `message` as its `text` parameter.
std::string shareLink(const SiteSettings& sites, std::string_view message);

}  // namespace caromi
