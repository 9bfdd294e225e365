// POSIX file calls of the message-base library. Errors become the library's codes here.
#include "msgapi/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "msgapi/message_area.h"

namespace zub {

// A value of -1 means no descriptor is held, either from default construction or after release(),
// so nothing is closed then.
UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// The self-check matters: without it, assigning an object to itself would close its own descriptor
// and then take back the closed number.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

// open(2) with `flags` and mode 0666 for creation, retried when a signal interrupts it; errno
// tells the failure.
UniqueFd openWithFlags(const std::string& path, int flags) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started with exec, and O_NOCTTY stops an
    // opened terminal from becoming the controlling terminal. The mode only matters when `flags`
    // holds O_CREAT.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

UniqueFd openExistingFile(const std::string& path, MsgApiError& error) {
  // With O_NOFOLLOW, a symbolic link as the last path component makes open fail with ELOOP, which
  // leads to the owner check below.
  UniqueFd fd = openWithFlags(path, O_RDWR | O_NOFOLLOW);
  struct stat file;
  if (fd.valid()) {
    if (::fstat(fd.get(), &file) != 0) {
      error = errorFromErrno(errno);
      return UniqueFd();
    }
    // A directory, device or FIFO opens but gives AccessDenied, and returning an empty UniqueFd
    // closes it.
    error = S_ISREG(file.st_mode) ? MsgApiError::None : MsgApiError::AccessDenied;
    return error == MsgApiError::None ? std::move(fd) : UniqueFd();
  }
  if (errno != ELOOP) {
    error = errorFromErrno(errno);
    return fd;
  }
  // A symbolic link: it is followed when its owner is the owner of the file it leads to, and
  // only when the name is still the same link after the open.
  struct stat link, again;
  // The link's own identity is recorded here, before the open, so that the check after the open
  // can tell whether the name was swapped meanwhile.
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    error = MsgApiError::AccessDenied;
    return UniqueFd();
  }
  fd = openWithFlags(path, O_RDWR);
  if (!fd.valid()) {
    error = errorFromErrno(errno);
    return fd;
  }
  // For example, a link owned by uid 1000 that leads to a file owned by uid 0 is refused, and so
  // is a name that no longer has the dev/inode of the link seen before.
  bool allowed = ::fstat(fd.get(), &file) == 0 && S_ISREG(file.st_mode) &&
                 ::lstat(path.c_str(), &again) == 0 && sameFile(again, link) &&
                 link.st_uid == file.st_uid;
  error = allowed ? MsgApiError::None : MsgApiError::AccessDenied;
  return allowed ? std::move(fd) : UniqueFd();
}

UniqueFd createExclusive(const std::string& path, int flags, bool& exists, MsgApiError& error) {
  UniqueFd fd = openWithFlags(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW);
  // Because of O_NOFOLLOW with O_EXCL, a dangling symbolic link also fails with EEXIST, so it
  // counts as existing and is never created through.
  exists = !fd.valid() && errno == EEXIST;
  error = fd.valid() ? MsgApiError::None : errorFromErrno(errno);
  return fd;
}

bool namesOpenFile(const std::string& path, int fd) {
  struct stat name, file;
  // lstat is used so that a link leading to the open file does not count as naming it.
  return ::lstat(path.c_str(), &name) == 0 && ::fstat(fd, &file) == 0 && sameFile(name, file);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // For example, "base" gives ".", "/base" gives "/" and "/a/b/base" gives "/a/b".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

MsgApiError writeAt(int fd, std::span<const uint8_t> data, uint64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                         static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    // A write that stores nothing without an error leaves no room: the disk is full.
    if (n == 0) return MsgApiError::DiskFull;
    done += static_cast<size_t>(n);
  }
  return MsgApiError::None;
}

MsgApiError writeZerosAt(int fd, uint64_t count, uint64_t offset) {
  // The buffer is capped at 64 KiB. A count of 150000 is written as 65536, 65536 and 18928 bytes.
  // A count of 0 writes nothing.
  const std::vector<uint8_t> zeros(count < 65536 ? count : 65536, 0);
  while (count > 0) {
    size_t piece = count < zeros.size() ? count : zeros.size();
    MsgApiError error = writeAt(fd, std::span(zeros.data(), piece), offset);
    if (error != MsgApiError::None) return error;
    count -= piece;
    offset += piece;
  }
  return MsgApiError::None;
}

MsgApiError readAt(int fd, std::span<uint8_t> data, uint64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pread(fd, data.data() + done, data.size() - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    // pread returning 0 means the file ended before the span was filled, which the library treats
    // as a damaged structure.
    if (n == 0) return MsgApiError::CorruptedFile;
    done += static_cast<size_t>(n);
  }
  return MsgApiError::None;
}

int64_t fileLength(int fd, MsgApiError& error) {
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    error = errorFromErrno(errno);
    return -1;
  }
  error = MsgApiError::None;
  return status.st_size;
}

MsgApiError truncateFile(int fd, uint64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return errorFromErrno(errno);
  return MsgApiError::None;
}

MsgApiError flushFile(int fd) {
  // fdatasync fails with EINVAL on files that do not support syncing, and that case is taken as
  // success.
  if (::fdatasync(fd) != 0 && errno != EINVAL) return errorFromErrno(errno);
  return MsgApiError::None;
}

namespace {

// The lock request for byte 0 of the file.
struct flock firstByte(short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 1;
  return request;
}

}  // namespace

MsgApiError lockFirstByte(int fd) {
  struct flock request = firstByte(F_WRLCK);
  // F_SETLK never waits. A conflicting lock gives EAGAIN or EACCES, since POSIX allows either.
  // Record locks belong to the process, so closing any descriptor of this file in the process
  // drops them.
  while (::fcntl(fd, F_SETLK, &request) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return MsgApiError::InUse;
    return errorFromErrno(errno);
  }
  return MsgApiError::None;
}

void unlockFirstByte(int fd) {
  struct flock request = firstByte(F_UNLCK);
  ::fcntl(fd, F_SETLK, &request);
}

bool firstByteLockedElsewhere(int fd) {
  struct flock request = firstByte(F_WRLCK);
  // F_GETLK reports only locks of other processes, so this process's own lock leaves l_type as
  // F_UNLCK. A failed call counts as not locked.
  return ::fcntl(fd, F_GETLK, &request) == 0 && request.l_type != F_UNLCK;
}

MsgApiError lockWholeFile(int fd) {
  // flock locks belong to the open file description, so another open of the same file in this
  // process conflicts too.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return MsgApiError::InUse;
    return errorFromErrno(errno);
  }
  return MsgApiError::None;
}

}  // namespace zub
