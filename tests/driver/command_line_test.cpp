// The command line: option prefixes and letter case, -c and -a forms, unknown options, usage.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal_exit.h"

namespace zub {
namespace {

constexpr const char* UsageText =
    "\nUsage: ZUB [-c<config>] [-h] [-a[n]]\n\n"
    "-c<config>     Use <config> configuration file\n"
    "-a[n]          Use the nth \"last-date\" for announcements\n"
    "               -a: do not announce; 0 <= n <= 9\n"
    "-h             Help\n";

// The argument vector for `arguments` with the program name in front.
std::vector<const char*> argvOf(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"zub"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return argv;
}

struct ParseCase {
  std::vector<std::string> arguments;
  std::string configName;
  int selectedSlot;
  std::string console;
};

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, SelectsConfigAndSlotAndReportsUnknownOptions) {
  const ParseCase& test = GetParam();
  const std::vector<const char*> argv = argvOf(test.arguments);
  testing::internal::CaptureStdout();
  const CommandLine commandLine = parseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
  EXPECT_EQ(commandLine.configName, test.configName);
  EXPECT_EQ(commandLine.selectedSlot, test.selectedSlot);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLine,
    testing::Values(
        ParseCase{{}, "zub.cfg", 0, ""},
        ParseCase{{"-A3"}, "zub.cfg", 3, ""},
        ParseCase{{"/a7"}, "zub.cfg", 7, ""},
        ParseCase{{"-a"}, "zub.cfg", -1, ""},
        ParseCase{{"-ax"}, "zub.cfg", -1, ""},
        ParseCase{{"-a12"}, "zub.cfg", 1, ""},
        ParseCase{{"-a3", "-a5"}, "zub.cfg", 5, ""},
        ParseCase{{"-a3", "-a"}, "zub.cfg", -1, ""},
        ParseCase{{"-cBOARD.CFG"}, "BOARD.CFG", 0, ""},
        ParseCase{{"/C/srv/bbs/zub.cfg", "-a0"}, "/srv/bbs/zub.cfg", 0, ""},
        ParseCase{{"-c"}, "", 0, ""},
        ParseCase{{"-cone.cfg", "-ctwo.cfg"}, "two.cfg", 0, ""},
        ParseCase{{"foo", "zub.cfg", "a3"}, "zub.cfg", 0, ""},
        ParseCase{{"-x", "-a2"}, "zub.cfg", 2, "\nCan't understand \"-x\"\n\n"},
        ParseCase{{"-c x.cfg"}, " x.cfg", 0, ""},
        ParseCase{{"-", "/q"}, "zub.cfg", 0,
                  "\nCan't understand \"-\"\n\n\nCan't understand \"/q\"\n\n"}));

struct UsageCase {
  std::vector<std::string> arguments;
  std::string console;
};

class UsageRequest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageRequest, WritesUsageAfterEarlierOptionsAndEndsWithCode2) {
  const UsageCase& test = GetParam();
  const std::vector<const char*> argv = argvOf(test.arguments);
  testing::internal::CaptureStdout();
  int code = -1;
  try {
    parseCommandLine(static_cast<int>(argv.size()), argv.data());
  } catch (const FatalExit& fatal) {
    code = fatal.code();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
  EXPECT_EQ(code, ExitUsage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageRequest,
    testing::Values(UsageCase{{"-h"}, UsageText}, UsageCase{{"-H"}, UsageText},
                    UsageCase{{"/h"}, UsageText}, UsageCase{{"-?"}, UsageText},
                    UsageCase{{"-a3", "/?", "-y"}, UsageText},
                    UsageCase{{"-x", "-h"}, std::string("\nCan't understand \"-x\"\n\n") + UsageText}));

}  // namespace
}  // namespace zub
