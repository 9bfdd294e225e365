// Starting other programs and waiting for them, within bounds for those that work on uploads,
// quoting for the command processor, and the limit of open file handles.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

extern char** environ;

namespace zub {
namespace {

// How long a bounded program is left alone at first between two looks whether it has ended,
// and at most. Short archivers are seen to end soon; long ones cost few looks.
constexpr long FirstPollNanoseconds = 1'000'000;
constexpr long LongestPollNanoseconds = 50'000'000;

// The decoded end of a program: its exit code, or for a killed one the code a shell reports,
// 128 + the signal number (DOS programs are not killed by signals; a killed program did start,
// so it is not -1, which would make the caller run the command again through the command
// processor).
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The program to start: one named with a path (C:\UTIL\ZIP, tools/zip) is found through the
// drive map and without regard to case like any file; a bare name is searched along PATH. ""
// when its drive has no mapping.
std::string programPath(const std::string& word) {
  if (word.find_first_of("\\/") != std::string::npos || (word.size() >= 2 && word[1] == ':')) {
    return hostPath(word);
  }
  return word;
}

// Waits for `child`, EINTR aside. Returns its wait status, or -1 when waiting failed.
int reap(pid_t child) {
  int status = 0;
  int waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited < 0 ? -1 : status;
}

// In a forked child of `parent`: sets up the bounds, then runs the program. Never returns; a
// failed exec writes its errno to `errorPipe` for the parent.
[[noreturn]] void execBounded(const std::string& program, char* const* arguments,
                              const ProgramBounds& bounds, int errorPipe, pid_t parent) {
  int error = 0;
  // A session of its own: no controlling terminal (a password prompt fails at once rather than
  // waiting on the sysop's terminal), and a process group of its own to kill as a whole.
  setsid();
  // Its time limit is kept by the parent: should the parent be killed, the program goes too,
  // rather than run on unbounded.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
  if (getppid() != parent) _exit(127);
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0) error = errno;
  if (error == 0 && !bounds.workingDirectory.empty() &&
      chdir(bounds.workingDirectory.c_str()) != 0) {
    error = errno;
  }
  if (error == 0 && bounds.fileSizeLimit != 0) {
    // A write past the limit then fails with EFBIG instead of killing the program, which can
    // clean up; soft and hard limit alike, so that it cannot raise it again.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) error = errno;
    const rlim_t wanted = static_cast<rlim_t>(bounds.fileSizeLimit);
    limit.rlim_max = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    limit.rlim_cur = limit.rlim_max;
    if (error == 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) error = errno;
  }
  if (error == 0) {
    execvp(program.c_str(), arguments);
    error = errno;
  }
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Waits for the bounded `child` until it ends or `seconds` (0: no limit) have passed, then
// kills what is left of its process group (everything it started and left behind, or all of it
// at the time limit) and reaps it. The time is counted in the sleeps between looks rather than
// read from a clock, which a test may have frozen. Returns its wait status (-1 when waiting
// failed); `timedOut` tells whether the limit killed it.
int waitBounded(pid_t child, int seconds, bool& timedOut) {
  const long long limit = static_cast<long long>(seconds) * 1'000'000'000LL;
  long long slept = 0;
  long pause = FirstPollNanoseconds;
  timedOut = false;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so its process id (the group's) cannot be reused
    // before the group is killed below.
    const int result = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == child) break;
    if (result != 0 && errno != EINTR) break;
    if (seconds > 0 && slept >= limit) {
      timedOut = true;
      break;
    }
    timespec request{0, pause};
    if (seconds > 0) request.tv_nsec = static_cast<long>(std::min<long long>(pause, limit - slept));
    timespec remaining{};
    const long asked = request.tv_nsec;
    if (nanosleep(&request, &remaining) != 0) {
      slept += asked - remaining.tv_nsec;
    } else {
      slept += asked;
    }
    pause = std::min(pause * 2, LongestPollNanoseconds);
  }
  kill(-child, SIGKILL);
  return reap(child);
}

// Starts `argv[0]` with `argv` within `bounds` and waits for it; see runProgram.
int startBounded(const std::string& program, char* const* arguments, const ProgramBounds& bounds,
                 ProgramStop* stop) {
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(errorPipe[0]);
    execBounded(program, arguments, bounds, errorPipe[1], parent);
  }
  close(errorPipe[1]);
  if (child < 0) {
    close(errorPipe[0]);
    return -1;
  }
  // The pipe closes unread when the exec succeeds; an errno arrives when it failed.
  int error = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    reap(child);
    return -1;
  }
  bool timedOut = false;
  const int status = waitBounded(child, bounds.timeLimitSeconds, timedOut);
  if (stop != nullptr) {
    *stop = timedOut ? ProgramStop::TimeLimit
            : status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ
                ? ProgramStop::FileSizeLimit
                : ProgramStop::None;
  }
  return status < 0 ? -1 : exitCodeOf(status);
}

// Starts argv[0] along PATH with `argv` (within `bounds` when given) and waits for it. Returns
// its exit code, or -1 when it could not be started.
int spawnAndWait(const std::vector<std::string>& argv, const ProgramBounds* bounds,
                 ProgramStop* stop) {
  if (stop != nullptr) *stop = ProgramStop::None;
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const std::string program = programPath(argv[0]);
  if (program.empty()) return -1;
  // Our buffered output must come out before the child's.
  std::fflush(nullptr);
  int exitCode;
  if (bounds != nullptr) {
    exitCode = startBounded(program, arguments.data(), *bounds, stop);
  } else {
    pid_t child;
    // glibc reports a failed exec (no such program, not executable) through the return value
    // of posix_spawnp rather than as exit code 127, so a program that runs and returns 127 is
    // not taken for one that could not be started.
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
      return -1;
    }
    const int status = reap(child);
    exitCode = status < 0 ? -1 : exitCodeOf(status);
  }
  // The program may have created, removed or renamed anything (an archiver extracting
  // FILE_ID.DIZ under the letter case stored in the archive).
  forgetCachedDirectories();
  return exitCode;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, const ProgramBounds* bounds,
               ProgramStop* stop) {
  return spawnAndWait(argv, bounds, stop);
}

int runCommandProcessor(const std::string& commandLine, const ProgramBounds* bounds,
                        ProgramStop* stop) {
  const char* comspec = std::getenv("COMSPEC");
  const std::string processor = comspec != nullptr && *comspec != '\0' ? comspec : "/bin/sh";
  return spawnAndWait({processor, "-c", commandLine}, bounds, stop);
}

std::string quoteForShell(std::string_view text) {
  // Inside single quotes a POSIX shell takes every character literally; a single quote itself
  // ends the quoted text, is given escaped, and a new quoted text begins.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

int raiseFileHandleLimit(int wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (wanted > 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(wanted)) {
    rlimit raised = limit;
    // Without privilege only the soft limit moves, up to the hard limit.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? static_cast<rlim_t>(wanted)
                          : std::min(limit.rlim_max, static_cast<rlim_t>(wanted));
    setrlimit(RLIMIT_NOFILE, &raised);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

}  // namespace zub
