/*
 * Runs a program as a child process and collects its result. Output goes into two unnamed
 * temporary files, not pipes, and is read back after the child ends. An optional clock is frozen
 * by preloading faketime's library, which fakeTimeLibrary finds. With a time limit the parent
 * polls the child and kills it once the limit passes; without one it blocks until the child exits.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zub::test {

namespace {

// The whole content of the temporary file `file`.
std::string readBack(std::FILE* file) {
  std::string content;
  // The child writes through a descriptor that shares this file's offset, which is left at the end
  // of its output, so reading starts again from the beginning.
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  return content;
}

}  // namespace

std::string fakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    // The first readable path of the three wins; the search covers only these fixed locations.
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  ProcessResult result;
  // The library is preloaded directly rather than through the faketime wrapper: the wrapper
  // leaves a named semaphore behind when it is killed, and a later wrapper whose process id
  // happens to be the same then refuses to start.
  const std::string preload = options.fakeTime.empty() ? "" : fakeTimeLibrary();
  if (!options.fakeTime.empty() && preload.empty()) {
    ADD_FAILURE() << "faketime is not installed";
    return result;
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must stay alive and unchanged until execvp.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Temporary files rather than pipes: the child can write any amount without blocking.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "cannot create temporary files for the output of " << program;
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    return result;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Standard input comes from /dev/null so a program that reads it sees end of file at once and
    // does not wait. If any redirection fails, the child exits with 127, the same code as a failed
    // exec.
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0) {
      _exit(127);
    }
    if (!preload.empty()) {
      // These are set before options.environment is applied, so an entry named LD_PRELOAD or
      // FAKETIME there overrides them. setenv runs only in the child; the test's environment is
      // unchanged.
      setenv("LD_PRELOAD", preload.c_str(), 1);
      setenv("FAKETIME", options.fakeTime.c_str(), 1);
    }
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // When fork fails, exitCode stays -1 and both outputs stay empty.
  if (child < 0) {
    ADD_FAILURE() << "cannot start " << program;
  } else {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    for (;;) {
      // With no limit, waitpid blocks. With a limit, WNOHANG returns 0 while the child is still
      // running, and the loop sleeps 10 ms between polls. EINTR is retried.
      const int waited = waitpid(child, &status, options.timeLimit.count() > 0 ? WNOHANG : 0);
      if (waited == child || (waited < 0 && errno != EINTR)) break;
      if (waited == 0 && std::chrono::steady_clock::now() >= deadline) {
        // The killed child is reaped with a blocking wait so that its status is filled and no
        // zombie remains.
        kill(child, SIGKILL);
        result.timedOut = true;
        waitpid(child, &status, 0);
        break;
      }
      if (waited == 0) usleep(10000);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // Example: a child killed at the time limit by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    result.out = readBack(out);
    result.err = readBack(err);
  }
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace zub::test
