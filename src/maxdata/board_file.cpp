// Whole-file reads and bounded heap texts shared by the readers of the board's files.
#include "maxdata/board_file.h"

#include "platform/platform.h"

namespace zub {

// Appends the file in chunks of 8192 bytes until a read returns 0. Success depends only on the
// file's failed state afterwards, so a read error still leaves in `data` whatever came before it.
bool readToEnd(SharedFile& file, std::vector<uint8_t>& data) {
  // Clearing makes `data` hold only this file, not earlier contents followed by it.
  data.clear();
  uint8_t chunk[8192];
  for (;;) {
    size_t got = file.read(chunk, sizeof chunk);
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
  }
  return !file.failed();
}

bool readBoardFile(std::string_view path, int retries, std::vector<uint8_t>& data) {
  auto file = openShared(path, "rb", Sharing::DenyWrite, retries);
  if (!file) return false;
  bool read = readToEnd(*file, data);
  // Closes the file on both outcomes of the read.
  file->close();
  return read;
}

std::optional<std::string_view> heapText(Bytes heap, size_t offset) {
  // An offset equal to the heap size is outside the heap too.
  if (offset >= heap.size()) return std::nullopt;
  for (size_t end = offset; end < heap.size(); ++end) {
    if (heap[end] == 0) {
      // The view leaves out the NUL; an offset that points at a NUL gives an empty text.
      return std::string_view(reinterpret_cast<const char*>(heap.data()) + offset, end - offset);
    }
  }
  return std::nullopt;
}

}  // namespace zub
