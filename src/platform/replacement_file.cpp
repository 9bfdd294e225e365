// ReplacementFile: a file written whole under a sibling name and renamed over its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {
namespace {

// Gives the open file `fd` the owner, group and permission bits of `model`, as far as this
// process may: owner and group first, since changing them may clear set-id bits that the mode
// then restores; where the owner may not be given away (that needs root), the group may still be
// one of ours. Given through the descriptor, as the name could be made to point elsewhere
// meanwhile. False when not all of them could be given.
bool copyOwnership(int fd, const struct stat& model) {
  const bool owned = fchown(fd, model.st_uid, model.st_gid) == 0 ||
                     fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0;
  return fchmod(fd, model.st_mode & 07777) == 0 && owned;
}

// The host path of `path` with its directory found as every path is and its file name taken as
// written. The sibling's name is the program's own scratch name, and whatever stands under exactly
// that name is removed before it is created: no other letter case of it concerns the program, so
// it is not looked up (a lookup reads the directory, which each new sibling changes again).
std::string hostPathAsWritten(std::string_view path) {
  size_t nameStart = path.size();
  while (nameStart > 0 && !isPathSeparator(path[nameStart - 1])) --nameStart;
  if (nameStart == 0 && path.size() >= 2 && path[1] == ':') nameStart = 2;
  const std::string_view name = path.substr(nameStart);
  if (name.empty()) return {};
  if (nameStart == 0) return std::string(name);
  std::string directory = hostPath(path.substr(0, nameStart));
  if (directory.empty()) return {};
  if (directory.back() != '/') directory += '/';
  return directory + std::string(name);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target, std::string sibling, std::string siblingHost,
                                 int fd, bool textMode, bool device)
    : target_(std::move(target)),
      sibling_(std::move(sibling)),
      siblingHost_(std::move(siblingHost)),
      file_(std::make_unique<SharedFile>(fd, textMode, false)),
      device_(device) {}

ReplacementFile::~ReplacementFile() {
  if (!placed_ && !kept_) removeSibling();
}

std::string ReplacementFile::replacementSiblingPath(std::string_view target) {
  size_t name = target.size();
  while (name > 0 && !isPathSeparator(target[name - 1]) && target[name - 1] != ':') --name;
  std::string sibling(target.substr(0, name));
  sibling += '.';
  sibling += target.substr(name);
  sibling += ".new";
  return sibling;
}

std::unique_ptr<ReplacementFile> ReplacementFile::create(std::string_view target,
                                                         std::string_view sibling, bool textMode,
                                                         bool targetAsWritten) {
  platform::setLastFailureWasLock(false);
  std::string targetHost = targetAsWritten ? hostPathAsWritten(target) : hostPath(target);
  if (targetHost.empty()) return nullptr;
  struct stat targetStatus;
  if (lstat(targetHost.c_str(), &targetStatus) == 0) {
    if (S_ISDIR(targetStatus.st_mode)) return nullptr;
    if (S_ISCHR(targetStatus.st_mode)) {
      const int fd = ::open(targetHost.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return nullptr;
      return std::unique_ptr<ReplacementFile>(new ReplacementFile(
          std::string(target), std::string(target), targetHost, fd, textMode, true));
    }
    // A link is replaced, not followed; but a link to a device or a directory is not ours to
    // replace either.
    struct stat linked;
    if (S_ISLNK(targetStatus.st_mode) && stat(targetHost.c_str(), &linked) == 0 &&
        !S_ISREG(linked.st_mode)) {
      return nullptr;
    }
  }
  const std::string host = hostPathAsWritten(sibling);
  if (host.empty()) return nullptr;
  // Whatever stands under the sibling's name is removed, never opened: unlink takes a link away
  // without touching what it points to. A directory there is not ours to remove.
  struct stat status;
  if (lstat(host.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode) || unlink(host.c_str()) != 0) return nullptr;
    platform::forgetCachedDirectoryOf(host);
  }
  // O_EXCL with O_CREAT never follows a link and fails when anything appeared under the name
  // since: the file opened is always the one created here.
  const int fd =
      ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  platform::forgetCachedDirectoryOf(host);
  std::unique_ptr<ReplacementFile> file(
      new ReplacementFile(std::string(target), std::string(sibling), host, fd, textMode, false));
  if (targetAsWritten) file->targetHost_ = std::move(targetHost);
  return file;
}

std::string ReplacementFile::targetHostPath() const {
  return targetHost_.empty() ? hostPath(target_) : targetHost_;
}

bool ReplacementFile::complete(bool sync) {
  if (completed_) return true;
  bool written = !file_->failed() && (sync && !device_ ? file_->syncToDisk() : file_->flush());
  if (written && !device_) {
    // The new file keeps the mode, owner and group of the one it replaces, so the board's other
    // programs keep the access they had; what this process may not give stays its own.
    struct stat target;
    const std::string targetHost = targetHostPath();
    if (!targetHost.empty() && stat(targetHost.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      copyOwnership(file_->descriptor(), target);
    }
  }
  written = file_->close() && written;
  if (!written) {
    removeSibling();
    return false;
  }
  completed_ = true;
  return true;
}

bool ReplacementFile::putInPlace() {
  if (!completed_ || placed_) return placed_;
  if (device_) {
    placed_ = true;
    return true;
  }
  const std::string targetHost = targetHostPath();
  if (targetHost.empty() || rename(siblingHost_.c_str(), targetHost.c_str()) != 0) {
    removeSibling();
    return false;
  }
  platform::forgetCachedDirectoryOf(siblingHost_);
  platform::forgetCachedDirectoryOf(targetHost);
  placed_ = true;
  return true;
}

void ReplacementFile::removeSibling() {
  file_->close();
  completed_ = false;
  if (device_) return;
  if (unlink(siblingHost_.c_str()) == 0) platform::forgetCachedDirectoryOf(siblingHost_);
}

std::string linkTarget(std::string_view path) {
  const std::string host = hostPath(path);
  struct stat status;
  if (host.empty() || lstat(host.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return std::string(path);
  }
  char resolved[PATH_MAX];
  return realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : std::string(path);
}

}  // namespace zub
