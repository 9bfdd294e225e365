// What the Squish tests share: field writers, a base as another program leaves it, and another
// process holding a base's lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zub::test {

// Overwrite the little-endian field at `offset` of `bytes`.
void put32(std::string& bytes, size_t offset, uint32_t value);
void put16(std::string& bytes, size_t offset, uint16_t value);

// A base as another program leaves it: two messages with a free frame between them, slack in
// the first frame, a base name and a unique-id counter well ahead.
struct ForeignBase {
  std::string data;
  std::string index;
  uint32_t firstFrame = 0;
  uint32_t freeFrame = 0;
  uint32_t lastFrame = 0;
  uint32_t end = 0;
};

ForeignBase buildForeignBase();

// Another process holding the record lock on byte 0 of `file` until the object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
  int locked_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

}  // namespace zub::test
