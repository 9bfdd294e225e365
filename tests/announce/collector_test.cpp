// The new-file collector: which files are noted, the "New:" report, and the rewrapping of
// descriptions into indented CR-separated message lines.
#include "announce/collector.h"

#include <gtest/gtest.h>

namespace zub {
namespace {

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

TEST(RewrapForMessage, IndentsWrapsAndSeparatesLines) {
  struct Case {
    const char* what;
    std::string description;
    std::string expected;
  };
  // 40 letters, a blank, 40 letters: the break falls on the blank at index 40.
  const std::string twoWords = repeat('a', 40) + " " + repeat('b', 40);
  // Blanks only in the first half: the line is cut hard at 75.
  const std::string earlyBlank = repeat('a', 10) + " " + repeat('b', 70);
  // A blank exactly at index 75 lets the first 75 characters stand as one line.
  const std::string blankAt75 = repeat('a', 75) + " " + repeat('b', 5);
  // Several blanks before the break are all dropped.
  const std::string manyBlanks = repeat('a', 50) + "    " + repeat('b', 30);
  // A blank at index 39 leaves a line of 39 characters, ending above index 37: a break.
  const std::string blankAt39 = repeat('a', 39) + " " + repeat('b', 50);
  // A blank at index 38 would end the line at index 37: the line is cut at 75 instead.
  const std::string blankAt38 = repeat('a', 38) + " " + repeat('b', 50);
  const Case cases[] = {
      {"empty", "", ""},
      {"one short line", "A fine program", "    A fine program"},
      {"continuation lines", "First\nSecond", "    First\r    Second"},
      {"empty line inside", "First\n\nThird", "    First\r\r    Third"},
      {"leading empty lines", "\n\nText", "\r\r    Text"},
      {"trailing line feed", "Text\n", "    Text"},
      {"exactly 75", repeat('x', 75), "    " + repeat('x', 75)},
      {"80 without blanks", repeat('x', 80), "    " + repeat('x', 75) + "\r    xxxxx"},
      {"break at a blank", twoWords, "    " + repeat('a', 40) + "\r    " + repeat('b', 40)},
      {"hard cut", earlyBlank,
       "    " + earlyBlank.substr(0, 75) + "\r    " + earlyBlank.substr(75)},
      {"blank at 75", blankAt75, "    " + repeat('a', 75) + "\r    bbbbb"},
      {"blanks skipped", manyBlanks, "    " + repeat('a', 50) + "\r    " + repeat('b', 30)},
      {"blank at 39", blankAt39, "    " + repeat('a', 39) + "\r    " + repeat('b', 50)},
      {"blank at 38", blankAt38,
       "    " + blankAt38.substr(0, 75) + "\r    " + blankAt38.substr(75)},
      {"leading blanks kept", "  indented", "      indented"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrapForMessage(c.description), c.expected) << c.what;
}

TEST(RewrapForMessage, StopsWhenTheRoomIsUsedUp) {
  // "    abc\r" takes 8 bytes, so room 16 holds two lines and the third is dropped.
  EXPECT_EQ(rewrapForMessage("abc\ndef\nghi", 16), "    abc\r    def");
  // A line that does not fit is dropped; the empty line after it still fits (its CR, being the
  // last, is then dropped) and "d" does not.
  EXPECT_EQ(rewrapForMessage("abc\n" + repeat('x', 20) + "\n\nd", 10), "    abc\r");
  // The whole room of 4096 bytes: a long description is cut at a line boundary.
  std::string longText;
  for (int i = 0; i < 200; ++i) longText += repeat('w', 60) + "\n";
  const std::string wrapped = rewrapForMessage(longText);
  EXPECT_LE(wrapped.size(), 4096u);
  EXPECT_EQ(wrapped.size(), 63u * 65 - 1);  // 63 whole lines of 65 bytes, last CR dropped
}

TEST(CollectNewFile, NotesNewAndForcedFilesAndReportsThem) {
  AnnounceDates dates;
  dates.selectedSlot = 2;
  dates.lastDates.fill(0);
  dates.lastDates[2] = 1765000000;
  AnnounceItems items;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(collectNewFile(items, dates, "UTIL", "OLD.ZIP", 10, 1764999999, "Old", false));
  EXPECT_TRUE(collectNewFile(items, dates, "UTIL", "SAME.ZIP", 20, 1765000000, "Same", false));
  EXPECT_TRUE(collectNewFile(items, dates, "GAMES", "ADOPTED.ZIP", 30, 5, "A\nB", true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "New: \"UTIL\" SAME.ZIP 20\nNew: \"GAMES\" ADOPTED.ZIP 30\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].areaName, "UTIL");
  EXPECT_EQ(items[0].fileName, "SAME.ZIP");
  EXPECT_EQ(items[0].size, 20u);
  EXPECT_EQ(items[0].text, "    Same");
  EXPECT_FALSE(items[0].announced);
  EXPECT_EQ(items[1].text, "    A\r    B");
}

TEST(CollectNewFile, NothingWhileAnnouncingIsDisabled) {
  AnnounceDates dates;
  dates.selectedSlot = AnnouncingDisabled;
  dates.lastDates.fill(0);
  AnnounceItems items;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(collectNewFile(items, dates, "UTIL", "NEW.ZIP", 10, 1765000000, "New", true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace zub
