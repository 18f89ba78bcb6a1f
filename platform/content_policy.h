// Which addresses the program may connect to: only its allowed sites, only
// over https. Checked before any connection is made.
#pragma once

#include <memory>
#include <mutex>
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
  // The sites are parsed at the first check (parsing loads libcurl, which
  // the program's start-up should not wait for); copies share them.
  struct Origins {
    std::once_flag parsed;
    std::vector<Origin> list;
  };
  const std::vector<Origin>& origins() const;
  std::vector<std::string> sites_;
  std::shared_ptr<Origins> origins_ = std::make_shared<Origins>();
};

}  // namespace caromi
