// reportMessage, logMessage and the status log: what reaches the console, what the log line
// holds, and when the log is written at all.
#include "base/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using testing::AnyOf;
using testing::ElementsAre;
using testing::Eq;

// The log line for `text` written at calendar time `when`, in the zone "XYZ-5" (five hours east
// of UTC) that the tests set. Formed independently of the program's time conversion.
std::string expectedLine(std::time_t when, const std::string& text) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t shifted = when + 5 * 3600;
  std::tm utc{};
  gmtime_r(&shifted, &utc);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d %s %02d:%02d:%02d", utc.tm_mday, months[utc.tm_mon],
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string("  ") + stamp + " ZUB  " + text + "\r\n";
}

class StatusLog : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "XYZ-5", 1);
    tzset();
  }
  void TearDown() override { closeStatusLog(); }

  // The texts of the log's lines: "" for an empty line, else the text after the time stamp and
  // the program tag. A line of any other form fails the test.
  std::vector<std::string> logTexts() const {
    static const std::regex stamped("  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d ZUB  (.*)");
    std::vector<std::string> texts;
    const std::string content = test::readFile(logPath);
    size_t start = 0;
    while (start < content.size()) {
      const size_t end = content.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "log line without CR LF: " << content.substr(start);
        break;
      }
      const std::string line = content.substr(start, end - start);
      std::smatch match;
      if (line.empty()) {
        texts.push_back("");
      } else if (std::regex_match(line, match, stamped)) {
        texts.push_back(match[1]);
      } else {
        ADD_FAILURE() << "not a log line: " << line;
      }
      start = end + 2;
    }
    return texts;
  }

  test::TempDir dir;
  std::string logPath = dir / "zub.log";
};

TEST_F(StatusLog, OpeningAppendsAnEmptyLineAndTheBeginLineAtOnce) {
  test::writeFile(logPath, "earlier run\r\n");
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(statusLogIsOpen());
  // Read while the log is still open: every line is flushed when the call returns.
  EXPECT_THAT(test::readFile(logPath),
              AnyOf(Eq("earlier run\r\n\r\n" + expectedLine(before, "Begin, ZUB 1.40")),
                    Eq("earlier run\r\n\r\n" + expectedLine(after, "Begin, ZUB 1.40"))));
}

TEST_F(StatusLog, LineHoldsLocalTimeTagAndTextFlushedAtOnce) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  const std::string opened = test::readFile(logPath);
  const std::time_t before = std::time(nullptr);
  logMessage("Scanning %s, %d files", "UTIL", 12);
  const std::time_t after = std::time(nullptr);
  EXPECT_THAT(test::readFile(logPath),
              AnyOf(Eq(opened + expectedLine(before, "Scanning UTIL, 12 files")),
                    Eq(opened + expectedLine(after, "Scanning UTIL, 12 files"))));
}

TEST_F(StatusLog, SecondOpenKeepsTheFirstLogAndLogsNoSecondBeginLine) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  const std::string otherPath = dir / "other.log";
  EXPECT_EQ(openStatusLog(otherPath), StatusLogOpen::AlreadyOpen);
  EXPECT_EQ(openStatusLog(logPath), StatusLogOpen::AlreadyOpen);
  logMessage("after");
  EXPECT_FALSE(std::filesystem::exists(otherPath));
  EXPECT_THAT(logTexts(), ElementsAre("", "Begin, ZUB 1.40", "after"));
}

TEST_F(StatusLog, FailedOpenLeavesTheLogClosed) {
  EXPECT_EQ(openStatusLog(dir / "missing/zub.log"), StatusLogOpen::Failed);
  EXPECT_FALSE(statusLogIsOpen());
  EXPECT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
}

TEST_F(StatusLog, OtherWritersAreDeniedWhileTheLogIsOpen) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  EXPECT_EQ(openShared(logPath, "at", Sharing::DenyWrite, 0), nullptr);
  closeStatusLog();
  EXPECT_FALSE(statusLogIsOpen());
  EXPECT_NE(openShared(logPath, "at", Sharing::DenyWrite, 0), nullptr);
}

// A log another run writes to is waited for, up to the seconds given, and then reported as held.
TEST_F(StatusLog, ALogHeldByAnotherRunIsWaitedForThenReportedAsHeld) {
  auto otherRun = openShared(logPath, "at", Sharing::DenyWrite, 0);
  ASSERT_NE(otherRun, nullptr);
  EXPECT_EQ(openStatusLog(logPath, 1), StatusLogOpen::HeldByAnother);
  EXPECT_FALSE(statusLogIsOpen());
  otherRun.reset();
  EXPECT_EQ(openStatusLog(logPath, 1), StatusLogOpen::Opened);
}

TEST_F(StatusLog, NothingIsLoggedWhileNoLogIsOpen) {
  testing::internal::CaptureStdout();
  logMessage("only log");
  reportMessage("console %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "console 1\n");
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  EXPECT_THAT(logTexts(), ElementsAre("", "Begin, ZUB 1.40"));
}

TEST_F(StatusLog, ReportShowsEveryLineButLogsOnlyTheFirstNonEmptyOne) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  testing::internal::CaptureStdout();
  reportMessage("\nCan't understand \"%s\"\n\n", "-x");
  reportMessage("\r\n\tFirst %s line\nsecond %d\n", "one", 2);
  reportMessage("Error in %s:\nline %d\n", "zub.cfg", 7);
  logMessage("Begin and end\nnever logged %s", "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nCan't understand \"-x\"\n\n\r\n\tFirst one line\nsecond 2\nError in zub.cfg:\nline 7\n");
  EXPECT_THAT(logTexts(), ElementsAre("", "Begin, ZUB 1.40", "Can't understand \"-x\"",
                                      "First one line", "Error in zub.cfg:", "Begin and end"));
}

TEST_F(StatusLog, FormatLineIsCutTo99CharactersButArgumentsAreKeptWhole) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  const std::string longArgument(300, 'a');
  logMessage("Name %s.", longArgument.c_str());
  const std::string longFormat(120, 'f');
  logMessage(longFormat.c_str(), 0);
  // A cut that would leave half a conversion drops it.
  const std::string cutConversion = std::string(98, 'g') + "%d";
  logMessage(cutConversion.c_str(), 5);
  EXPECT_THAT(logTexts(), ElementsAre("", "Begin, ZUB 1.40", "Name " + longArgument + ".",
                                      std::string(99, 'f'), std::string(98, 'g')));
}

}  // namespace
}  // namespace zub
