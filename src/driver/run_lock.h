// The run lock: one ZUB run per board at a time. A run holds an exclusive flock(2) lock on
// ZubRun.Lck in the board's system directory from before it reads or writes anything of the board
// until it ends; the kernel lets go of it when the process ends, however it ends. The file itself
// stays: its existence blocks nobody.
#pragma once

#include <memory>
#include <string_view>

namespace zub {

class SharedFile;

// The lock file's name in the system directory.
constexpr std::string_view RunLockName = "ZubRun.Lck";

// Takes the lock on `systemPath` + "ZubRun.Lck", creating the file when it is missing, and
// waits up to `waitSeconds` for another run holding it. Ends the run with exit code 6: with
// "Another ZUB run holds <lock file>" when the other run did not end in time, with "Error: Can't
// create <lock file>: <reason>" when the file can be neither created nor opened. Returns the
// open lock file; the lock lasts as long as it is open.
//
// A dry run waits for another run in the same way, so that it does not read what that run is
// changing, but creates no lock file: it returns null when there is none to lock.
std::unique_ptr<SharedFile> takeRunLock(std::string_view systemPath, int waitSeconds);

}  // namespace zub
