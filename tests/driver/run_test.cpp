// The run as a whole: the real program's console output and exit codes for command lines, and the
// exit routine that ends the status log.
#include "driver/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "driver/usage_text.h"
#include "maxdata/board_files.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

using test::UsageText;
constexpr const char* Banner = "\n\nZUB 1.40\n\n";
constexpr const char* NoConfig = "\nzub.cfg not found !\n\n";

struct ProgramCase {
  std::vector<std::string> arguments;
  int exitCode;
  std::string out;
  std::string err;
};

class Program : public testing::TestWithParam<ProgramCase> {};

TEST_P(Program, WritesConsoleAndBannerAndEndsWithItsCode) {
  const ProgramCase& test = GetParam();
  const test::TempDir dir;
  test::ProcessOptions options;
  options.workingDirectory = dir.path();
  const test::ProcessResult result = test::runProcess(ZUB_BINARY, test.arguments, options);
  EXPECT_EQ(result.exitCode, test.exitCode);
  EXPECT_EQ(result.out, test.out);
  EXPECT_EQ(result.err, test.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    testing::Values(
        // Without a configuration file the run ends after the banner, reading zub.cfg.
        ProgramCase{{}, 4, NoConfig, Banner},
        ProgramCase{{"foo", "-a3"}, 4, NoConfig, Banner},
        ProgramCase{{"-x", "-a"}, 4, std::string("\nCan't understand \"-x\"\n\n") + NoConfig,
                    Banner},
        ProgramCase{{"-cOther.Cfg"}, 4, "\nOther.Cfg not found !\n\n", Banner},
        ProgramCase{{"-c"}, 4, "\n not found !\n\n", Banner},
        ProgramCase{{"-h"}, 2, UsageText, ""},
        ProgramCase{{"/?", "-a3"}, 2, UsageText, ""},
        ProgramCase{{"-x", "-h"}, 2, std::string("\nCan't understand \"-x\"\n\n") + UsageText,
                    ""},
        ProgramCase{{"-c", "Other.Cfg"}, 4, "\nOther.Cfg not found !\n\n", Banner},
        ProgramCase{{"--help"}, 0, UsageText, ""},
        ProgramCase{{"--version"}, 0, "ZUB 1.40\n", ""},
        ProgramCase{{"-a3", "--verbose"}, 2, UsageText, ""}));

// Runs runZub in this process with `arguments`; returns its exit code and keeps the console.
int runInProcess(std::vector<const char*> arguments, std::string& out) {
  arguments.insert(arguments.begin(), "zub");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = runZub(static_cast<int>(arguments.size()), arguments.data());
  out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return code;
}

class ExitRoutine : public testing::Test {
 protected:
  void TearDown() override { closeStatusLog(); }

  // A board with one privilege class and no file area, and a configuration that logs to
  // `logPath`, holds `globals` and lists nothing. The board's system directory is `systemPath`.
  void writeBoard(const std::string& globals = "", const std::string& systemPath = "") {
    test::ParameterSpec parameters;
    parameters.systemPath = systemPath.empty() ? dir / "" : systemPath;
    parameters.accessFileName = dir / "access";
    parameters.areaFileName = dir / "farea";
    test::writeFile(dir / "max.prm", test::dosParameterFile(parameters));
    test::writeFile(dir / "access.dat", test::accessClassFile({{30, 'N', "Normal", ""}}));
    std::vector<uint32_t> offsets;
    test::writeFile(dir / "farea.dat", test::areaDataFile({}, 8, offsets));
    test::writeFile(dir / "farea.idx", test::areaIndexFile(offsets));
    test::writeFile(configPath, "StatusLog " + logPath + "\nMaxPrm " + (dir / "max") + "\n" +
                                    globals + "ListPriv Normal\n");
  }

  test::TempDir dir;
  std::string logPath = dir / "zub.log";
  std::string configPath = dir / "zub.cfg";
};

TEST_F(ExitRoutine, NormalEndLogsTheEndLineAndClosesTheLog) {
  writeBoard();
  const std::string configOption = "-c" + configPath;
  std::string out;
  EXPECT_EQ(runInProcess({configOption.c_str(), "-a"}, out), 0);
  EXPECT_THAT(out, EndsWith("Done !\n"));
  EXPECT_FALSE(statusLogIsOpen());
  const std::string log = test::readFile(logPath);
  EXPECT_THAT(log, HasSubstr(" ZUB  Begin, ZUB 1.40\r\n"));
  EXPECT_THAT(log, EndsWith(" ZUB  End, ZUB 1.40\r\n"));
}

TEST_F(ExitRoutine, ErrorExitsLogTheEndLineAndSaveNoDates) {
  struct Case {
    std::string configName;
    std::string globals;
    std::string systemPath;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      // A name without ".CFG" is read whole, then refused where the date store is loaded.
      {"zub.conf", "", "", 1, "\nConfig file name must have a \".CFG\" extension !\n\n"},
      // No run lock can be had in a system directory that does not exist.
      {"zub.cfg", "", dir / "nowhere/", 6,
       "Error: Can't create " + dir / "nowhere/ZubRun.Lck" + ": No such file or directory\n"},
      // The busy semaphore cannot be made where a directory stands in its place.
      {"zub.cfg", "FBCompile\n", dir / "system/", 5,
       "Error: Can't create " + dir / "system/FileBase.Bsy" + ": Is a directory\n"},
      // Two lists in one file would each take the other's place.
      {"zub.cfg", "ListPriv Normal\nAllFiles " + dir / "all.txt" + "\nOkFile " + dir / "all.txt\n",
       "", 252, "Error: " + dir / "all.txt" + " is named for two lists\n"},
  };
  std::filesystem::create_directories(dir / "system/FileBase.Bsy");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.configName + " " + test.globals);
    configPath = dir / test.configName;
    writeBoard(test.globals, test.systemPath);
    std::filesystem::remove(logPath);
    const std::string configOption = "-c" + configPath;
    std::string out;
    EXPECT_EQ(runInProcess({configOption.c_str()}, out), test.exitCode);
    EXPECT_THAT(out, HasSubstr(test.message));
    EXPECT_THAT(out, Not(HasSubstr("Done !")));
    EXPECT_FALSE(statusLogIsOpen());
    const std::string log = test::readFile(logPath);
    EXPECT_THAT(log, HasSubstr(" ZUB  Begin, ZUB 1.40\r\n"));
    EXPECT_THAT(log, EndsWith(" ZUB  End, ZUB 1.40\r\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "zub.Dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "zub.cDat"));
  }
}

TEST_F(ExitRoutine, FilesAboveTwentyReportTheHandlesGranted) {
  struct Case {
    std::string globals;
    std::string report;  // empty: no report
  };
  const Case cases[] = {
      {"", ""},
      {"Files 20\n", ""},
      {"Files 40\n", "Allocated file handles: 40\n\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.globals);
    writeBoard(test.globals);
    const std::string configOption = "-c" + configPath;
    std::string out;
    EXPECT_EQ(runInProcess({configOption.c_str(), "-a"}, out), 0);
    if (test.report.empty()) {
      EXPECT_THAT(out, Not(HasSubstr("Allocated file handles")));
    } else {
      EXPECT_THAT(out, HasSubstr(test.report));
      EXPECT_THAT(test::readFile(logPath), HasSubstr(" ZUB  Allocated file handles: 40\r\n"));
    }
  }
}

TEST_F(ExitRoutine, UsageEndsTheRunBeforeTheExitRoutineIsInstalled) {
  ASSERT_EQ(openStatusLog(logPath), StatusLogOpen::Opened);
  std::string out;
  EXPECT_EQ(runInProcess({"-h"}, out), 2);
  EXPECT_EQ(out, UsageText);
  EXPECT_TRUE(statusLogIsOpen());
  EXPECT_THAT(test::readFile(logPath), Not(HasSubstr("End, ZUB")));
}

}  // namespace
}  // namespace zub
