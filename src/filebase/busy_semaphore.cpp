// The busy semaphore FileBase.Bsy: an exclusive open of a file in the system directory.
#include "filebase/busy_semaphore.h"

#include "base/ascii_case.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/path_utils.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Permissions of a newly created semaphore file.
constexpr unsigned SemaphorePermissions = 0644;

// `path` with the extension ".BSY". An extension that already reads ".BSY" in another letter
// case is kept as written: on a file system whose names are case-sensitive, the board's other
// programs find the file under the spelling they use, "FileBase.Bsy".
std::string semaphorePath(std::string_view path) {
  std::string forced = replaceExtension(path, ".BSY");
  return equalIgnoringCase(forced, path) ? std::string(path) : forced;
}

}  // namespace

BusySemaphore::BusySemaphore(std::string_view path) : path_(semaphorePath(path)) {}

BusySemaphore::~BusySemaphore() = default;

SemaphoreResult BusySemaphore::acquireSemaphore(int retries) {
  if (!file_) {
    file_ = openSharedHandle(path_, OpenWrite | OpenCreate | OpenNoForeignLink,
                             Sharing::Exclusive, SemaphorePermissions, retries);
  }
  return file_ ? SemaphoreResult::Held : SemaphoreResult::NotHeld;
}

void BusySemaphore::releaseSemaphore() {
  if (!file_) return;
  file_->close();
  file_.reset();
  removeFile(path_, 0, false);
}

std::unique_ptr<BusySemaphore> takeFileBaseSemaphore(std::string_view systemPath, int waitSeconds) {
  auto semaphore =
      std::make_unique<BusySemaphore>(std::string(systemPath) + std::string(FileBaseBusyName));
  // A dry run makes no semaphore, but ends as a run would when none could be made.
  if (isDryRun()) {
    std::string reason;
    if (!mayOpenForWriting(semaphore->path(), &reason)) {
      reportMessage("Error: Can't create %s: %s\n", semaphore->path().c_str(), reason.c_str());
      exitRun(ExitFileBaseBusy);
    }
    return nullptr;
  }
  bool held = semaphore->acquireSemaphore(0) == SemaphoreResult::Held;
  if (!held && lastFailureWasLock()) {
    reportMessage("FileBase is BUSY: timeout in 15min\n");
    held = semaphore->acquireSemaphore(waitSeconds) == SemaphoreResult::Held;
    if (!held && lastFailureWasLock()) {
      reportMessage("TimeOut !\n");
      exitRun(ExitFileBaseBusy);
    }
  }
  // Only another holder is worth waiting for: whatever else kept the file from being opened
  // (as the running user may open it) is reported with the system's reason at once.
  if (!held) {
    reportMessage("Error: Can't create %s: %s\n", semaphore->path().c_str(),
                  lastFailureReason().c_str());
    exitRun(ExitFileBaseBusy);
  }
  return semaphore;
}

}  // namespace zub
