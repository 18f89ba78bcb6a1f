// The seasons file, cached or downloaded: any text is refused or reads to a
// file that writes and reads back to itself; on that file, at every instant
// around the edges of its windows (in a time zone with daylight saving), the
// current season contains today and has at least one day left, and the next
// event begins within its horizon.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fuzz_check.h"
#include "meta/calendar.h"

using caromi::DateKey;
using caromi::SeasonsFile;
using caromi::TimePoint;

namespace {

constexpr int MAX_EDGES = 24;                             // window edges tried per file
constexpr int NEXT_EVENT_HORIZON = 120;                   // days ahead an event is announced
constexpr std::array<int, 3> YEARS = {2026, 2027, 2028};  // 2028 has a 29 February

// Days either side of an edge, and times of day, as offsets from midnight.
constexpr std::array<std::chrono::seconds, 3> OFFSETS = {
    std::chrono::seconds(-1), std::chrono::seconds(1), std::chrono::seconds(86400 - 1)};

std::vector<DateKey> edges(const SeasonsFile& file) {
  std::vector<DateKey> out;
  auto add = [&](const DateKey& d) {
    if (static_cast<int>(out.size()) < MAX_EDGES) out.push_back(d);
  };
  for (const auto& s : file.seasons) {
    if (s.dates) {
      for (const auto& w : *s.dates) {
        add(w.start);
        add(w.end);
      }
      continue;
    }
    for (int y : YEARS) {
      if (s.from) add(std::to_string(y) + "-" + *s.from);
      if (s.to) add(std::to_string(y) + "-" + *s.to);
    }
  }
  return out;
}

void checkInstant(const SeasonsFile& file, TimePoint now, bool withNextEvent) {
  const DateKey today = caromi::dateKeyOf(now);
  if (const auto cur = caromi::currentSeason(file, now)) {
    FUZZ_CHECK(cur->daysLeft >= 1);
    FUZZ_CHECK(cur->days >= 1);
    FUZZ_CHECK(cur->daysLeft <= cur->days);
    FUZZ_CHECK(cur->start <= today && today <= cur->end);
  }
  if (!withNextEvent) return;
  if (const auto next = caromi::nextEvent(file, now)) {
    FUZZ_CHECK(next->inDays >= 1 && next->inDays <= NEXT_EVENT_HORIZON);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = caromi::readSeasonsFile(fuzz::text(data, size));
  if (!file) return 0;
  const std::string once = caromi::seasonsFileText(*file);
  const auto again = caromi::readSeasonsFile(once);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(caromi::seasonsFileText(*again) == once);

  // The next event looks 120 days ahead: asked at the first edge only.
  bool first = true;
  for (const DateKey& edge : edges(*file)) {
    const auto midnight = caromi::parseDateKey(edge);
    if (!midnight) continue;
    for (auto offset : OFFSETS) {
      checkInstant(*file, *midnight + offset, first);
      first = false;
    }
  }
  return 0;
}
