// The run lock ZubRun.Lck.
#include "driver/run_lock.h"

#include <string>

#include "base/console.h"
#include "base/fatal_exit.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Permissions of a newly created lock file; it holds nothing.
constexpr unsigned LockPermissions = 0644;

}  // namespace

std::unique_ptr<SharedFile> takeRunLock(std::string_view systemPath, int waitSeconds) {
  const std::string path = std::string(systemPath) + std::string(RunLockName);
  // A dry run creates nothing: without the file no run can hold the board, and a file it
  // cannot open for reading holds no lock it could wait for.
  const bool dryRun = isDryRun();
  if (dryRun && pathStatus(path) == 0) return nullptr;
  // No lock file is made or opened where a link somebody else planted points.
  auto lock = dryRun ? openSharedHandle(path, OpenRead | OpenNoForeignLink, Sharing::Exclusive, 0,
                                        waitSeconds)
                     : openSharedHandle(path, OpenWrite | OpenCreate | OpenNoForeignLink,
                                        Sharing::Exclusive, LockPermissions, waitSeconds);
  if (dryRun && !lock && !lastFailureWasLock()) return nullptr;
  if (!lock && !lastFailureWasLock()) {
    // A lock file made by another user (root's cron) may not be writable by this one; a lock
    // needs no more than reading it.
    const std::string reason = lastFailureReason();
    lock = openSharedHandle(path, OpenRead | OpenNoForeignLink, Sharing::Exclusive, 0,
                            waitSeconds);
    if (!lock && !lastFailureWasLock()) {
      reportMessage("Error: Can't create %s: %s\n", path.c_str(), reason.c_str());
      exitRun(ExitOtherRun);
    }
  }
  if (!lock) {
    reportMessage("Another ZUB run holds %s\n", path.c_str());
    exitRun(ExitOtherRun);
  }
  return lock;
}

}  // namespace zub
