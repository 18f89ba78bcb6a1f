// The player key as typed: any text is refused or reads to a key in stored
// form, whose display form reads back to the same key.
#include "fuzz_check.h"
#include "meta/key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto key = caromi::parseKey(fuzz::text(data, size));
  if (!key) return 0;
  FUZZ_CHECK(caromi::isPlayerKey(*key));
  FUZZ_CHECK(caromi::parseKey(caromi::displayKey(*key)) == key);
  return 0;
}
