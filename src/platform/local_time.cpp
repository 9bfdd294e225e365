// Calendar time and its conversion to and from local broken-down time.
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {

uint32_t currentTime() { return platform::calendarSeconds(std::time(nullptr)); }

namespace {

// Calls tzset when TZ differs from what it was at the last call. localtime_r need not look at TZ
// again (glibc reads it once), so a changed TZ needs a tzset; but with TZ unset, glibc's tzset
// asks for the status of /etc/localtime on every call, one system call per date converted.
void followTimeZone() {
  static bool initialised = false;
  static bool wasSet = false;
  static std::string lastValue;
  const char* value = std::getenv("TZ");
  if (initialised && wasSet == (value != nullptr) && (value == nullptr || lastValue == value)) {
    return;
  }
  tzset();
  initialised = true;
  wasSet = value != nullptr;
  lastValue = value != nullptr ? value : "";
}

}  // namespace

std::tm localTime(uint32_t calendar) {
  followTimeZone();
  const time_t seconds = calendar;
  std::tm broken{};
  if (localtime_r(&seconds, &broken) == nullptr) return std::tm{};
  return broken;
}

uint32_t makeLocalTime(std::tm broken) {
  broken.tm_isdst = -1;  // let the library decide whether daylight saving applies
  const time_t seconds = std::mktime(&broken);
  return seconds == static_cast<time_t>(-1) ? 0 : platform::calendarSeconds(seconds);
}

}  // namespace zub
