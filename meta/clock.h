// The shared layer's one source of "now". Everything that needs today's local
// date asks a Clock, so that tests and tools can set the date and time.
#pragma once

#include <chrono>
#include <functional>

namespace caromi {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// The real clock of the machine.
inline Clock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// A clock that always answers `at`.
inline Clock fixedClock(TimePoint at) {
  return [at] { return at; };
}

}  // namespace caromi
