// Calendar time and its conversion to and from local broken-down time.
#include <ctime>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {

uint32_t currentTime() { return platform::calendarSeconds(std::time(nullptr)); }

std::tm localTime(uint32_t calendar) {
  // localtime_r need not look at TZ again (glibc reads it once); tzset makes a changed TZ count.
  tzset();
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
