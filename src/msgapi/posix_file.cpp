// POSIX file calls of the message-base library. Errors become the library's codes here.
#include "msgapi/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "msgapi/message_area.h"

namespace zub {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd openFile(const std::string& path, int flags, MsgApiError& error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  error = fd < 0 ? errorFromErrno(errno) : MsgApiError::None;
  return UniqueFd(fd);
}

UniqueFd createExclusive(const std::string& path, int flags, bool& exists, MsgApiError& error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  exists = fd < 0 && errno == EEXIST;
  error = fd < 0 ? errorFromErrno(errno) : MsgApiError::None;
  return UniqueFd(fd);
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

}  // namespace zub
