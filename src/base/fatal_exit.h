// The exit codes of the program, and the one way a fatal condition ends the run.
//
// A fatal condition throws FatalExit with its code; main catches it, runs the exit routine when
// it is installed, and returns the code. Every component therefore stays testable in-process.
#pragma once

#include <exception>

namespace zub {

enum ExitCode : int {
  ExitNormal = 0,
  ExitConfigError = 1,
  ExitUsage = 2,
  ExitConfigMissing = 4,
  ExitFileBaseBusy = 5,
  ExitOtherRun = 6,  // another run holds the board (its run lock or the status log)
  ExitPrefixTooLong = 10,
  ExitDatesNotSaved = 249,
  ExitMsgApiInit = 250,
  ExitAnnounceFailed = 251,  // an announcement area could not be opened or posted to
  ExitListCreate = 252,  // a list could not be created or written whole
  ExitBoardDataUnreadable = 253,
  ExitStatusLogOpen = 254,
  ExitOutOfMemory = 255,
};

class FatalExit : public std::exception {
 public:
  explicit FatalExit(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "fatal exit"; }

 private:
  int code_;
};

// Ends the run with `code` (the caller has already written its message).
[[noreturn]] inline void exitRun(int code) { throw FatalExit(code); }

}  // namespace zub
