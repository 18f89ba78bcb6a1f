/*
 * Builds the site settings from build-time macros, lets two environment variables replace the game
 * site and the CA bundle, and composes share links with percent-encoded text.
 */
#include "platform/sites.h"

#include <cstdlib>

namespace caromi {

namespace {

std::string withoutTrailingSlash(std::string address) {
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  return address;
}

}  // namespace

SiteSettings builtInSiteSettings() {
  return {withoutTrailingSlash(CAROMI_BUILD_GAME_SITE),
          withoutTrailingSlash(CAROMI_BUILD_HOME_SITE), CAROMI_BUILD_SHARE_ADDRESS,
          CAROMI_BUILD_CA_BUNDLE};
}

SiteSettings siteSettings() {
  SiteSettings sites = builtInSiteSettings();
  // A variable that is set but empty counts as unset.
  if (const char* site = std::getenv("CAROMI_SITE"); site && *site)
    sites.gameSite = withoutTrailingSlash(site);
  if (const char* bundle = std::getenv("CAROMI_CA_BUNDLE"); bundle && *bundle)
    sites.caBundle = bundle;
  return sites;
}

std::string encodeUriComponent(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: each byte becomes three characters.
  out.reserve(text.size() * 3);
  // Unsigned, so that bytes from 0x80 up give valid indexes into HEX: 0xC3 becomes %C3.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string shareLink(const SiteSettings& sites, std::string_view message) {
  // An address that already has a query gets the text as a further parameter.
  const char joiner = sites.shareAddress.find('?') == std::string::npos ? '?' : '&';
  return sites.shareAddress + joiner + "text=" + encodeUriComponent(message);
}

}  // namespace caromi
