// The POSIX file calls of the message-base library: a descriptor that closes itself, opening and
// creating without being led astray by symbolic links, whole reads and writes at an offset, and
// the locks: the one-byte record lock of a Squish base and the whole-file lock of a file being
// written under a temporary name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "msgapi/msgapi.h"

namespace zub {

// A file descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens the existing regular file `path` for reading and writing. A symbolic link is followed
// only when its owner owns the file it leads to, the rule Linux applies to links in sticky
// directories: a link that someone made to another user's file gives AccessDenied, and so does
// anything but a regular file. On failure the descriptor is invalid and `error` holds the code.
UniqueFd openExistingFile(const std::string& path, MsgApiError& error);

// Creates `path` as a new file with an exclusive create that follows no symbolic link (mode 0666
// less the umask), opened with open(2) `flags`; when the name exists already (a dangling link
// too), the descriptor is invalid and `exists` is set.
UniqueFd createExclusive(const std::string& path, int flags, bool& exists, MsgApiError& error);

// True when `path` names, without following a link, the file open as `fd`.
bool namesOpenFile(const std::string& path, int fd);

// The directory part of the host path `path`: "." when it has none, "/" for the root.
std::string directoryOf(const std::string& path);

// Writes all of `data` at `offset`; returns None or the mapped code of the failure.
MsgApiError writeAt(int fd, std::span<const uint8_t> data, uint64_t offset);

// Writes `count` NUL bytes at `offset`.
MsgApiError writeZerosAt(int fd, uint64_t count, uint64_t offset);

// Fills `data` from `offset`; a file that ends first gives CorruptedFile.
MsgApiError readAt(int fd, std::span<uint8_t> data, uint64_t offset);

// The length of the open file, or -1 with `error` set.
int64_t fileLength(int fd, MsgApiError& error);

// Cuts or extends the file to `length`.
MsgApiError truncateFile(int fd, uint64_t length);

// Flushes the file's data to the disk.
MsgApiError flushFile(int fd);

// Takes the exclusive record lock on byte 0 without waiting: None, InUse when another process
// holds it, or the mapped code of another failure.
MsgApiError lockFirstByte(int fd);

// Releases the lock of lockFirstByte.
void unlockFirstByte(int fd);

// True when another process holds a record lock on byte 0 (the lock of lockFirstByte).
bool firstByteLockedElsewhere(int fd);

// Takes an flock(2) lock on the whole file without waiting: None, InUse when another open of the
// file (in this process or another) holds one, or the mapped code of another failure. The lock
// lasts until the descriptor is closed.
MsgApiError lockWholeFile(int fd);

}  // namespace zub
