// Reading the board's compiled files: the whole file into one buffer, and NUL-terminated texts
// of a string heap found only inside the heap's bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/little_endian.h"

namespace zub {

class SharedFile;

// Reads `file` from its current position to the end into `data`. False on a read error.
bool readToEnd(SharedFile& file, std::vector<uint8_t>& data);

// Opens `path` for binary reading, deny-write, with up to `retries` retries on a sharing
// conflict, and reads it whole into `data`. False when it cannot be opened or read.
bool readBoardFile(std::string_view path, int retries, std::vector<uint8_t>& data);

// The NUL-terminated text at `offset` of `heap`; none when the offset lies outside the heap or
// no NUL follows inside it. The view points into `heap`.
std::optional<std::string_view> heapText(Bytes heap, size_t offset);

}  // namespace zub
