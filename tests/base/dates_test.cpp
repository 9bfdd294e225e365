// Tests of the date conversions and date texts, under a zone without daylight saving (UTC) and
// one with it (Europe/Berlin).
#include "base/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zub {
namespace {

constexpr uint32_t Jan31_1995NoonUtc = 791553600;
constexpr uint32_t Hour = 3600;

// Sets TZ for the test and puts back the old value and the USA global style afterwards.
class DatesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    useZone("UTC");
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    setGlobalDateStyle(0);
  }
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(DatesTest, FormatsEveryStyle) {
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 0), "01-31-95");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 1), "31-01-95");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 2), "95-01-31");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 3), "950131");
  // 2005-03-04 00:00 UTC: the year modulo 100, every field two digits.
  EXPECT_EQ(formatDate(1109894400, 0), "03-04-05");
  // 2079-12-31 00:00 UTC.
  EXPECT_EQ(formatDate(3471206400u, 2), "79-12-31");
}

TEST_F(DatesTest, NoDateInEveryStyle) {
  for (int style : {0, 1, 2, 3, UseGlobalDateStyle}) {
    EXPECT_EQ(formatDate(0, style), "(nodate)") << style;
  }
  EXPECT_EQ(formatDosDate({}, 0), "(nodate)");
}

TEST_F(DatesTest, FormatsInTheLocalZone) {
  useZone("Europe/Berlin");
  // 23:30 UTC on 31 January is already 1 February in Berlin.
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc + 11 * Hour + 1800, 0), "02-01-95");
  useZone("UTC");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc + 11 * Hour + 1800, 0), "01-31-95");
}

TEST_F(DatesTest, OutOfRangeStyleMeansTheGlobalStyle) {
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, UseGlobalDateStyle), "01-31-95");
  setGlobalDateStyle(1);
  EXPECT_EQ(globalDateStyle(), 1);
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, UseGlobalDateStyle), "31-01-95");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, -1), "31-01-95");
  EXPECT_EQ(parseDate("31-01-95", UseGlobalDateStyle), Jan31_1995NoonUtc - 12 * Hour);
  setGlobalDateStyle(2);
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 7), "95-01-31");
  EXPECT_EQ(formatDate(Jan31_1995NoonUtc, 0), "01-31-95");
}

TEST_F(DatesTest, PacksAndUnpacksDosWords) {
  // 31 January 1995 12:00:00: day 31, month 1, year 15; hour 12.
  DosDateTime packed = dosFromCalendar(Jan31_1995NoonUtc);
  EXPECT_EQ(packed.date, 31 | 1 << 5 | 15 << 9);
  EXPECT_EQ(packed.time, 12 << 11);
  EXPECT_EQ(calendarFromDos(packed.date, packed.time), Jan31_1995NoonUtc);
  EXPECT_EQ(formatDosDate(packed, 3), "950131");
}

TEST_F(DatesTest, ZeroStaysZero) {
  DosDateTime packed = dosFromCalendar(0);
  EXPECT_EQ(packed.date, 0);
  EXPECT_EQ(packed.time, 0);
  EXPECT_EQ(calendarFromDos(0, 0), 0u);
}

TEST_F(DatesTest, KeepsOnlyEvenSeconds) {
  DosDateTime packed = dosFromCalendar(Jan31_1995NoonUtc + 59);
  EXPECT_EQ(packed.time, 12 << 11 | 29);
  EXPECT_EQ(calendarFromDos(packed.date, packed.time), Jan31_1995NoonUtc + 58);
}

TEST_F(DatesTest, DosWordsFollowDaylightSaving) {
  useZone("Europe/Berlin");
  // Winter: CET is UTC+1.
  DosDateTime winter = dosFromCalendar(Jan31_1995NoonUtc);
  EXPECT_EQ(winter.time, 13 << 11);
  EXPECT_EQ(calendarFromDos(winter.date, winter.time), Jan31_1995NoonUtc);
  // Summer: 1 July 1995 12:00 UTC is 14:00 CEST.
  constexpr uint32_t Jul1_1995NoonUtc = 804556800 + 12 * Hour;
  DosDateTime summer = dosFromCalendar(Jul1_1995NoonUtc);
  EXPECT_EQ(summer.date, 1 | 7 << 5 | 15 << 9);
  EXPECT_EQ(summer.time, 14 << 11);
  EXPECT_EQ(calendarFromDos(summer.date, summer.time), Jul1_1995NoonUtc);
}

struct ParseCase {
  const char* text;
  int style;
  uint32_t utcMidnight;  // 0: not a valid date
};

class ParseDateTest : public DatesTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ParseDateTest, ReadsValidDatesOnly) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parseDate(c.text, c.style), c.utcMidnight) << c.text << " style " << c.style;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDateTest,
    testing::Values(
        // Leap days by the two-digit year.
        ParseCase{"02/29/00", 0, 951782400}, ParseCase{"02/29/01", 0, 0},
        ParseCase{"02/29/96", 0, 825552000}, ParseCase{"02/30/00", 0, 0},
        // Separators: any of . - / in any mix, nothing else.
        ParseCase{"02.28-01", 0, 983318400}, ParseCase{"02_28_01", 0, 0},
        ParseCase{"02-28 01", 0, 0},
        // Field order by style; month and day limits.
        ParseCase{"13-01-95", 1, 789955200}, ParseCase{"13-01-95", 0, 0},
        ParseCase{"04-31-95", 0, 0}, ParseCase{"04-30-95", 0, 799200000},
        ParseCase{"00-10-95", 0, 0}, ParseCase{"10-00-95", 0, 0},
        ParseCase{"12-31-95", 0, 820368000},
        // Century: 80..99 in the 1900s, 00..79 in the 2000s.
        ParseCase{"99-12-31", 2, 946598400}, ParseCase{"00-01-01", 2, 946684800},
        ParseCase{"80-01-01", 2, 315532800}, ParseCase{"79-12-31", 2, 3471206400u},
        // Fields of at most two digits; leading blanks before a field are skipped.
        ParseCase{"1-2-1995", 0, 1546387200}, ParseCase{" 1- 2-95", 0, 789004800},
        ParseCase{"123-1-95", 0, 0}, ParseCase{"+1-02-95", 0, 0},
        // Exact lengths.
        ParseCase{"1-2-95", 0, 0}, ParseCase{"01-31-950", 0, 0}, ParseCase{"", 0, 0},
        ParseCase{"950131", 3, 791510400}, ParseCase{"95-01-31", 3, 0},
        ParseCase{"9501310", 3, 0}, ParseCase{"950131", 0, 0}, ParseCase{"9501xx", 3, 0},
        // What follows the third field is not looked at.
        ParseCase{"95013x", 3, 789091200}, ParseCase{"01-03-9x", 0, 1230940800}));

TEST_F(DatesTest, ParsesLocalMidnight) {
  useZone("Europe/Berlin");
  // Midnight CET is 23:00 UTC the day before; midnight CEST is 22:00 UTC.
  EXPECT_EQ(parseDate("01-31-95", 0), 791510400 - Hour);
  EXPECT_EQ(parseDate("07-01-95", 0), 804556800 - 2 * Hour);
  EXPECT_EQ(formatDate(parseDate("07-01-95", 0), 0), "07-01-95");
}

}  // namespace
}  // namespace zub
