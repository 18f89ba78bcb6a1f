// Which addresses the program may connect to: only its allowed sites, only
// over https. Checked before any connection is made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sites.h"

namespace caromi {

struct PolicyVerdict {
  bool allowed = false;
  std::string url;     // the address as it will be requested, when allowed
  std::string reason;  // why it was refused, when not
};

class ContentPolicy {
 public:
  // `sites` are https base addresses; any that is not is ignored.
  explicit ContentPolicy(const std::vector<std::string>& sites);
  // The game site and the brand's home site.
  static ContentPolicy forSites(const SiteSettings& sites);

  PolicyVerdict check(std::string_view url) const;

 private:
  struct Origin {
    std::string host;
    std::string port;
  };
  std::vector<Origin> origins_;
};

}  // namespace caromi
