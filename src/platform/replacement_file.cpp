// ReplacementFile: a file written whole under a sibling name and renamed over its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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
// written (Naming::Own): no other letter case of the name concerns the program, so it is not
// looked up (a lookup reads the directory, which each file put in place changes again).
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

// True when the file whose status is `status` has the owner, group and permission bits of
// `model` already.
bool sameOwnership(const struct stat& status, const struct stat& model) {
  return status.st_uid == model.st_uid && status.st_gid == model.st_gid &&
         (status.st_mode & 07777) == (model.st_mode & 07777);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target, std::string sibling, int fd, bool textMode,
                                 bool device, bool spare)
    : target_(std::move(target)),
      sibling_(std::move(sibling)),
      // A spare written over is cut at the end of what was written when it is completed.
      file_(std::make_unique<SharedFile>(fd, textMode, false, spare)),
      device_(device),
      spare_(spare) {}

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

namespace {

// The part of `path` after its last separator (or drive colon).
std::string_view lastComponent(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1]) && path[start - 1] != ':') --start;
  return path.substr(start);
}

// `name` in the directory of the host path `host`.
std::string besideHost(const std::string& host, std::string_view name) {
  const size_t slash = host.rfind('/');
  std::string result = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  result += name;
  return result;
}

// Opens the spare `host` to be written over, when it is one: a regular file whose only name is
// this one, owned by this process or by `targetOwner` (the owner of the file it is to replace, to
// whom copyOwnership gave the spare when it was made). Opened without following a link or
// waiting on a FIFO, and checked as opened, so nothing that appears under the name meanwhile is
// written through. -1 when there is none to write over.
int openSpare(const std::string& host, uid_t targetOwner, struct stat& status) {
  const int fd = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  static const uid_t ourselves = geteuid();
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      (status.st_uid != ourselves && status.st_uid != targetOwner) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Records the reason of the failure just seen and gives null.
std::unique_ptr<ReplacementFile> failed(int error) {
  platform::setLastFailureReason(error);
  return nullptr;
}

}  // namespace

std::unique_ptr<ReplacementFile> ReplacementFile::create(std::string_view target,
                                                         std::string_view sibling, bool textMode,
                                                         Naming naming, Replaced replaced) {
  platform::setLastFailureWasLock(false);
  // Found once: the directory listings that finding a name in another letter case may need are
  // not read again when the file is completed and put in place.
  const std::string foundHost = naming == Naming::Own ? hostPathAsWritten(target) : hostPath(target);
  if (foundHost.empty()) return failed(ENOENT);
  const std::string_view siblingName = lastComponent(sibling);
  if (siblingName.empty()) return failed(EINVAL);
  struct stat targetStatus;
  const bool targetExists = lstat(foundHost.c_str(), &targetStatus) == 0;
  if (targetExists) {
    if (S_ISDIR(targetStatus.st_mode)) return failed(EISDIR);
    if (S_ISCHR(targetStatus.st_mode) && !isDryRun()) {
      const int fd = ::open(foundHost.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return failed(errno);
      std::unique_ptr<ReplacementFile> device(new ReplacementFile(
          std::string(target), std::string(target), fd, textMode, true, false));
      device->targetHost_ = device->siblingHost_ = foundHost;
      return device;
    }
    // A link is replaced, not followed; but a link to a device or a directory is not ours to
    // replace either.
    struct stat linked;
    if (S_ISLNK(targetStatus.st_mode) && stat(foundHost.c_str(), &linked) == 0 &&
        !S_ISREG(linked.st_mode)) {
      return failed(EISDIR);
    }
  }
  // A dry run writes nothing beside the target: the new file goes to the run's own directory,
  // under a name of its own, once the target's directory is one the new file could be made in.
  static unsigned dryRunFiles = 0;
  const std::string& dryRun = platform::dryRunDirectory();
  if (!dryRun.empty()) {
    const std::string directory = besideHost(foundHost, ".");
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failed(errno);
  }
  const std::string host = dryRun.empty() ? besideHost(foundHost, siblingName)
                                          : dryRun + "/" + std::to_string(++dryRunFiles);
  const bool spare = replaced == Replaced::KeptAsSpare && dryRun.empty();
  struct stat spareStatus;
  int fd = spare ? openSpare(host, targetExists ? targetStatus.st_uid : static_cast<uid_t>(-1),
                             spareStatus)
                 : -1;
  const bool reused = fd >= 0;
  if (fd < 0) {
    // Whatever stands under the sibling's name is removed, never opened: unlink takes a link
    // away without touching what it points to. A directory there is not ours to remove.
    struct stat status;
    if (lstat(host.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return failed(EISDIR);
      if (unlink(host.c_str()) != 0) return failed(errno);
      platform::forgetCachedDirectoryOf(host);
    }
    // O_EXCL with O_CREAT never follows a link and fails when anything appeared under the name
    // since: the file opened is always the one created here.
    fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0666);
    if (fd < 0) return failed(errno);
    platform::forgetCachedDirectoryOf(host);
  }
  std::unique_ptr<ReplacementFile> file(new ReplacementFile(
      std::string(target), std::string(sibling), fd, textMode, false, spare));
  file->siblingHost_ = host;
  file->targetHost_ = foundHost;
  if (reused) {
    file->reusedOwner_ = spareStatus.st_uid;
    file->reusedGroup_ = spareStatus.st_gid;
    file->reusedMode_ = spareStatus.st_mode;
    file->reused_ = true;
  }
  if (naming == Naming::AsWritten) {
    file->targetHost_ = besideHost(foundHost, lastComponent(target));
    if (file->targetHost_ != foundHost) file->formerHost_ = foundHost;
    for (const std::string& name : caseVariants(target)) {
      std::string spelling = besideHost(foundHost, name);
      if (spelling != file->targetHost_) file->otherSpellings_.push_back(std::move(spelling));
    }
  }
  return file;
}

bool ReplacementFile::complete(bool sync) {
  if (completed_) return true;
  bool written = !file_->failed() && (sync && !device_ ? file_->syncToDisk() : file_->flush());
  if (written && !device_) {
    // The new file keeps the mode, owner and group of the one it replaces (or of the one found
    // under another letter case), so the board's other programs keep the access they had; what
    // this process may not give stays its own.
    const std::string& model = formerHost_.empty() ? targetHost_ : formerHost_;
    struct stat target;
    if (stat(model.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      // A spare written over mostly has them already, given when it was made.
      struct stat spare{};
      spare.st_uid = reusedOwner_;
      spare.st_gid = reusedGroup_;
      spare.st_mode = reusedMode_;
      if (!reused_ || !sameOwnership(spare, target)) copyOwnership(file_->descriptor(), target);
    }
  }
  written = file_->close() && written;
  if (!written) {
    removeSibling();
    return false;
  }
  file_.reset();
  completed_ = true;
  return true;
}

bool ReplacementFile::putInPlace() {
  if (!completed_ || placed_) return placed_;
  if (device_) {
    placed_ = true;
    return true;
  }
  // A dry run puts nothing in place.
  if (isDryRun()) {
    removeSibling();
    return true;
  }
  // A regular file in the target's place becomes the spare: the two swap names in one step.
  // A link there is replaced as always (it is no spare of ours), and so is everything on a file
  // system that cannot swap names.
  struct stat target;
  bool swapped = false;
  if (spare_ && lstat(targetHost_.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    swapped = renameat2(AT_FDCWD, siblingHost_.c_str(), AT_FDCWD, targetHost_.c_str(),
                        RENAME_EXCHANGE) == 0;
  }
  if (!swapped && rename(siblingHost_.c_str(), targetHost_.c_str()) != 0) {
    platform::setLastFailureReason(errno);
    removeSibling();
    return false;
  }
  platform::forgetCachedDirectoryOf(siblingHost_);
  placed_ = true;
  // The spellings in other letter cases go, unless they are no regular file (a link, a
  // directory: not ours).
  for (const std::string& spelling : otherSpellings_) {
    struct stat other;
    if (lstat(spelling.c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
        unlink(spelling.c_str()) == 0) {
      platform::forgetCachedDirectoryOf(spelling);
    }
  }
  return true;
}

bool ReplacementFile::copyTo(std::string_view path) const {
  if (!completed_) return false;
  const std::string host = hostPath(path);
  if (host.empty()) {
    platform::setLastFailureReason(ENOENT);
    return false;
  }
  const int from = ::open(siblingHost_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  const int to =
      from < 0 ? -1
               : ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC |
                                          O_NOCTTY, 0666);
  bool copied = to >= 0;
  int error = copied ? 0 : errno;
  char block[64 * 1024];
  while (copied) {
    const ssize_t got = ::read(from, block, sizeof block);
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < got;) {
      const ssize_t put = ::write(to, block + done, static_cast<size_t>(got - done));
      copied = put > 0;
      if (copied) done += put;
    }
  }
  if (!copied && error == 0) error = errno != 0 ? errno : ENOSPC;
  if (from >= 0) ::close(from);
  if (to >= 0 && ::close(to) != 0 && copied) {
    copied = false;
    error = errno;
  }
  if (!copied) platform::setLastFailureReason(error);
  return copied;
}

void ReplacementFile::removeSibling() {
  if (file_) file_->close();
  completed_ = false;
  if (device_) return;
  if (unlink(siblingHost_.c_str()) == 0) platform::forgetCachedDirectoryOf(siblingHost_);
}

std::string linkTarget(std::string_view path) {
  const std::string host = hostPath(path);
  struct stat status;
  if (host.empty() || lstat(host.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) ||
      isForeignLink(path)) {
    return std::string(path);
  }
  char resolved[PATH_MAX];
  return realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : std::string(path);
}

}  // namespace zub
