// Starting other programs and waiting for them, quoting for the command processor, and the
// limit of open file handles.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

extern char** environ;

namespace zub {
namespace {

// Starts argv[0] along PATH with `argv` and waits for it. Returns its exit code, or -1 when it
// could not be started.
int spawnAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // Our buffered output must come out before the child's.
  std::fflush(nullptr);
  // A program named with a path (C:\UTIL\ZIP, tools/zip) is found through the drive map and
  // without regard to case like any file; a bare name is searched along PATH.
  std::string program = argv[0];
  if (program.find_first_of("\\/") != std::string::npos ||
      (program.size() >= 2 && program[1] == ':')) {
    program = hostPath(program);
    if (program.empty()) return -1;
  }
  pid_t child;
  // glibc reports a failed exec (no such program, not executable) through the return value of
  // posix_spawnp rather than as exit code 127, so a program that runs and returns 127 is not
  // taken for one that could not be started.
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  int waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // The program may have created, removed or renamed anything (an archiver extracting
  // FILE_ID.DIZ under the letter case stored in the archive).
  forgetCachedDirectories();
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // DOS programs are not killed by signals. A killed program did start, so it is not -1 (which
  // would make the caller run the command again through the command processor); it is given
  // the code a shell reports for it, 128 + the signal number.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv) { return spawnAndWait(argv); }

int runCommandProcessor(const std::string& commandLine) {
  const char* comspec = std::getenv("COMSPEC");
  const std::string processor = comspec != nullptr && *comspec != '\0' ? comspec : "/bin/sh";
  return spawnAndWait({processor, "-c", commandLine});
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
