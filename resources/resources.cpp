/*
 * Builds the resource table on first use and looks names up in it by linear scan.
 */
#include "resources/resources.h"

#include "resources/embedded.h"

namespace res {

const std::vector<Resource>& all() {
  static const std::vector<Resource> table = embedded();
  return table;
}

Bytes find(std::string_view name) {
  for (const Resource& r : all()) {
    if (r.name == name) return r.bytes;
  }
  return {};
}

}  // namespace res
