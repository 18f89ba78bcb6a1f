// The update verification key setting: with the genuine signature, a key
// setting verifies only when it holds the genuine key; any other text is
// refused with a reason.
#include <sodium.h>

#include <algorithm>

#include "fuzz_check.h"
#include "host/updater_manifest.h"
#include "host/updater_signature.h"
#include "minisign_sample.h"

namespace {

std::string base64(std::string_view raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                    raw.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The setting is the key line itself, or the base64 of a file one of whose
// lines is the key line, in any base64 spelling.
bool holdsGenuineKey(std::string_view setting) {
  const std::string genuine = *caromi::decodeBase64(fuzz::PUBLIC_KEY_LINE);
  if (caromi::decodeBase64(setting) == genuine) return true;
  const auto file = caromi::decodeBase64(setting);
  if (!file) return false;
  std::string_view rest = *file;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (caromi::decodeBase64(line) == genuine) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sodium_init() < 0) return 0;
  const std::string setting = fuzz::text(data, size);
  const std::string why = caromi::verifyMinisign(fuzz::PACKAGE, fuzz::SIGNATURE, setting);
  if (why.empty()) FUZZ_CHECK(holdsGenuineKey(setting));
  // The key file in the setting's own form verifies (checked once).
  static const bool genuineVerifies =
      caromi::verifyMinisign(fuzz::PACKAGE, fuzz::SIGNATURE, base64(fuzz::PUBLIC_KEY_FILE)).empty();
  FUZZ_CHECK(genuineVerifies);
  return 0;
}
