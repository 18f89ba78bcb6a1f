// The signature file of an update package: against the real key and package,
// a signature file verifies only when it carries one of the genuine
// signatures and the genuine trusted comment; everything else is refused with
// a reason.
#include <vector>

#include "fuzz_check.h"
#include "host/updater_manifest.h"
#include "host/updater_signature.h"
#include "minisign_sample.h"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The signature bytes and trusted comment a file carries.
std::string essence(std::string_view file) {
  const auto l = lines(file);
  if (l.size() < 4) return {};
  return caromi::decodeBase64(l[1]).value_or("") + "|" + std::string(l[2]) + "|" +
         caromi::decodeBase64(l[3]).value_or("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = fuzz::text(data, size);
  const std::string why = caromi::verifyMinisign(fuzz::PACKAGE, file, fuzz::PUBLIC_KEY_LINE);
  if (why.empty()) {
    const std::string got = essence(file);
    FUZZ_CHECK(got == essence(fuzz::SIGNATURE) || got == essence(fuzz::LEGACY_SIGNATURE));
  }
  // Another package never verifies with any signature.
  FUZZ_CHECK(!caromi::verifyMinisign("another package", file, fuzz::PUBLIC_KEY_LINE).empty());
  return 0;
}
