// The layout of a Squish base as the library reads and writes it: the base header at the start
// of the .SQD, the frame header in front of every message, and the .SQI index record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/little_endian.h"

namespace zub::squish {

// The fixed part of the base header at offset 0 of the .SQD.
constexpr size_t kBaseHeaderSize = 256;
constexpr size_t kOffHeaderLength = 0;
constexpr size_t kOffMessageCount = 4;
constexpr size_t kOffHighestMessage = 8;
constexpr size_t kOffNextUniqueId = 20;
constexpr size_t kOffFirstFrame = 104;
constexpr size_t kOffLastFrame = 108;
constexpr size_t kOffFirstFreeFrame = 112;
constexpr size_t kOffLastFreeFrame = 116;
constexpr size_t kOffEndOfData = 120;
constexpr size_t kOffFrameHeaderSize = 130;
constexpr uint16_t kMaxHeaderLength = 1023;

// The frame header that precedes every message and every free frame.
constexpr uint16_t kFrameHeaderSize = 28;
constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr size_t kOffFrameNext = 4;
constexpr size_t kOffFramePrevious = 8;
constexpr size_t kOffFrameLength = 12;
constexpr size_t kOffFrameMessageLength = 16;
constexpr size_t kOffFrameType = 24;
constexpr uint16_t kFrameNormal = 0;
constexpr uint16_t kFrameFree = 1;

constexpr uint32_t kStoredHeaderSize = 238;

// One index record: frame offset, unique id, to-name hash.
constexpr uint32_t kIndexRecordSize = 12;

// The dword at `offset` of `bytes`; 0 beyond the end.
inline uint32_t field32(const std::vector<uint8_t>& bytes, size_t offset) {
  return readU32(bytes, offset).value_or(0);
}

}  // namespace zub::squish
