// The update manifest: any text is refused with a reason or judged; an update
// is offered only for a newer version with a package and a readable
// signature. Versions in any text keep a consistent order.
#include <array>

#include "fuzz_check.h"
#include "host/updater_manifest.h"

namespace {

constexpr std::string_view RUNNING = "0.3.0";
constexpr std::string_view TARGET = "linux-x86_64";
constexpr std::array<std::string_view, 5> KNOWN = {"0.3.0", "0.3.1-beta.2", "0.3.1", "1.0.0-rc.1",
                                                   "10.0.0+build.7"};

int sign(int c) {
  return (c > 0) - (c < 0);
}

void checkManifest(std::string_view text) {
  const caromi::CheckOutcome out = caromi::readManifest(text, RUNNING, TARGET);
  if (!out.ok()) {
    FUZZ_CHECK(!out.update.has_value());
    return;
  }
  if (!out.update) return;
  const caromi::UpdateHandle& u = *out.update;
  const auto offered = caromi::parseSemVer(u.version);
  FUZZ_CHECK(offered.has_value());
  FUZZ_CHECK(caromi::compareSemVer(*offered, *caromi::parseSemVer(RUNNING)) > 0);
  FUZZ_CHECK(!u.url.empty());
  FUZZ_CHECK(caromi::decodeBase64(u.signature).has_value());
  FUZZ_CHECK(u.rawJson == text);
}

void checkVersionOrder(std::string_view text) {
  const auto v = caromi::parseSemVer(text);
  if (!v) return;
  FUZZ_CHECK(caromi::compareSemVer(*v, *v) == 0);
  for (std::string_view known : KNOWN) {
    const auto k = caromi::parseSemVer(known);
    FUZZ_CHECK(sign(caromi::compareSemVer(*v, *k)) == -sign(caromi::compareSemVer(*k, *v)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text(data, size);
  checkManifest(text);
  checkVersionOrder(text);
  if (auto raw = caromi::decodeBase64(text)) FUZZ_CHECK(!raw->empty());
  return 0;
}
