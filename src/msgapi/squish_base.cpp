// Squish bases: checking an existing base, creating a new one, and appending messages.
//
// A message is appended in one locked section that lasts from its first piece to its close: the
// frame is written past the end of the used data, where no reader looks, and only the close links
// it into the chain, writes its index record and rewrites the base header. A message that fails
// or is dropped before its close leaves the base as it was.
#include "msgapi/squish_base.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgapi/posix_file.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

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

// The frame header that precedes every message.
constexpr uint16_t kFrameHeaderSize = 28;
constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr size_t kOffFrameNext = 4;
constexpr uint16_t kFrameNormal = 0;

constexpr uint32_t kStoredHeaderSize = 238;
constexpr uint32_t kIndexRecordSize = 12;

uint32_t field32(const std::vector<uint8_t>& bytes, size_t offset) {
  return readU32(bytes, offset).value_or(0);
}

// True when the base header describes a base that can be appended to.
bool isSoundBaseHeader(const std::vector<uint8_t>& header) {
  uint16_t headerLength = readU16(header, kOffHeaderLength).value_or(0);
  uint32_t count = field32(header, kOffMessageCount);
  uint32_t end = field32(header, kOffEndOfData);
  if (headerLength < kBaseHeaderSize || headerLength > kMaxHeaderLength) return false;
  if (readU16(header, kOffFrameHeaderSize).value_or(0) != kFrameHeaderSize) return false;
  if (count != field32(header, kOffHighestMessage)) return false;
  if (uint64_t{count} > uint64_t{field32(header, kOffNextUniqueId)} + 1) return false;
  // New frames go to the end offset: it must lie past the header.
  if (end == 0 || end < headerLength) return false;
  for (size_t offset : {kOffFirstFrame, kOffLastFrame, kOffFirstFreeFrame, kOffLastFreeFrame}) {
    uint32_t frame = field32(header, offset);
    if (frame > end || (frame != 0 && frame < headerLength)) return false;
  }
  // A chain has both ends or neither.
  return (field32(header, kOffFirstFrame) == 0) == (field32(header, kOffLastFrame) == 0);
}

// The header of a new, empty base.
std::vector<uint8_t> newBaseHeader() {
  std::vector<uint8_t> header(kBaseHeaderSize, 0);
  putU16(header, kOffHeaderLength, kBaseHeaderSize);
  putU32(header, kOffNextUniqueId, 1);
  putU32(header, kOffEndOfData, kBaseHeaderSize);
  putU16(header, kOffFrameHeaderSize, kFrameHeaderSize);
  return header;
}

// `hostFile` with its last four characters (an extension written as ".SQD"/".SQI") replaced by
// `extension`: the name under which a missing file is created.
std::string withExtension(const std::string& hostFile, const char* extension) {
  return hostFile.substr(0, hostFile.size() - 4) + extension;
}

class SquishArea : public MsgArea {
 public:
  SquishArea(UniqueFd data, UniqueFd index) : data_(std::move(data)), index_(std::move(index)) {}
  std::unique_ptr<MsgMessage> newMessage(MsgApiError& error) override;

  int data() const { return data_.get(); }
  int index() const { return index_.get(); }

 private:
  UniqueFd data_;
  UniqueFd index_;
};

class SquishMessage : public MsgMessage {
 public:
  explicit SquishMessage(SquishArea& base) : base_(base) {}
  MsgApiError start(const MessageHeader& header, std::string_view control,
                    uint32_t totalTextLength, std::string_view text) override;
  MsgApiError append(std::string_view text) override;
  MsgApiError finish() override;
  void abandon() override;

 private:
  MsgApiError prepare(size_t controlLength, uint32_t totalTextLength);
  MsgApiError link();

  SquishArea& base_;
  bool locked_ = false;
  bool wroteFrame_ = false;
  bool wroteIndex_ = false;
  bool linked_ = false;
  std::vector<uint8_t> baseHeader_;
  uint32_t frameOffset_ = 0;
  uint32_t messageLength_ = 0;
  uint64_t textOffset_ = 0;
  uint32_t uniqueId_ = 0;
  uint32_t toNameHash_ = 0;
  int64_t dataLength_ = 0;
  int64_t indexLength_ = 0;
};

std::unique_ptr<MsgMessage> SquishArea::newMessage(MsgApiError&) {
  return std::make_unique<SquishMessage>(*this);
}

// Takes the lock, re-reads the base header and checks that the message fits behind the end.
MsgApiError SquishMessage::prepare(size_t controlLength, uint32_t totalTextLength) {
  MsgApiError error = lockFirstByte(base_.data());
  if (error != MsgApiError::None) return error;
  locked_ = true;
  baseHeader_.assign(kBaseHeaderSize, 0);
  error = readAt(base_.data(), baseHeader_, 0);
  if (error != MsgApiError::None) return error;
  if (!isSoundBaseHeader(baseHeader_)) return MsgApiError::CorruptedFile;

  // Counters this high cannot belong to a real base, and would wrap when increased.
  if (field32(baseHeader_, kOffMessageCount) == UINT32_MAX ||
      field32(baseHeader_, kOffNextUniqueId) == UINT32_MAX) {
    return MsgApiError::CorruptedFile;
  }
  uint64_t messageLength = uint64_t{kStoredHeaderSize} + controlLength + totalTextLength;
  uint64_t end = field32(baseHeader_, kOffEndOfData);
  if (end + kFrameHeaderSize + messageLength > UINT32_MAX) return MsgApiError::TooMuchText;
  frameOffset_ = static_cast<uint32_t>(end);
  messageLength_ = static_cast<uint32_t>(messageLength);
  textOffset_ = end + kFrameHeaderSize + kStoredHeaderSize + controlLength;

  uint32_t last = field32(baseHeader_, kOffLastFrame);
  if (last != 0) {
    std::vector<uint8_t> frame(kFrameHeaderSize);
    error = readAt(base_.data(), frame, last);
    if (error != MsgApiError::None) return error;
    if (field32(frame, 0) != kFrameId) return MsgApiError::BadFrame;
  }
  dataLength_ = fileLength(base_.data(), error);
  if (dataLength_ < 0) return error;
  indexLength_ = fileLength(base_.index(), error);
  if (indexLength_ < 0) return error;
  uint32_t count = field32(baseHeader_, kOffMessageCount);
  if (indexLength_ < int64_t{count} * kIndexRecordSize) return MsgApiError::CorruptedFile;
  return MsgApiError::None;
}

MsgApiError SquishMessage::start(const MessageHeader& header, std::string_view control,
                                 uint32_t totalTextLength, std::string_view text) {
  MsgApiError error = prepare(control.size(), totalTextLength);
  if (error != MsgApiError::None) return error;
  uniqueId_ = field32(baseHeader_, kOffNextUniqueId);

  MessageHeader stored = header;
  stored.attributes |= MsgAttrUniqueIdValid;
  stored.uniqueId = uniqueId_;
  toNameHash_ = squishNameHash(stored.toName.substr(0, 35), stored.attributes);

  std::vector<uint8_t> bytes;
  bytes.reserve(kFrameHeaderSize + kStoredHeaderSize + control.size() + text.size());
  appendU32(bytes, kFrameId);
  appendU32(bytes, 0);
  appendU32(bytes, field32(baseHeader_, kOffLastFrame));
  appendU32(bytes, messageLength_);
  appendU32(bytes, messageLength_);
  appendU32(bytes, static_cast<uint32_t>(control.size()));
  appendU16(bytes, kFrameNormal);
  appendU16(bytes, 0);
  std::vector<uint8_t> headerBytes = encodeMessageHeader(stored);
  bytes.insert(bytes.end(), headerBytes.begin(), headerBytes.end());
  bytes.insert(bytes.end(), control.begin(), control.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  wroteFrame_ = true;
  return writeAt(base_.data(), bytes, frameOffset_);
}

MsgApiError SquishMessage::append(std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return writeAt(base_.data(), bytes, textOffset_ + writtenTextLength);
}

// Writes the index record, links the frame behind the old last frame and rewrites the header.
MsgApiError SquishMessage::link() {
  uint32_t count = field32(baseHeader_, kOffMessageCount);
  std::vector<uint8_t> record;
  appendU32(record, frameOffset_);
  appendU32(record, uniqueId_);
  appendU32(record, toNameHash_);
  wroteIndex_ = true;
  uint64_t indexEnd = uint64_t{count + 1} * kIndexRecordSize;
  MsgApiError error = writeAt(base_.index(), record, uint64_t{count} * kIndexRecordSize);
  if (error == MsgApiError::None && static_cast<uint64_t>(indexLength_) > indexEnd) {
    error = truncateFile(base_.index(), indexEnd);
  }
  if (error != MsgApiError::None) return error;

  uint32_t last = field32(baseHeader_, kOffLastFrame);
  std::vector<uint8_t> header = baseHeader_;
  if (last != 0) {
    std::vector<uint8_t> next;
    appendU32(next, frameOffset_);
    linked_ = true;
    error = writeAt(base_.data(), next, uint64_t{last} + kOffFrameNext);
    if (error != MsgApiError::None) return error;
  } else {
    putU32(header, kOffFirstFrame, frameOffset_);
  }
  putU32(header, kOffLastFrame, frameOffset_);
  putU32(header, kOffMessageCount, count + 1);
  putU32(header, kOffHighestMessage, count + 1);
  putU32(header, kOffNextUniqueId, uniqueId_ + 1);
  putU32(header, kOffEndOfData, frameOffset_ + kFrameHeaderSize + messageLength_);
  return writeAt(base_.data(), header, 0);
}

MsgApiError SquishMessage::finish() {
  uint64_t missing = totalTextLength - writtenTextLength;
  MsgApiError error = writeZerosAt(base_.data(), missing, textOffset_ + writtenTextLength);
  if (error == MsgApiError::None) error = flushFile(base_.data());
  if (error == MsgApiError::None) error = link();
  if (error != MsgApiError::None) return error;
  locked_ = false;
  wroteFrame_ = wroteIndex_ = linked_ = false;
  unlockFirstByte(base_.data());
  return MsgApiError::None;
}

void SquishMessage::abandon() {
  if (!locked_) return;
  uint32_t last = field32(baseHeader_, kOffLastFrame);
  if (linked_) {
    std::vector<uint8_t> next(4, 0);
    writeAt(base_.data(), next, uint64_t{last} + kOffFrameNext);
  }
  if (wroteIndex_) truncateFile(base_.index(), static_cast<uint64_t>(indexLength_));
  if (wroteFrame_) truncateFile(base_.data(), static_cast<uint64_t>(dataLength_));
  locked_ = wroteFrame_ = wroteIndex_ = linked_ = false;
  unlockFirstByte(base_.data());
}

// Creates the index (kept if it exists) and then the data file with the header of an empty base.
// Returns the open data file; another process creating the same base at the same time is fine.
UniqueFd createBase(std::string& dataFile, std::string& indexFile, MsgApiError& error) {
  dataFile = withExtension(dataFile, ".sqd");
  indexFile = withExtension(indexFile, ".sqi");
  UniqueFd index = openFile(indexFile, O_RDWR | O_CREAT, error);
  if (!index.valid()) return UniqueFd();
  bool exists = false;
  UniqueFd data = createExclusive(dataFile, O_RDWR, exists, error);
  if (exists) return openFile(dataFile, O_RDWR, error);
  if (!data.valid()) return UniqueFd();
  // The base is new: a left-over index would describe messages it does not hold.
  error = lockFirstByte(data.get());
  if (error == MsgApiError::None) error = truncateFile(index.get(), 0);
  if (error == MsgApiError::None) error = writeAt(data.get(), newBaseHeader(), 0);
  if (error == MsgApiError::None) error = flushFile(data.get());
  if (error == MsgApiError::None) {
    unlockFirstByte(data.get());
    return data;
  }
  // A data file without its header would read as a corrupted base ever after.
  ::unlink(dataFile.c_str());
  return UniqueFd();
}

}  // namespace

uint32_t squishNameHash(std::string_view toName, uint32_t attributes) {
  uint32_t hash = 0;
  for (char ch : toName) {
    uint32_t c = static_cast<uint8_t>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c += 32;
    hash = (hash << 4) + c;
    uint32_t top = hash & 0xF0000000u;
    if (top != 0) hash = hash | (top >> 24) | top;
  }
  hash &= 0x7FFFFFFFu;
  if ((attributes & MsgAttrReceived) != 0) hash |= 0x80000000u;
  return hash;
}

std::unique_ptr<MsgArea> openSquishBase(std::string_view path, bool create, MsgApiError& error) {
  std::string dataFile = hostPath(std::string(path) + ".SQD");
  std::string indexFile = hostPath(std::string(path) + ".SQI");
  if (dataFile.empty() || indexFile.empty()) {
    error = MsgApiError::NotFound;
    return nullptr;
  }
  UniqueFd data = openFile(dataFile, O_RDWR, error);
  if (!data.valid() && error == MsgApiError::NotFound && create) {
    data = createBase(dataFile, indexFile, error);
  }
  if (!data.valid()) return nullptr;

  error = lockFirstByte(data.get());
  if (error != MsgApiError::None) return nullptr;
  std::vector<uint8_t> header(kBaseHeaderSize);
  error = readAt(data.get(), header, 0);
  if (error == MsgApiError::None && !isSoundBaseHeader(header)) {
    error = MsgApiError::CorruptedFile;
  }
  UniqueFd index;
  if (error == MsgApiError::None) {
    index = openFile(indexFile, O_RDWR, error);
    // Readers refuse a base without its index: an empty base gets a new one, a base with
    // messages is broken.
    if (!index.valid() && error == MsgApiError::NotFound) {
      if (create && field32(header, kOffMessageCount) == 0) {
        index = openFile(withExtension(indexFile, ".sqi"), O_RDWR | O_CREAT, error);
      } else {
        error = MsgApiError::CorruptedFile;
      }
    }
  }
  unlockFirstByte(data.get());
  if (error != MsgApiError::None) return nullptr;
  return std::make_unique<SquishArea>(std::move(data), std::move(index));
}

}  // namespace zub
