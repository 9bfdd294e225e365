// The POSIX file calls of the message-base library: a descriptor that closes itself, whole reads
// and writes at an offset, and the one-byte record lock of a Squish base.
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

// Opens `path` with open(2) `flags` (and mode 0666 for creation); on failure the returned
// descriptor is invalid and `error` holds the mapped code.
UniqueFd openFile(const std::string& path, int flags, MsgApiError& error);

// Creates `path` with an exclusive create (mode 0666 less the umask) for writing; when the name
// exists already, the descriptor is invalid and `exists` is set.
UniqueFd createExclusive(const std::string& path, int flags, bool& exists, MsgApiError& error);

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

}  // namespace zub
