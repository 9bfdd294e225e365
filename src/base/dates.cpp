// Conversions between calendar time, packed DOS date and time words and the date texts of the
// board's date styles.
#include "base/dates.h"

#include "platform/platform.h"

namespace zub {

namespace {

enum DateStyle : int { StyleUsa = 0, StyleEuro = 1, StyleJapan = 2, StyleCompact = 3 };

int globalStyle = StyleUsa;

// `style` when it is one of the four styles, else the global style.
int resolveStyle(int style) {
  return style >= StyleUsa && style <= StyleCompact ? style : globalStyle;
}

// Appends `value` (0..99) as two digits.
void appendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a field of one or two digits at `pos`, after any blanks; false when no digit is there.
bool readField(std::string_view text, size_t& pos, int& value) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || !isDigit(text[pos])) return false;
  value = text[pos++] - '0';
  if (pos < text.size() && isDigit(text[pos])) value = value * 10 + (text[pos++] - '0');
  return true;
}

// Reads one of the date separators ".", "-" and "/" at `pos`.
bool readSeparator(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return false;
  char c = text[pos++];
  return c == '.' || c == '-' || c == '/';
}

// Reads the three numbers of a date text in reading order; false when `text` does not have the
// shape of `style` (already resolved).
bool readDateFields(std::string_view text, int style, int fields[3]) {
  size_t pos = 0;
  if (style == StyleCompact) {
    return text.size() == 6 && readField(text, pos, fields[0]) &&
           readField(text, pos, fields[1]) && readField(text, pos, fields[2]);
  }
  return text.size() == 8 && readField(text, pos, fields[0]) && readSeparator(text, pos) &&
         readField(text, pos, fields[1]) && readSeparator(text, pos) &&
         readField(text, pos, fields[2]);
}

// The number of days of `month` (1..12) in a year whose last two digits are `shortYear`.
int daysInMonth(int month, int shortYear) {
  switch (month) {
    case 2:
      return shortYear % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

}  // namespace

void setGlobalDateStyle(int style) {
  if (style >= StyleUsa && style <= StyleCompact) globalStyle = style;
}

int globalDateStyle() { return globalStyle; }

uint32_t calendarFromDos(uint16_t date, uint16_t time) {
  if (date == 0 && time == 0) return 0;
  std::tm broken{};
  broken.tm_sec = (time & 31) * 2;
  broken.tm_min = (time >> 5) & 63;
  broken.tm_hour = (time >> 11) & 31;
  broken.tm_mday = date & 31;
  broken.tm_mon = ((date >> 5) & 15) - 1;
  broken.tm_year = (date >> 9) + 80;
  broken.tm_isdst = -1;
  return makeLocalTime(broken);
}

DosDateTime dosFromCalendar(uint32_t calendar) {
  if (calendar == 0) return {};
  std::tm broken = localTime(calendar);
  DosDateTime packed;
  packed.date = static_cast<uint16_t>(broken.tm_mday | (broken.tm_mon + 1) << 5 |
                                      ((broken.tm_year - 80) & 127) << 9);
  packed.time = static_cast<uint16_t>(broken.tm_sec / 2 | broken.tm_min << 5 |
                                      broken.tm_hour << 11);
  return packed;
}

std::string formatDate(uint32_t calendar, int style) {
  if (calendar == 0) return "(nodate)";
  std::tm broken = localTime(calendar);
  int year = broken.tm_year % 100;
  int month = broken.tm_mon + 1;
  int day = broken.tm_mday;
  std::string text;
  switch (resolveStyle(style)) {
    case StyleUsa:
      appendTwoDigits(text, month);
      text += '-';
      appendTwoDigits(text, day);
      text += '-';
      appendTwoDigits(text, year);
      break;
    case StyleEuro:
      appendTwoDigits(text, day);
      text += '-';
      appendTwoDigits(text, month);
      text += '-';
      appendTwoDigits(text, year);
      break;
    case StyleJapan:
      appendTwoDigits(text, year);
      text += '-';
      appendTwoDigits(text, month);
      text += '-';
      appendTwoDigits(text, day);
      break;
    default:
      appendTwoDigits(text, year);
      appendTwoDigits(text, month);
      appendTwoDigits(text, day);
      break;
  }
  return text;
}

std::string formatDosDate(DosDateTime packed, int style) {
  return formatDate(calendarFromDos(packed.date, packed.time), style);
}

uint32_t parseDate(std::string_view text, int style) {
  style = resolveStyle(style);
  int fields[3];
  if (!readDateFields(text, style, fields)) return 0;

  int month, day, shortYear;
  if (style == StyleUsa) {
    month = fields[0];
    day = fields[1];
    shortYear = fields[2];
  } else if (style == StyleEuro) {
    day = fields[0];
    month = fields[1];
    shortYear = fields[2];
  } else {
    shortYear = fields[0];
    month = fields[1];
    day = fields[2];
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, shortYear)) return 0;

  int year = shortYear >= 80 ? 1900 + shortYear : 2000 + shortYear;
  uint16_t date = static_cast<uint16_t>(day | month << 5 | (year - 1980) << 9);
  return calendarFromDos(date, 0);
}

}  // namespace zub
