// The check of an existing Squish base. An append writes a frame at the end offset, the next link
// of the last frame, one index record after the last and the header; so the end offset must lie
// beyond every frame the header names and every frame the index points at, the last frame must
// really be the last, and the index must hold exactly the records the header counts. Every frame
// offset is checked against the used data before its frame header is read. The chain between
// its ends is not walked: the index tells where every message's frame starts at the cost of one
// sequential read.
//
// An append cut short by a kill leaves traces the check accepts, because the next append writes
// over them with the same values: bytes beyond the end offset (its frame), the last frame's next
// link pointing at the end offset, and after the counted records one index record pointing at the
// end offset, or part of one.
#include "msgapi/squish_check.h"

#include <algorithm>

#include "msgapi/posix_file.h"
#include "msgapi/squish_layout.h"

namespace zub {

using namespace squish;

namespace {

struct FrameHeader {
  uint32_t id = 0;
  uint32_t next = 0;
  uint32_t previous = 0;
  uint32_t frameLength = 0;
  uint32_t messageLength = 0;
  uint16_t type = 0;
};

// What the checks need of the base and its files.
struct BaseFacts {
  int data = -1;
  uint32_t headerLength = 0;
  uint32_t end = 0;
};

// True when a frame at `offset` lies inside the used data: after the base header, its frame
// header and its `frameLength` bytes before the end offset.
bool inUsedData(const BaseFacts& base, uint32_t offset, uint32_t frameLength) {
  return offset >= base.headerLength &&
         uint64_t{offset} + kFrameHeaderSize + frameLength <= base.end;
}

// Reads the frame header at `offset` after checking that it lies inside the used data (and so
// inside the file); then checks its id and that its frame lies inside the used data too.
MsgApiError readFrame(const BaseFacts& base, uint32_t offset, FrameHeader& frame) {
  if (!inUsedData(base, offset, 0)) return MsgApiError::CorruptedFile;
  std::vector<uint8_t> bytes(kFrameHeaderSize);
  MsgApiError error = readAt(base.data, bytes, offset);
  if (error != MsgApiError::None) return error;
  frame.id = field32(bytes, 0);
  frame.next = field32(bytes, kOffFrameNext);
  frame.previous = field32(bytes, kOffFramePrevious);
  frame.frameLength = field32(bytes, kOffFrameLength);
  frame.messageLength = field32(bytes, kOffFrameMessageLength);
  frame.type = readU16(bytes, kOffFrameType).value_or(0);
  if (frame.id != kFrameId || !inUsedData(base, offset, frame.frameLength)) {
    return MsgApiError::CorruptedFile;
  }
  return MsgApiError::None;
}

// Checks the header fields alone: lengths, counters, and the end offset inside the data file.
bool headerAddsUp(const std::vector<uint8_t>& header, int64_t dataLength) {
  uint16_t headerLength = readU16(header, kOffHeaderLength).value_or(0);
  uint32_t count = field32(header, kOffMessageCount);
  uint32_t nextUniqueId = field32(header, kOffNextUniqueId);
  uint32_t end = field32(header, kOffEndOfData);
  return headerLength >= kBaseHeaderSize && headerLength <= kMaxHeaderLength &&
         readU16(header, kOffFrameHeaderSize).value_or(0) == kFrameHeaderSize &&
         count == field32(header, kOffHighestMessage) &&
         uint64_t{count} <= uint64_t{nextUniqueId} + 1 &&
         // Counters this high cannot belong to a real base, and would wrap when increased.
         count != UINT32_MAX && nextUniqueId != UINT32_MAX &&
         // The used data begins after the header and lies inside the file.
         end >= headerLength && end <= dataLength;
}

// Checks the message chain's ends: as many as the count says (none; one frame at both ends; two
// different ends), the last without a next frame, the first without a previous one.
MsgApiError checkMessageChain(const BaseFacts& base, uint32_t count, uint32_t first,
                              uint32_t last) {
  if ((count == 0) != (first == 0) || (count == 0) != (last == 0)) {
    return MsgApiError::CorruptedFile;
  }
  if (count == 0) return MsgApiError::None;
  if ((count == 1) != (first == last)) return MsgApiError::CorruptedFile;
  FrameHeader lastFrame, firstFrame;
  MsgApiError error = readFrame(base, last, lastFrame);
  if (error == MsgApiError::None) error = readFrame(base, first, firstFrame);
  if (error != MsgApiError::None) return error;
  bool lastPreviousSound =
      count == 1 ? lastFrame.previous == 0
                 : lastFrame.previous != last && inUsedData(base, lastFrame.previous, 0);
  bool sound = lastFrame.type != kFrameFree && firstFrame.type != kFrameFree &&
               lastFrame.messageLength <= lastFrame.frameLength &&
               (lastFrame.next == 0 || lastFrame.next == base.end) && lastPreviousSound &&
               firstFrame.previous == 0;
  return sound ? MsgApiError::None : MsgApiError::CorruptedFile;
}

// Checks the free chain's ends: both or neither, free frames inside the used data, the first
// without a previous frame, the last without a next one, and neither an end of the message chain.
MsgApiError checkFreeChain(const BaseFacts& base, const std::vector<uint8_t>& header) {
  uint32_t firstFree = field32(header, kOffFirstFreeFrame);
  uint32_t lastFree = field32(header, kOffLastFreeFrame);
  if ((firstFree == 0) != (lastFree == 0)) return MsgApiError::CorruptedFile;
  if (firstFree == 0) return MsgApiError::None;
  for (size_t messageEnd : {kOffFirstFrame, kOffLastFrame}) {
    uint32_t frame = field32(header, messageEnd);
    if (frame == firstFree || frame == lastFree) return MsgApiError::CorruptedFile;
  }
  FrameHeader firstFrame, lastFrame;
  MsgApiError error = readFrame(base, firstFree, firstFrame);
  if (error == MsgApiError::None) error = readFrame(base, lastFree, lastFrame);
  if (error != MsgApiError::None) return error;
  bool sound = firstFrame.type == kFrameFree && lastFrame.type == kFrameFree &&
               firstFrame.previous == 0 && lastFrame.next == 0;
  return sound ? MsgApiError::None : MsgApiError::CorruptedFile;
}

// The frame offset of index record `number` (0 for the first message).
MsgApiError readIndexFrame(int index, uint64_t number, uint32_t& frame) {
  std::vector<uint8_t> record(4);
  MsgApiError error = readAt(index, record, number * kIndexRecordSize);
  frame = field32(record, 0);
  return error;
}

// Checks the counted index records: each points at a frame header inside the used data, the
// first at the chain's first frame and the last at its last. Read a block of records at a time.
MsgApiError checkCountedRecords(const BaseFacts& base, int index, uint32_t count, uint32_t first,
                                uint32_t last) {
  constexpr uint32_t kRecordsPerRead = 4096;
  std::vector<uint8_t> block;
  for (uint32_t number = 0; number < count; number += kRecordsPerRead) {
    uint32_t records = std::min(kRecordsPerRead, count - number);
    block.assign(size_t{records} * kIndexRecordSize, 0);
    MsgApiError error = readAt(index, block, uint64_t{number} * kIndexRecordSize);
    if (error != MsgApiError::None) return error;
    for (uint32_t at = 0; at < records; ++at) {
      uint32_t frame = field32(block, size_t{at} * kIndexRecordSize);
      uint32_t message = number + at;
      if (!inUsedData(base, frame, 0) || (message == 0 && frame != first) ||
          (message == count - 1 && frame != last)) {
        return MsgApiError::CorruptedFile;
      }
    }
  }
  return MsgApiError::None;
}

// Checks the index: one record per counted message (checkCountedRecords); after them at most the
// trace of an append cut short.
MsgApiError checkIndex(const BaseFacts& base, int index, uint32_t count, uint32_t first,
                       uint32_t last) {
  MsgApiError error = MsgApiError::None;
  int64_t indexLength = index < 0 ? 0 : fileLength(index, error);
  if (indexLength < 0) return error;
  uint64_t counted = uint64_t{count} * kIndexRecordSize;
  if (static_cast<uint64_t>(indexLength) < counted ||
      static_cast<uint64_t>(indexLength) > counted + kIndexRecordSize) {
    return MsgApiError::CorruptedFile;
  }
  if (static_cast<uint64_t>(indexLength) == counted + kIndexRecordSize) {
    uint32_t frame = 0;
    error = readIndexFrame(index, count, frame);
    if (error != MsgApiError::None) return error;
    if (frame != base.end) return MsgApiError::CorruptedFile;
  }
  return checkCountedRecords(base, index, count, first, last);
}

}  // namespace

MsgApiError checkSquishBase(int data, int index, const std::vector<uint8_t>& header) {
  MsgApiError error = MsgApiError::None;
  int64_t dataLength = fileLength(data, error);
  if (dataLength < 0) return error;
  if (!headerAddsUp(header, dataLength)) return MsgApiError::CorruptedFile;
  BaseFacts base;
  base.data = data;
  base.headerLength = readU16(header, kOffHeaderLength).value_or(0);
  base.end = field32(header, kOffEndOfData);
  uint32_t count = field32(header, kOffMessageCount);
  uint32_t first = field32(header, kOffFirstFrame);
  uint32_t last = field32(header, kOffLastFrame);
  error = checkMessageChain(base, count, first, last);
  if (error == MsgApiError::None) error = checkFreeChain(base, header);
  if (error == MsgApiError::None) error = checkIndex(base, index, count, first, last);
  return error;
}

}  // namespace zub
