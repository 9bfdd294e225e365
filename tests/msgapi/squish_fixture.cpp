// The Squish tests' shared helpers.
#include "squish_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "message_reader.h"

namespace zub::test {

// Stores `value` low byte first in the four bytes from `offset` on, so 0x12345678 becomes 78 56 34
// 12; `operator[]` never grows the string, so `offset + 4` must not exceed its size.
void put32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Same as put32 for two bytes: 256 becomes 00 01.
void put16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Lays out a 256-byte header and then three frames. The first message's frame has 20 bytes of
// slack. The free frame is 100 bytes filled with 0xEE. The last message fills its frame exactly.
// The header fields are written last because the end offset needs the finished size.
ForeignBase buildForeignBase() {
  ForeignBase base;
  std::string& data = base.data;
  data.assign(256, '\0');
  // Appends one frame at the current end and returns its offset. Only a message frame (type 0)
  // gets the 238-byte message header, its total length and control length at 16 and 20. The frame
  // is padded to `28 + frameLength`.
  auto frame = [&](uint32_t next, uint32_t previous, uint32_t frameLength, std::string control,
                   std::string text, uint16_t type, uint32_t uniqueId) {
    uint32_t at = static_cast<uint32_t>(data.size());
    std::string bytes(28, '\0');
    put32(bytes, 0, 0xAFAE4453);
    put32(bytes, 4, next);
    put32(bytes, 8, previous);
    put32(bytes, 12, frameLength);
    if (type == 0) {
      std::string header(238, '\0');
      put32(header, 0, 0x20000 | 0x100);
      header.replace(4, 5, "Alice");
      header.replace(40, 3, "Bob");
      header.replace(76, 2, "Hi");
      put32(header, 214, uniqueId);
      std::string message = header + control + text;
      put32(bytes, 16, static_cast<uint32_t>(message.size()));
      put32(bytes, 20, static_cast<uint32_t>(control.size()));
      bytes += message;
    }
    put16(bytes, 24, type);
    bytes.resize(28 + frameLength, type == 1 ? '\xEE' : '\0');
    data += bytes;
    return at;
  };
  std::string control1 = "\x01MSGID: 1:2/3 00000001";
  std::string text1 = std::string("First\r") + '\0';
  std::string text3 = "Third, no NUL\r";
  uint32_t length1 = static_cast<uint32_t>(238 + control1.size() + text1.size()) + 20;
  // f2 lies just past the first frame, at 256 + 28 + length1, and f3 lies 28 + 100 bytes after f2.
  uint32_t f1 = 256, f2 = f1 + 28 + length1, f3 = f2 + 28 + 100;
  uint32_t length3 = static_cast<uint32_t>(238 + text3.size());
  // The two messages link to each other across the free frame, which has neither next nor previous
  // and so forms the whole free chain.
  frame(f3, 0, length1, control1, text1, 0, 15);
  frame(0, 0, 100, "", "", 1, 0);
  frame(0, f1, length3, "", text3, 0, 16);
  base.end = static_cast<uint32_t>(data.size());
  base.firstFrame = f1;
  base.freeFrame = f2;
  base.lastFrame = f3;
  put16(data, 0, 256);
  put32(data, 4, 2);
  put32(data, 8, 2);
  // One above the highest unique id used (16), leaving the counter ahead of the messages.
  put32(data, 20, 17);
  data.replace(24, 5, "OTHER");
  put32(data, 104, f1);
  put32(data, 108, f3);
  put32(data, 112, f2);
  put32(data, 116, f2);
  put32(data, 120, base.end);
  put16(data, 130, 28);
  // One 12-byte record per message, in chain order: frame offset, unique id, hash of the addressee
  // "Bob".
  for (auto [offset, id] : {std::pair{f1, 15u}, std::pair{f3, 16u}}) {
    std::string record(12, '\0');
    put32(record, 0, offset);
    put32(record, 4, id);
    put32(record, 8, referenceHash("Bob", false));
    base.index += record;
  }
  return base;
}

// Record locks belong to a process, so a lock taken by the test process itself would not stop its
// own library calls. A forked child therefore opens `file` and write-locks byte 0 (`l_start` is
// zero from `{}`). It reports 'L' or 'E' through `locked_` and blocks on `release_` until the
// destructor writes.
LockHolder::LockHolder(const std::string& file) {
  if (pipe(locked_) != 0 || pipe(release_) != 0) ADD_FAILURE() << "pipe";
  child_ = fork();
  if (child_ == 0) {
    int fd = open(file.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    char byte = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'E';
    // `_exit` skips the parent's exit handlers and test state. The child's exit closes its
    // descriptor, which drops the lock.
    if (write(locked_[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  char byte = 0;
  EXPECT_EQ(read(locked_[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'L') << "the other process could not take the lock";
}

// Waiting for the child guarantees the lock is gone once the destructor returns.
LockHolder::~LockHolder() {
  char byte = 'R';
  EXPECT_EQ(write(release_[1], &byte, 1), 1);
  int status = 0;
  waitpid(child_, &status, 0);
  for (int fd : {locked_[0], locked_[1], release_[0], release_[1]}) close(fd);
}

}  // namespace zub::test
