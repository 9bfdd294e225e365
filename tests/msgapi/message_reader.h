// A reader of Squish bases and *.MSG files for the tests, written from the formats alone so that
// it shares no code with the library it checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zub::test {

// The little-endian field at `offset` of `bytes`; fails the test and gives 0 when out of range.
uint32_t le32(std::string_view bytes, size_t offset);
uint16_t le16(std::string_view bytes, size_t offset);

// The NUL-terminated text in the field of `width` bytes at `offset`.
std::string fieldText(std::string_view bytes, size_t offset, size_t width);

// The to-name hash of the index, computed step by step as the format describes it.
uint32_t referenceHash(std::string_view toName, bool received);

struct SquishFrame {
  uint32_t offset = 0;
  uint32_t next = 0;
  uint32_t previous = 0;
  uint32_t frameLength = 0;
  uint32_t messageLength = 0;
  uint32_t controlLength = 0;
  uint16_t type = 0;
  std::string header;  // the 238 stored bytes
  std::string control;
  std::string text;
};

struct SquishIndexRecord {
  uint32_t frame = 0;
  uint32_t uniqueId = 0;
  uint32_t hash = 0;
};

struct SquishBaseContents {
  std::string rawHeader;  // the first 256 bytes
  uint32_t messageCount = 0;
  uint32_t highestMessage = 0;
  uint32_t nextUniqueId = 0;
  uint32_t firstFrame = 0;
  uint32_t lastFrame = 0;
  uint32_t firstFreeFrame = 0;
  uint32_t lastFreeFrame = 0;
  uint32_t endOfData = 0;
  std::vector<SquishFrame> messages;  // in chain order from the first frame
  std::vector<SquishIndexRecord> index;
};

// Reads the base from its two files, walking the frame chain; every inconsistency of links,
// frame ids, lengths or bounds fails the test.
SquishBaseContents readSquishBase(const std::string& dataFile, const std::string& indexFile);

struct StoredMessage {
  std::string fromName, toName, subject, dateText;
  uint16_t destinationNode = 0, originNode = 0, originNet = 0, destinationNet = 0;
  uint16_t writtenDate = 0, writtenTime = 0, arrivedDate = 0, arrivedTime = 0;
  uint16_t attributes = 0;
  std::string body;  // everything after the 190-byte header
};

// Parses a *.MSG file.
StoredMessage readStoredMessage(const std::string& file);

}  // namespace zub::test
