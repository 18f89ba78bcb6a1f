// Tests of local-date code run in a chosen time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "meta/calendar.h"

namespace caromi::testing {

// Sets the process's time zone for the life of the object.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

// Local time `hours` after midnight of the date.
inline TimePoint localAt(const char* date, int hours = 12) {
  return *parseDateKey(date) + std::chrono::hours(hours);
}

}  // namespace caromi::testing
