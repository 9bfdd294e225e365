// The process helper that the program tests rely on: arguments, environment, working directory,
// both output streams, exit codes and the faketime clock.
#include "support/process.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zub::test {
namespace {

TEST(RunProcess, PassesArgumentsEnvironmentAndDirectoryAndCapturesBothStreams) {
  const TempDir dir;
  ProcessOptions options;
  options.environment = {{"ZUB_PROCESS_TEST", "a value"}};
  options.workingDirectory = dir.path();
  const ProcessResult result = runProcess(
      "sh", {"-c", "pwd; printf '%s|' \"$ZUB_PROCESS_TEST\" \"$0\" >&2; exit 7", "two words"},
      options);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(result.err, "a value|two words|");
}

TEST(RunProcess, FixesTheClockWithFaketime) {
  ProcessOptions options;
  options.environment = {{"TZ", "UTC0"}};
  options.fakeTime = "2026-03-05 09:07:03";
  const ProcessResult result = runProcess("date", {"+%Y-%m-%d %H:%M:%S"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "2026-03-05 09:07:03\n");
}

TEST(RunProcess, MissingProgramExitsWith127) {
  const ProcessResult result = runProcess("zub-no-such-program", {});
  EXPECT_EQ(result.exitCode, 127);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace zub::test
