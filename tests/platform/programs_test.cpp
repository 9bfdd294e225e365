// Running programs and the command processor, unbounded and within bounds, quoting, the
// file-handle limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

TEST(RunProgram, ExitCodesAndStartFailures) {
  EXPECT_EQ(runProgram({"true"}), 0);
  EXPECT_EQ(runProgram({"sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(runProgram({"sh", "-c", "exit 127"}), 127);
  EXPECT_EQ(runProgram({"no-such-program-zub"}), -1);
  EXPECT_EQ(runProgram({"/nonexistent/dir/prog"}), -1);
  EXPECT_EQ(runProgram({}), -1);
  // A killed program did run: not -1, which would start it again through the command processor.
  EXPECT_EQ(runProgram({"sh", "-c", "kill -9 $$"}), 128 + 9);
}

TEST(RunProgram, ProgramWithAPathGoesThroughTheDriveMap) {
  TempDir dir;
  test::writeFile(dir / "bin/tool.sh", "#!/bin/sh\nexit 3\n");
  fs::permissions(dir / "bin/tool.sh", fs::perms::owner_all);
  setDriveMapping('C', dir.path().string());
  EXPECT_EQ(runProgram({"C:\\BIN\\TOOL.SH"}), 3);
  EXPECT_EQ(runProgram({"C:\\BIN\\NONE.SH"}), -1);
  clearDriveMappings();
  EXPECT_EQ(runProgram({"C:\\BIN\\TOOL.SH"}), -1);
}

TEST(RunProgram, ArgumentsArriveUnchangedWithoutAShell) {
  TempDir dir;
  const std::string out = dir / "out";
  const std::string argument = "a b \"c\" $(id) ;*";
  ASSERT_EQ(runProgram({"sh", "-c", "printf '%s|%s' \"$1\" \"$#\" > \"$2\"", "sh", argument, out}),
            0);
  EXPECT_EQ(readFile(out), argument + "|2");
}

TEST(RunProgram, BoundsGiveADirectoryNoInputAndNoTerminal) {
  TempDir dir;
  TempDir work;
  const ProgramBounds bounds{work.path().string(), 0, 0};
  ProgramStop stop = ProgramStop::TimeLimit;
  // Where it runs, what its standard input is, and whether it leads a session of its own (the
  // session id is its own process id).
  const std::string script =
      "pwd > \"$1\"; readlink /proc/self/fd/0 >> \"$1\"; "
      "set -- \"$1\" $(cut -d' ' -f1,6 /proc/$$/stat); "
      "[ \"$2\" = \"$3\" ] && echo own-session >> \"$1\"; exit 4";
  EXPECT_EQ(runProgram({"sh", "-c", script, "sh", dir / "out"}, &bounds, &stop), 4);
  EXPECT_EQ(stop, ProgramStop::None);
  EXPECT_EQ(readFile(dir / "out"), work.path().string() + "\n/dev/null\nown-session\n");
  EXPECT_EQ(runProgram({"no-such-program-zub"}, &bounds, &stop), -1);
  const ProgramBounds nowhere{dir / "missing", 0, 0};
  EXPECT_EQ(runProgram({"true"}, &nowhere), -1);
}

// True once the process `pid` has ended (a zombie not yet reaped by its new parent counts).
bool processEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'Z';
}

// The time limit of a bounded program is kept by the process that started it: when that process
// is killed, the program is killed too rather than left running without a bound.
TEST(RunProgram, ABoundedProgramEndsWithTheProcessThatStartedIt) {
  TempDir dir;
  const std::string pidFile = dir / "pid";
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    const ProgramBounds bounds{dir.path().string(), 0, 60};
    runProgram({"sh", "-c", "echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 30",
                "sh", pidFile},
               &bounds);
    _exit(0);
  }
  for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(pidFile));
  const pid_t program = std::stoi(readFile(pidFile));
  kill(runner, SIGKILL);
  waitpid(runner, nullptr, 0);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = processEnded(program);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
  if (!ended) kill(program, SIGKILL);
}

TEST(RunProgram, AWriteBeyondTheFileSizeLimitFails) {
  TempDir dir;
  const ProgramBounds bounds{dir.path().string(), 4096, 0};
  ProgramStop stop = ProgramStop::TimeLimit;
  // The write fails (SIGXFSZ is ignored), the program sees the error and ends by itself.
  EXPECT_NE(runProgram({"sh", "-c", "head -c 100000 /dev/zero > big"}, &bounds, &stop), 0);
  EXPECT_EQ(stop, ProgramStop::None);
  EXPECT_EQ(fs::file_size(dir / "big"), 4096u);
  // The limit cannot be raised again.
  EXPECT_NE(runProgram({"sh", "-c", "ulimit -f unlimited"}, &bounds), 0);
  // A program that takes the signal back is killed by it, and that is told.
  EXPECT_EQ(runProgram({"perl", "-e",
                        "$SIG{XFSZ} = 'DEFAULT'; open(F, '>', 'sig') or die; "
                        "syswrite(F, 'x' x 100000) for 1 .. 2; exit 0"},
                       &bounds, &stop),
            128 + SIGXFSZ);
  EXPECT_EQ(stop, ProgramStop::FileSizeLimit);
}

TEST(RunProgram, TheTimeLimitKillsTheProgramAndWhatItStarted) {
  TempDir dir;
  const ProgramBounds bounds{dir.path().string(), 0, 1};
  ProgramStop stop = ProgramStop::None;
  const auto start = std::chrono::steady_clock::now();
  // A helper left in the background would write "late" after two seconds.
  EXPECT_EQ(runProgram({"sh", "-c", "(sleep 2; echo late > late) & sleep 30"}, &bounds, &stop),
            128 + SIGKILL);
  EXPECT_EQ(stop, ProgramStop::TimeLimit);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(fs::exists(dir / "late"));

  // The command processor runs within the same bounds.
  EXPECT_EQ(runCommandProcessor("sleep 30", &bounds, &stop), 128 + SIGKILL);
  EXPECT_EQ(stop, ProgramStop::TimeLimit);
  EXPECT_EQ(runCommandProcessor("exit 3", &bounds, &stop), 3);
  EXPECT_EQ(stop, ProgramStop::None);
}

TEST(RunCommandProcessor, UsesShWithoutComspecAndComspecWhenSet) {
  TempDir dir;
  const char* saved = getenv("COMSPEC");
  const std::string savedValue = saved ? saved : "";
  unsetenv("COMSPEC");
  EXPECT_EQ(runCommandProcessor("exit 5"), 5);
  EXPECT_EQ(runCommandProcessor("echo hi > " + quoteForShell(dir / "sh.out")), 0);
  EXPECT_EQ(readFile(dir / "sh.out"), "hi\n");

  setenv("COMSPEC", "bash", 1);
  EXPECT_EQ(runCommandProcessor("[[ -n $BASH_VERSION ]]"), 0);
  setenv("COMSPEC", "no-such-shell-zub", 1);
  EXPECT_EQ(runCommandProcessor("exit 0"), -1);
  if (saved) {
    setenv("COMSPEC", savedValue.c_str(), 1);
  } else {
    unsetenv("COMSPEC");
  }
}

TEST(QuoteForShell, EveryTextStaysOneWord) {
  TempDir dir;
  const char* saved = getenv("COMSPEC");
  const std::string savedValue = saved ? saved : "";
  unsetenv("COMSPEC");
  for (std::string text : {"a;touch PWNED", "$(touch PWNED)", "`touch PWNED`", "it's > PWNED",
                           "two  blanks", "", "\\\"*?\n"}) {
    const std::string command = "cd " + quoteForShell(dir.path().string()) + " && printf '%s|%s' " +
                                quoteForShell(text) + " \"$#\" > out";
    ASSERT_EQ(runCommandProcessor(command), 0) << text;
    EXPECT_EQ(readFile(dir / "out"), text + "|0") << text;
    EXPECT_FALSE(fs::exists(dir / "PWNED")) << text;
  }
  if (saved) setenv("COMSPEC", savedValue.c_str(), 1);
}

TEST(RaiseFileHandleLimit, GivesWhatIsAvailable) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int hard = limit.rlim_max == RLIM_INFINITY
                       ? 1 << 20
                       : static_cast<int>(std::min<rlim_t>(limit.rlim_max, 1 << 20));
  const int wanted = std::min(hard, 4096);
  EXPECT_GE(raiseFileHandleLimit(wanted), wanted);
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_GE(limit.rlim_cur, static_cast<rlim_t>(wanted));
  EXPECT_EQ(raiseFileHandleLimit(1), static_cast<int>(limit.rlim_cur));  // never lowered
}

}  // namespace
}  // namespace zub
