// Running a program from a test: arguments, added environment variables, working directory and
// optionally a fixed clock through faketime; standard output, standard error and the exit code
// are captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zub::test {

struct ProcessOptions {
  // Variables set for the program on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The program's working directory; empty keeps the test's.
  std::filesystem::path workingDirectory;
  // When not empty, the program runs with faketime's library preloaded and FAKETIME set to this
  // text, for example "2026-03-05 09:07:03" (frozen) or "@2026-03-05 09:07:03" (running from
  // then), as `faketime -f` would run it.
  std::string fakeTime;
  // When not zero, the program is killed once it has run this long (see ProcessResult).
  std::chrono::seconds timeLimit{0};
};

struct ProcessResult {
  int exitCode = -1;  // the exit code; 128 + signal when killed by a signal; -1 when no process could be made
  std::string out;    // everything written to standard output
  std::string err;    // everything written to standard error
  bool timedOut = false;  // killed at the time limit
};

// The library faketime preloads, or "" when faketime is not installed.
std::string fakeTimeLibrary();

// Runs `program` with `arguments` (not counting argv[0]) and standard input from /dev/null, and
// waits for it. A program that cannot be found or executed exits with 127, as in a shell.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace zub::test
