// Squish bases: creating a new one, opening an existing one, and appending messages.
//
// A message is appended in one locked section that lasts from its first piece to its close: the
// frame is written past the end of the used data, where no reader looks, and only the close links
// it into the chain, writes its index record and rewrites the base header. A message that fails
// or is dropped before its close leaves the messages and the index records as they were. Before
// anything is written the base is checked (squish_check.h); a base that does not add up is refused
// and not touched.
#include "msgapi/squish_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgapi/posix_file.h"
#include "msgapi/squish_check.h"
#include "msgapi/squish_layout.h"
#include "msgapi/temporary_file.h"
#include "platform/platform.h"

namespace zub {

using namespace squish;

namespace {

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
  bool linked_ = false;
  std::vector<uint8_t> baseHeader_;
  uint32_t frameOffset_ = 0;
  uint32_t messageLength_ = 0;
  uint64_t textOffset_ = 0;
  uint32_t uniqueId_ = 0;
  uint32_t toNameHash_ = 0;
  int64_t dataLength_ = 0;
};

std::unique_ptr<MsgMessage> SquishArea::newMessage(MsgApiError&) {
  return std::make_unique<SquishMessage>(*this);
}

// Takes the lock, re-reads the base header, checks the base and that the message fits behind
// the end.
MsgApiError SquishMessage::prepare(size_t controlLength, uint32_t totalTextLength) {
  MsgApiError error = lockFirstByte(base_.data());
  if (error != MsgApiError::None) return error;
  locked_ = true;
  baseHeader_.assign(kBaseHeaderSize, 0);
  error = readAt(base_.data(), baseHeader_, 0);
  if (error == MsgApiError::None) error = checkSquishBase(base_.data(), base_.index(), baseHeader_);
  if (error != MsgApiError::None) return error;

  uint64_t messageLength = uint64_t{kStoredHeaderSize} + controlLength + totalTextLength;
  uint64_t end = field32(baseHeader_, kOffEndOfData);
  if (end + kFrameHeaderSize + messageLength > UINT32_MAX) return MsgApiError::TooMuchText;
  frameOffset_ = static_cast<uint32_t>(end);
  messageLength_ = static_cast<uint32_t>(messageLength);
  textOffset_ = end + kFrameHeaderSize + kStoredHeaderSize + controlLength;
  dataLength_ = fileLength(base_.data(), error);
  return error;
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

// Writes the index record, links the frame behind the old last frame and rewrites the header, in
// this order: a kill between two of these steps leaves traces that the check of the next append
// accepts and that append writes over (squish_check.cpp).
MsgApiError SquishMessage::link() {
  uint32_t count = field32(baseHeader_, kOffMessageCount);
  std::vector<uint8_t> record;
  appendU32(record, frameOffset_);
  appendU32(record, uniqueId_);
  appendU32(record, toNameHash_);
  MsgApiError error = writeAt(base_.index(), record, uint64_t{count} * kIndexRecordSize);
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
  wroteFrame_ = linked_ = false;
  unlockFirstByte(base_.data());
  return MsgApiError::None;
}

// Takes back what the message wrote into the .SQD. An index record it wrote stays after the
// counted ones: the index is never cut, and the next append writes its own record over it.
void SquishMessage::abandon() {
  if (!locked_) return;
  uint32_t last = field32(baseHeader_, kOffLastFrame);
  if (linked_) {
    std::vector<uint8_t> next(4, 0);
    writeAt(base_.data(), next, uint64_t{last} + kOffFrameNext);
  }
  if (wroteFrame_) truncateFile(base_.data(), static_cast<uint64_t>(dataLength_));
  locked_ = wroteFrame_ = linked_ = false;
  unlockFirstByte(base_.data());
}

// Creates the missing base `dataFile` + `indexFile` whole under temporary names, then gives the
// files their real names: the data file first, with link(2), which replaces nothing, so that a
// base another process made meanwhile is kept (`exists` is set and nothing is returned); then the
// index, renamed over any index left without its data file (it describes messages of a base
// that is gone). The data file carries the base's record lock from its creation, so no writer
// uses the new base before its index is in place. A kill before the data file's link leaves only
// temporary files, which the next open removes; a kill between the two leaves a whole empty base
// without its index, to which the next open gives a new empty one. Returns the new data file,
// locked; an invalid descriptor with `error` set on failure.
UniqueFd createBase(const std::string& dataFile, const std::string& indexFile, bool& exists,
                    MsgApiError& error) {
  std::string directory = directoryOf(dataFile);
  std::string dataTemporary, indexTemporary;
  UniqueFd data = createTemporaryFile(directory, TemporaryLock::FirstByte, dataTemporary, error);
  if (!data.valid()) return data;
  UniqueFd index =
      createTemporaryFile(directory, TemporaryLock::WholeFile, indexTemporary, error);
  if (index.valid()) {
    error = writeAt(data.get(), newBaseHeader(), 0);
    if (error == MsgApiError::None) error = flushFile(data.get());
  }
  std::string dataName = withExtension(dataFile, ".sqd");
  if (error == MsgApiError::None && ::link(dataTemporary.c_str(), dataName.c_str()) != 0) {
    exists = errno == EEXIST;
    error = errorFromErrno(errno);
  }
  ::unlink(dataTemporary.c_str());
  if (error != MsgApiError::None) {
    if (index.valid()) ::unlink(indexTemporary.c_str());
    return UniqueFd();
  }
  struct stat status;
  bool staleIndex = ::lstat(indexFile.c_str(), &status) == 0;
  std::string indexName = staleIndex ? indexFile : withExtension(indexFile, ".sqi");
  // When the rename fails the base is opened without an index and given a new one there.
  if (::rename(indexTemporary.c_str(), indexName.c_str()) != 0) ::unlink(indexTemporary.c_str());
  return data;
}

// The index of the base open as `data`, whose header is `header`: the existing one, or a new
// empty one for an empty base that has none when `create` allows it (readers refuse a base without
// its index). A base with messages but no index is corrupted. Invalid with `error` set on failure.
// REQUIRES: the caller holds the base's lock.
UniqueFd openIndex(const std::string& indexFile, bool create, int data,
                   const std::vector<uint8_t>& header, MsgApiError& error) {
  UniqueFd index = openExistingFile(indexFile, error);
  if (index.valid() || error != MsgApiError::NotFound) return index;
  if (!create || field32(header, kOffMessageCount) != 0) {
    error = MsgApiError::CorruptedFile;
    return index;
  }
  // Nothing is added to a base that does not add up.
  error = checkSquishBase(data, -1, header);
  if (error != MsgApiError::None) return index;
  std::string indexName = withExtension(indexFile, ".sqi");
  bool exists = false;
  index = createExclusive(indexName, O_RDWR, exists, error);
  if (exists) index = openExistingFile(indexName, error);
  return index;
}

// `data`, open as `dataFile`, unless it holds no byte at all: a data file without even its header
// holds no message (an earlier writer killed while creating the base left it), so it is removed,
// under the base's lock, to be made a whole new base; `error` is then NotFound. A data file that
// holds anything is returned as it is, for the checks to judge.
UniqueFd unlessEmptyDataFile(UniqueFd data, const std::string& dataFile, MsgApiError& error) {
  if (fileLength(data.get(), error) != 0 || lockFirstByte(data.get()) != MsgApiError::None) {
    error = MsgApiError::None;
    return data;
  }
  if (fileLength(data.get(), error) != 0 || ::unlink(dataFile.c_str()) != 0) {
    unlockFirstByte(data.get());
    error = MsgApiError::None;
    return data;
  }
  error = MsgApiError::NotFound;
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

MsgApiError checkSquishBaseAt(std::string_view path) {
  const std::string dataFile = hostPath(std::string(path) + ".SQD");
  const std::string indexFile = hostPath(std::string(path) + ".SQI");
  if (dataFile.empty() || indexFile.empty()) return MsgApiError::NotFound;
  MsgApiError error = MsgApiError::None;
  UniqueFd data = openExistingFile(dataFile, error);
  if (!data.valid()) {
    // A missing base is created in its directory.
    struct stat status;
    if (error == MsgApiError::NotFound && ::stat(directoryOf(dataFile).c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
      return MsgApiError::None;
    }
    return error;
  }
  // A data file without a byte is made a new base.
  if (fileLength(data.get(), error) == 0) return error;
  if (lockFirstByte(data.get()) != MsgApiError::None) return MsgApiError::None;
  std::vector<uint8_t> header(kBaseHeaderSize);
  error = readAt(data.get(), header, 0);
  if (error == MsgApiError::None) {
    MsgApiError indexError = MsgApiError::None;
    const UniqueFd index = openExistingFile(indexFile, indexError);
    if (index.valid() || indexError == MsgApiError::NotFound) {
      error = checkSquishBase(data.get(), index.valid() ? index.get() : -1, header);
    } else {
      error = indexError;
    }
  }
  unlockFirstByte(data.get());
  return error;
}

std::unique_ptr<MsgArea> openSquishBase(std::string_view path, bool create, MsgApiError& error) {
  std::string dataFile = hostPath(std::string(path) + ".SQD");
  std::string indexFile = hostPath(std::string(path) + ".SQI");
  if (dataFile.empty() || indexFile.empty()) {
    error = MsgApiError::NotFound;
    return nullptr;
  }
  removeLeftoverTemporaryFiles(directoryOf(dataFile));
  UniqueFd data = openExistingFile(dataFile, error);
  if (data.valid() && create) data = unlessEmptyDataFile(std::move(data), dataFile, error);
  if (!data.valid() && error == MsgApiError::NotFound && create) {
    bool exists = false;
    data = createBase(dataFile, indexFile, exists, error);
    if (exists) data = openExistingFile(withExtension(dataFile, ".sqd"), error);
  }
  if (!data.valid()) return nullptr;

  error = lockFirstByte(data.get());
  if (error != MsgApiError::None) return nullptr;
  std::vector<uint8_t> header(kBaseHeaderSize);
  error = readAt(data.get(), header, 0);
  UniqueFd index;
  if (error == MsgApiError::None) index = openIndex(indexFile, create, data.get(), header, error);
  if (error == MsgApiError::None) error = checkSquishBase(data.get(), index.get(), header);
  unlockFirstByte(data.get());
  if (error != MsgApiError::None) return nullptr;
  return std::make_unique<SquishArea>(std::move(data), std::move(index));
}

}  // namespace zub
