// The command line: option prefixes and letter case, -c and -a forms, unknown options, usage.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fatal_exit.h"
#include "driver/usage_text.h"

namespace zub {
namespace {

using test::UsageText;

// The argument vector for `arguments` with the program name in front.
std::vector<const char*> argvOf(const std::vector<std::string>& arguments) {
  // The pointers borrow the strings of `arguments`, so that vector must outlive the returned argv.
  // There is no trailing null entry; callers pass the size as argc.
  std::vector<const char*> argv{"zub"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return argv;
}

// One command line with the config name and slot that parseCommandLine must give, and the exact
// console text it must print for options it refuses.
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
  // Unknown options are reported on the console and parsing goes on, so stdout is captured before
  // the call.
  testing::internal::CaptureStdout();
  const CommandLine commandLine = parseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
  EXPECT_EQ(commandLine.configName, test.configName);
  EXPECT_EQ(commandLine.selectedSlot, test.selectedSlot);
}

// Options start with '-' or '/' and ignore letter case. "-a" alone or "-ax" gives -1, no
// announcing. "-a12" reads only its first digit, giving 1. The last -a wins. A bare "-c" takes the
// next word whole, even "-a4", and gives an empty name when no word follows. "-c x.cfg" as one
// word keeps the space. Words without a prefix are skipped silently.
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
        ParseCase{{"-c", "board.cfg", "-a2"}, "board.cfg", 2, ""},
        ParseCase{{"/C", "-a4"}, "-a4", 0, ""},
        ParseCase{{"-cone.cfg", "-ctwo.cfg"}, "two.cfg", 0, ""},
        ParseCase{{"foo", "zub.cfg", "a3"}, "zub.cfg", 0, ""},
        ParseCase{{"-x", "-a2"}, "zub.cfg", 2, "\nCan't understand \"-x\"\n\n"},
        ParseCase{{"-c x.cfg"}, " x.cfg", 0, ""},
        ParseCase{{"-", "/q"}, "zub.cfg", 0,
                  "\nCan't understand \"-\"\n\n\nCan't understand \"/q\"\n\n"}));

// "-n" and "--dry-run" set dryRun with no directory, and "--dry-run=DIR" also gives DIR. "-nx" is
// refused and leaves dryRun false.
TEST(ParseDryRun, ShortAndLongFormsWithAndWithoutADirectory) {
  struct Case {
    std::vector<std::string> arguments;
    bool dryRun;
    std::optional<std::string> directory;
    std::string console;
  };
  const Case cases[] = {
      {{"-n"}, true, std::nullopt, ""},
      {{"/N", "-a2"}, true, std::nullopt, ""},
      {{"--dry-run"}, true, std::nullopt, ""},
      {{"--dry-run=/tmp/lists"}, true, "/tmp/lists", ""},
      {{"-nx"}, false, std::nullopt, "\nCan't understand \"-nx\"\n\n"},
      {{"-a1"}, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::vector<const char*> argv = argvOf(c.arguments);
    testing::internal::CaptureStdout();
    const CommandLine commandLine = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // There is no SCOPED_TRACE in this loop, so the first argument is streamed to name the failing
    // case.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.arguments.front();
    EXPECT_EQ(commandLine.dryRun, c.dryRun) << c.arguments.front();
    EXPECT_EQ(commandLine.dryRunDirectory, c.directory) << c.arguments.front();
  }
}

// One command line holding an option that ends the run by throwing FatalExit, with the console
// text and exit code it must give.
struct EndingCase {
  std::vector<std::string> arguments;
  std::string console;
  int code;
};

class EndingOption : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingOption, WritesItsTextAfterEarlierOptionsAndEndsTheRun) {
  const EndingCase& test = GetParam();
  const std::vector<const char*> argv = argvOf(test.arguments);
  testing::internal::CaptureStdout();
  // Starting from -1 makes a parse that returns without throwing fail the code check.
  int code = -1;
  try {
    parseCommandLine(static_cast<int>(argv.size()), argv.data());
  } catch (const FatalExit& fatal) {
    code = fatal.code();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
  EXPECT_EQ(code, test.code);
}

// Parsing stops at the first ending option: "-y" after "/?" is never reported, and "-h" after
// "--version" never prints usage. Messages for earlier unknown options come before the usage text.
// Only "--help" and "--version" end with ExitNormal. Long options are case sensitive, so "--HELP",
// "--verbose", a bare "--" and an empty "--dry-run=" all print usage with ExitUsage.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndingOption,
    testing::Values(
        EndingCase{{"-h"}, UsageText, ExitUsage}, EndingCase{{"-H"}, UsageText, ExitUsage},
        EndingCase{{"/h"}, UsageText, ExitUsage}, EndingCase{{"-?"}, UsageText, ExitUsage},
        EndingCase{{"-a3", "/?", "-y"}, UsageText, ExitUsage},
        EndingCase{{"-x", "-h"}, std::string("\nCan't understand \"-x\"\n\n") + UsageText,
                   ExitUsage},
        EndingCase{{"--help"}, UsageText, ExitNormal},
        EndingCase{{"-a3", "--version", "-h"}, "ZUB 1.40\n", ExitNormal},
        EndingCase{{"--verbose"}, UsageText, ExitUsage},
        EndingCase{{"--"}, UsageText, ExitUsage},
        EndingCase{{"--HELP"}, UsageText, ExitUsage},
        EndingCase{{"--dry-run="}, UsageText, ExitUsage}));

}  // namespace
}  // namespace zub
