// Opening files with DOS sharing modes (as flock(2) locks) and the buffered SharedFile stream
// with DOS text mode.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

bool lastFailureLock = false;
int lastFailureError = 0;  // errno of the last open that failed for another reason than a lock

// What one open asks of the host.
struct OpenRequest {
  int hostFlags = 0;  // O_RDONLY / O_WRONLY / O_RDWR, O_CREAT, O_APPEND
  bool writing = false;
  bool truncate = false;
  bool replace = false;  // truncate by cutting at close (write-only, not appending)
  bool text = false;
  bool append = false;
  bool noForeignLink = false;  // OpenNoForeignLink
};

enum class Attempt { Opened, LockConflict, Failed };

// The flock(2) operation for `sharing`, 0 for none. DOS deny-write lets others read: a reader
// that denies writing shares its lock with other readers, a writer that denies writing must be
// the only one.
int lockOperation(Sharing sharing, bool writing) {
  switch (sharing) {
    case Sharing::DenyNone:
      return 0;
    case Sharing::DenyWrite:
      return writing ? LOCK_EX : LOCK_SH;
    case Sharing::Exclusive:
      return LOCK_EX;
  }
  return 0;
}

// The last of the `size` bytes of the file `host` open as `stream`, or 0 when it cannot be read.
// Reads through the stream's descriptor when it is open for reading too; otherwise through a
// descriptor of its own, whose closing leaves the flock lock of the stream's descriptor alone,
// as flock locks belong to a descriptor's open file description.
char lastByte(int stream, const std::string& host, off_t size) {
  if (size <= 0) return 0;
  char last = 0;
  if (pread(stream, &last, 1, size - 1) == 1) return last;
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  if (pread(fd, &last, 1, size - 1) != 1) last = 0;
  ::close(fd);
  return last;
}

// Readies the regular file `fd` (`host`, `size` bytes) for appending text: DOS editors end
// text files with Ctrl-Z, and lines appended after it would be hidden from every text-mode
// reader, so a trailing Ctrl-Z is taken away; a last line without its line end (a file saved so,
// or one that ends in a bare CR) is given one, so that the first appended line stays a line of
// its own. That line end is written at once; should it fail (a full disk), the appends after it
// fail too and are reported as theirs. False when the Ctrl-Z cannot be taken away.
bool readyForTextAppend(int fd, const std::string& host, off_t size) {
  char last = lastByte(fd, host, size);
  if (last == kCtrlZ) {
    if (ftruncate(fd, size - 1) != 0) return false;
    last = lastByte(fd, host, --size);
  }
  if (size != 0 && last != '\n') {
    const ssize_t written = ::write(fd, "\r\n", 2);
    (void)written;
  }
  return true;
}

// Opens the host path `host` with `flags` under OpenNoForeignLink: a path that is not a symbolic
// link is opened without following one (so none can be put there meanwhile); a link is followed
// only when its owner owns what it points to, and never to create a file. The link is looked at
// before and after the open, and must be the same link both times. -1 on failure.
int openWithoutForeignLink(const std::string& host, int flags, unsigned permissions) {
  int fd = ::open(host.c_str(), flags | O_NOFOLLOW, permissions);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat before;
  if (lstat(host.c_str(), &before) != 0 || !S_ISLNK(before.st_mode)) return -1;
  fd = ::open(host.c_str(), flags & ~O_CREAT, permissions);
  if (fd < 0) return -1;
  struct stat target;
  struct stat after;
  if (fstat(fd, &target) != 0 || lstat(host.c_str(), &after) != 0 ||
      after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      after.st_uid != before.st_uid || target.st_uid != before.st_uid) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Closes `fd` when it is open and records `error` as the reason of the failed open.
Attempt openFailed(int fd, int error) {
  if (fd >= 0) ::close(fd);
  lastFailureError = error;
  return Attempt::Failed;
}

// Opens `path` once. On Opened `fd` holds the open, locked and (when asked) truncated file.
Attempt openOnce(std::string_view path, const OpenRequest& request, Sharing sharing,
                 unsigned permissions, int& fd) {
  fd = -1;
  const std::string host = hostPath(path);
  if (host.empty()) return openFailed(fd, ENOENT);
  const bool mayCreate = (request.hostFlags & O_CREAT) != 0;
  struct stat before;
  const bool existed = !mayCreate || lstat(host.c_str(), &before) == 0;

  // O_TRUNC is never passed: the file may be locked by another process, and truncating before
  // our lock is held would destroy its data. The truncation follows the lock below.
  // O_CLOEXEC keeps the descriptor out of the programs we start: a child holding a copy of the
  // open file description would keep its lock after we close the file.
  // O_NONBLOCK keeps the open itself from waiting: a FIFO would wait for its other end, and a
  // file under a lease (a Samba oplock) would wait for the lease break. The lease case fails
  // with EWOULDBLOCK after starting the break, which is a sharing conflict to retry. Reads and
  // writes block again as usual once the file is open.
  const int flags = request.hostFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd = request.noForeignLink ? openWithoutForeignLink(host, flags, permissions)
                             : ::open(host.c_str(), flags, permissions);
  if (fd < 0) return errno == EWOULDBLOCK ? Attempt::LockConflict : openFailed(fd, errno);
  if (!existed) platform::forgetCachedDirectoryOf(host);
  // F_SETFL takes only the status flags (O_APPEND among them) of what the open was given, so
  // those need not be asked for first.
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return openFailed(fd, errno);

  struct stat status;
  // Linux opens a directory for reading; DOS does not open directories as files at all.
  if (fstat(fd, &status) != 0) return openFailed(fd, errno);
  if (S_ISDIR(status.st_mode)) return openFailed(fd, EISDIR);
  // Devices (NUL is /dev/null) have no sharing: locking /dev/null would make two writers of
  // NUL, in this or another process, exclude each other.
  const int operation = S_ISCHR(status.st_mode) ? 0 : lockOperation(sharing, request.writing);
  // flock locks belong to the open file description, not to the process (unlike fcntl record
  // locks, which a process never conflicts with and loses on any close of the file). So two
  // opens of one file in this program exclude each other as two DOS handles would, and closing
  // the descriptor releases exactly this open's lock.
  if (operation != 0) {
    int result;
    do {
      result = flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      if (errno != EWOULDBLOCK) return openFailed(fd, errno);
      ::close(fd);
      return Attempt::LockConflict;
    }
  }
  // Only regular files can be truncated; ftruncate of /dev/null fails.
  if (request.truncate && !request.replace && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
    return openFailed(fd, errno);
  }
  if (request.append && request.text && S_ISREG(status.st_mode) &&
      !readyForTextAppend(fd, host, status.st_size)) {
    return openFailed(fd, errno);
  }
  return Attempt::Opened;
}

// Opens with up to `retries` more attempts, one second apart, while the failure is a lock
// conflict.
std::unique_ptr<SharedFile> openWithRetries(std::string_view path, const OpenRequest& request,
                                            Sharing sharing, unsigned permissions, int retries) {
  for (int attempt = 0;; ++attempt) {
    int fd = -1;
    switch (openOnce(path, request, sharing, permissions, fd)) {
      case Attempt::Opened: {
        struct stat status;
        const bool cut = request.replace && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        return std::make_unique<SharedFile>(fd, request.text, request.append, cut);
      }
      case Attempt::Failed:
        lastFailureLock = false;
        return nullptr;
      case Attempt::LockConflict:
        lastFailureLock = true;
        if (attempt >= retries) return nullptr;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        break;
    }
  }
}

}  // namespace

namespace platform {
void setLastFailureWasLock(bool lockConflict) { lastFailureLock = lockConflict; }
void setLastFailureReason(int error) {
  lastFailureLock = false;
  lastFailureError = error;
}
}  // namespace platform

bool lastFailureWasLock() { return lastFailureLock; }

std::string lastFailureReason() {
  return lastFailureLock || lastFailureError == 0 ? std::string() : std::strerror(lastFailureError);
}

std::unique_ptr<SharedFile> openShared(std::string_view path, std::string_view mode,
                                       Sharing sharing, int retries) {
  OpenRequest request;
  bool update = false;
  bool binary = false;
  for (char c : mode.substr(mode.empty() ? 0 : 1)) {
    if (c == '+') {
      update = true;
    } else if (c == 'b') {
      binary = true;
    } else if (c != 't') {
      lastFailureLock = false;
      lastFailureError = EINVAL;
      return nullptr;
    }
  }
  // Like the DOS C library, text mode unless "b" is given.
  request.text = !binary;
  switch (mode.empty() ? '\0' : mode.front()) {
    case 'r':
      request.hostFlags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      request.hostFlags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
      request.truncate = true;
      break;
    case 'a':
      request.hostFlags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      request.append = true;
      break;
    default:
      lastFailureLock = false;
      lastFailureError = EINVAL;
      return nullptr;
  }
  request.writing = (request.hostFlags & O_ACCMODE) != O_RDONLY;
  // A stream written to (a log, a header copy) is never written through a link somebody else
  // planted.
  request.noForeignLink = request.writing;
  return openWithRetries(path, request, sharing, 0666, retries);
}

std::unique_ptr<SharedFile> openSharedHandle(std::string_view path, unsigned flags, Sharing sharing,
                                             unsigned permissions, int retries) {
  OpenRequest request;
  const bool reading = (flags & OpenRead) != 0;
  request.writing = (flags & (OpenWrite | OpenAppend)) != 0;
  request.hostFlags = request.writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flags & OpenAppend) request.hostFlags |= O_APPEND;
  if (flags & OpenCreate) request.hostFlags |= O_CREAT;
  request.truncate = (flags & (OpenTruncate | OpenReplace)) != 0;
  request.text = (flags & OpenText) != 0;
  request.append = (flags & OpenAppend) != 0;
  // Cutting at close is only sound when every byte up to the cut comes from this stream.
  request.replace = (flags & OpenReplace) != 0 && !reading && !request.append;
  request.noForeignLink = (flags & OpenNoForeignLink) != 0;
  return openWithRetries(path, request, sharing, permissions, retries);
}

// ---- SharedFile ----------------------------------------------------------------------------

SharedFile::SharedFile(int fd, bool textMode, bool appendMode, bool cutAtClose)
    : fd_(fd), textMode_(textMode), appendMode_(appendMode), cutAtClose_(cutAtClose) {}

SharedFile::~SharedFile() { close(); }

bool SharedFile::fillReadBuffer() {
  if (fd_ < 0 || atEnd_) return false;
  if (!writeBuffer_.empty() && !flush()) return false;
  readBuffer_.resize(kBufferSize);
  readPos_ = 0;
  ssize_t count;
  do {
    count = ::read(fd_, readBuffer_.data(), kBufferSize);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    readBuffer_.clear();
    if (count < 0) failed_ = true;
    return false;
  }
  readBuffer_.resize(static_cast<size_t>(count));
  return true;
}

bool SharedFile::readLine(std::string& line, size_t maxChars) {
  line.clear();
  bool gotAny = false;
  for (;;) {
    if (atEnd_) return gotAny;
    if (readPos_ >= readBuffer_.size() && !fillReadBuffer()) return gotAny;
    // Take the run of plain characters up to the next line end (or, in text mode, CR or Ctrl-Z)
    // at once, then deal with the character that ended it.
    const char* start = readBuffer_.data() + readPos_;
    const size_t available = readBuffer_.size() - readPos_;
    size_t run = 0;
    if (textMode_) {
      while (run < available && start[run] != '\n' && start[run] != '\r' && start[run] != kCtrlZ) {
        ++run;
      }
    } else {
      const void* end = std::memchr(start, '\n', available);
      run = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - start) : available;
    }
    if (run > 0) {
      gotAny = true;
      if (line.size() < maxChars) line.append(start, std::min(run, maxChars - line.size()));
      readPos_ += run;
      continue;
    }
    const char c = readBuffer_[readPos_++];
    if (textMode_ && c == '\r') continue;
    if (textMode_ && c == kCtrlZ) {
      atEnd_ = true;
      return gotAny;
    }
    return true;  // the line feed
  }
}

size_t SharedFile::read(void* data, size_t size) {
  char* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < size && !atEnd_) {
    if (readPos_ >= readBuffer_.size() && !fillReadBuffer()) break;
    if (!textMode_) {
      const size_t count = std::min(size - done, readBuffer_.size() - readPos_);
      std::memcpy(out + done, readBuffer_.data() + readPos_, count);
      readPos_ += count;
      done += count;
      continue;
    }
    const char c = readBuffer_[readPos_++];
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      atEnd_ = true;
      break;
    }
    out[done++] = c;
  }
  return done;
}

bool SharedFile::write(std::string_view text) {
  if (fd_ < 0 || failed_) return false;
  std::string filtered;
  if (writeFilter_ != nullptr) {
    writeFilter_(filtered, text);
    text = filtered;
  }
  if (readPos_ < readBuffer_.size()) {
    // The kernel's position is past what was read ahead: move it back to where the reader
    // stands, so the write lands there. In append mode every write goes to the end anyway.
    const off_t unread = static_cast<off_t>(readBuffer_.size() - readPos_);
    if (!appendMode_ && lseek(fd_, -unread, SEEK_CUR) < 0) failed_ = true;
  }
  readBuffer_.clear();
  readPos_ = 0;
  if (failed_) return false;
  if (!textMode_) {
    writeBuffer_.append(text);
  } else {
    // Each line feed becomes CR LF; the text between line feeds is copied as a whole.
    size_t start = 0;
    for (size_t feed = text.find('\n'); feed != std::string_view::npos;
         feed = text.find('\n', start)) {
      writeBuffer_.append(text.data() + start, feed - start);
      writeBuffer_ += "\r\n";
      start = feed + 1;
    }
    writeBuffer_.append(text.data() + start, text.size() - start);
  }
  if (writeBuffer_.size() >= kBufferSize) flush();
  return !failed_;
}

bool SharedFile::print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
  }
  va_end(arguments);
  if (length < 0) {
    failed_ = true;
    return false;
  }
  return write(text);
}

bool SharedFile::writeRaw(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd_, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that takes nothing without an error has met the end of the space.
      platform::setLastFailureReason(count < 0 ? errno : ENOSPC);
      failed_ = true;
      return false;
    }
    data += count;
    size -= static_cast<size_t>(count);
    writePosition_ += static_cast<uint64_t>(count);
    writtenEnd_ = std::max(writtenEnd_, writePosition_);
  }
  return true;
}

// With cutAtClose_, flushes and cuts the file at the end of what was written, so that nothing
// of its old content remains. False on any error.
bool SharedFile::cutToWrittenEnd() {
  if (!cutAtClose_ || fd_ < 0) return !failed_;
  flush();
  // Most nights the file comes out as long as before: then there is nothing to cut.
  struct stat status;
  if (fstat(fd_, &status) != 0 ||
      (static_cast<uint64_t>(status.st_size) > writtenEnd_ &&
       ftruncate(fd_, static_cast<off_t>(writtenEnd_)) != 0)) {
    failed_ = true;
  }
  return !failed_;
}

bool SharedFile::flush() {
  if (fd_ < 0) return !failed_;
  if (!writeBuffer_.empty()) {
    writeRaw(writeBuffer_.data(), writeBuffer_.size());
    writeBuffer_.clear();
  }
  return !failed_;
}

bool SharedFile::writeWhole(std::string_view text) {
  if (!flush()) return false;
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    failed_ = true;
    return false;
  }
  if (write(text) && flush()) return true;
  // A short write left part of the text: the file must not end in a torn piece of it.
  writeBuffer_.clear();
  if (ftruncate(fd_, status.st_size) == 0 && cutAtClose_) {
    writtenEnd_ = std::min<uint64_t>(writtenEnd_, static_cast<uint64_t>(status.st_size));
  }
  return false;
}

bool SharedFile::syncToDisk() {
  if (!flush() || !cutToWrittenEnd() || fd_ < 0) return false;
  if (fsync(fd_) == 0) return true;
  platform::setLastFailureReason(errno);
  return false;
}

bool SharedFile::seek(uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || !flush() ||
      lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return false;
  }
  writePosition_ = offset;
  readBuffer_.clear();
  readPos_ = 0;
  atEnd_ = false;
  return true;
}

int64_t SharedFile::readAt(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  ssize_t count;
  do {
    count = ::pread(fd_, data, size, static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  return count;
}

int64_t SharedFile::size() const {
  struct stat status;
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) return -1;
  return status.st_size;
}

bool SharedFile::close() {
  if (fd_ < 0) return !failed_;
  flush();
  cutToWrittenEnd();
  // Linux releases the descriptor even when close reports an error (EINTR included), so it is
  // never closed again.
  if (::close(fd_) != 0) {
    platform::setLastFailureReason(errno);
    failed_ = true;
  }
  fd_ = -1;
  // A closed file may be kept (a completed replacement waits to be put in place): it holds no
  // buffer memory.
  std::string().swap(readBuffer_);
  std::string().swap(writeBuffer_);
  readPos_ = 0;
  return !failed_;
}

}  // namespace zub
