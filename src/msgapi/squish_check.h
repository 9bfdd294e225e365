// The check of an existing Squish base before anything is written into it: the base header, the
// ends of the message chain and of the free chain, and the index, against each other and against
// the lengths of the two files. A base that does not add up is refused and left as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "msgapi/message_area.h"

namespace zub {

// Checks the base whose data file is open as `data` and whose 256-byte header `header` was read
// under the base's lock; `index` is its open index, or -1 for a base whose index is missing (an
// empty index is then assumed). Returns None when a frame can be appended at the end offset and
// linked behind the last frame without touching any message or free frame, CorruptedFile when
// the base does not add up, or the code of a failed read.
// REQUIRES: the caller holds the base's lock.
MsgApiError checkSquishBase(int data, int index, const std::vector<uint8_t>& header);

}  // namespace zub
