// Local time conversions under a fixed TZ.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "platform/platform.h"

namespace zub {
namespace {

// Takes a calendar year and a month from 1, and stores them as tm's years since 1900 and month
// from 0. Value-initialising leaves tm_isdst at 0.
std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  return broken;
}

TEST(LocalTime, RoundTripFollowsTzAndDaylightSaving) {
  // Central European time runs one hour ahead of UTC, with summer time from the last Sunday of
  // March to the last Sunday of October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const struct {
    std::tm local;
    uint32_t calendar;
    int dst;
  } cases[] = {
      {brokenDown(2024, 1, 15, 12, 0, 0), 1705316400u, 0},  // 11:00 UTC
      {brokenDown(2024, 7, 1, 12, 0, 0), 1719828000u, 1},   // 10:00 UTC
      {brokenDown(1980, 1, 1, 0, 0, 0), 315529200u, 0},
  };
  for (const auto& c : cases) {
    std::tm input = c.local;
    // The flag is set opposite to the truth on purpose.
    input.tm_isdst = 1 - c.dst;  // ignored: the library decides
    EXPECT_EQ(makeLocalTime(input), c.calendar);
    const std::tm back = localTime(c.calendar);
    EXPECT_EQ(back.tm_year, c.local.tm_year);
    EXPECT_EQ(back.tm_mon, c.local.tm_mon);
    EXPECT_EQ(back.tm_mday, c.local.tm_mday);
    EXPECT_EQ(back.tm_hour, c.local.tm_hour);
    EXPECT_EQ(back.tm_min, c.local.tm_min);
    EXPECT_EQ(back.tm_isdst, c.dst);
  }

  setenv("TZ", "UTC0", 1);  // localTime sees a changed TZ without the caller's tzset
  EXPECT_EQ(localTime(1719828000u).tm_hour, 10);
  // A moment before 1970 cannot be held in an unsigned 32-bit count, and comes back as 0.
  EXPECT_EQ(makeLocalTime(brokenDown(1969, 6, 1, 0, 0, 0)), 0u);
  const uint32_t now = currentTime();
  // This only checks that the current time is plausibly recent.
  EXPECT_GT(now, 1700000000u);
}

}  // namespace
}  // namespace zub
