// The game site's sync reply: any body is refused, leaving the profile as it
// was, or merges into a profile that still saves and loads back to itself,
// marked as synced at the request's sequence number.
#include "fuzz_check.h"
#include "meta/sync.h"

namespace {

constexpr long long DELTA = 40;  // gems the request carried
constexpr long long SEQ = 7;

caromi::ProfileRecord sample() {
  caromi::ProfileRecord r;
  r.gems = 240;
  r.pend = DELTA;
  r.inv = {"winter-table", "candy-cue"};
  r.setEquipped("table", "winter-table");
  r.daily.last = "2026-12-15";
  r.daily.step = 3;
  r.seasons["winter-2026"].pts = 730;
  r.seasons["winter-2026"].free = {0, 1};
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = caromi::readSyncReply(fuzz::text(data, size));
  if (!reply) return 0;
  caromi::ProfileRecord record = sample();
  caromi::mergeSync(record, *reply, DELTA, SEQ, [](const std::string& id) {
    return id.find("table") != std::string::npos || id.find("cue") != std::string::npos;
  });
  FUZZ_CHECK(record.synced);
  FUZZ_CHECK(record.seq == SEQ);
  const std::string once = caromi::profileText(record);
  FUZZ_CHECK(caromi::profileText(caromi::readProfile(once)) == once);
  return 0;
}
