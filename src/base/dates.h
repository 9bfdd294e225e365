// Dates: calendar time, packed DOS date and time words, and the two-digit-year date texts of the
// board's date styles.
//
// Calendar time is unsigned 32-bit seconds since 1970 (local time conversions follow TZ); 0 means
// no date everywhere. Styles: 0 USA "%m-%d-%y", 1 EURO "%d-%m-%y", 2 JAPAN "%y-%m-%d",
// 3 "%y%m%d"; any other value (UseGlobalDateStyle) means the global style set by DateFormat.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

struct DosDateTime {
  uint16_t date = 0;  // day | month << 5 | (year - 1980) << 9
  uint16_t time = 0;  // seconds / 2 | minutes << 5 | hours << 11
};

constexpr int UseGlobalDateStyle = 255;

// The global date style (0, 1 or 2), set from the DateFormat statement; 0 until then. A value
// outside 0..3 leaves it unchanged.
void setGlobalDateStyle(int style);
int globalDateStyle();

// Calendar time of a packed date and time (local time); 0 when both words are 0.
uint32_t calendarFromDos(uint16_t date, uint16_t time);

// The packed form of `calendar`; both words 0 when it is 0.
DosDateTime dosFromCalendar(uint32_t calendar);

// `calendar` as date text in `style`, "(nodate)" for 0.
std::string formatDate(uint32_t calendar, int style);

// formatDate of the calendar time of `packed`.
std::string formatDosDate(DosDateTime packed, int style);

// 00:00:00 local time of the date `text` written in `style`, or 0 when it is not a valid date.
uint32_t parseDate(std::string_view text, int style);

}  // namespace zub
