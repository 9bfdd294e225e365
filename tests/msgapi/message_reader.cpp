// The tests' own reader of Squish bases and *.MSG files.
#include "message_reader.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zub::test {

// Builds the dword from its highest byte down, shifting the earlier ones up, so bytes 01 02 03 04
// give 0x04030201. A read past the end records a non-fatal failure and yields 0, so the caller's
// remaining checks still run.
uint32_t le32(std::string_view bytes, size_t offset) {
  if (offset + 4 > bytes.size()) {
    ADD_FAILURE() << "dword at " << offset << " beyond " << bytes.size() << " bytes";
    return 0;
  }
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

uint16_t le16(std::string_view bytes, size_t offset) {
  if (offset + 2 > bytes.size()) {
    ADD_FAILURE() << "word at " << offset << " beyond " << bytes.size() << " bytes";
    return 0;
  }
  // Low byte first, so bytes 2C 68 give 0x682C.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// The field is cut to `width` bytes, or fewer when it runs past the end of `bytes`. With no NUL
// inside it, the failure is recorded and the whole field is returned as text.
std::string fieldText(std::string_view bytes, size_t offset, size_t width) {
  std::string_view field = bytes.substr(offset, width);
  size_t nul = field.find('\0');
  EXPECT_NE(nul, std::string_view::npos) << "field at " << offset << " not NUL-terminated";
  return std::string(field.substr(0, nul));
}

// Lower-cases only ASCII A to Z, so SysOp and sysop hash alike, and stops at the first NUL. For
// All: a becomes 0x61, then (0x61 << 4) + 0x6C = 0x67C, then (0x67C << 4) + 0x6C = 0x682C, which
// is the test vector.
uint32_t referenceHash(std::string_view toName, bool received) {
  uint32_t h = 0;
  for (unsigned char c : toName) {
    if (c == 0) break;
    uint32_t value = c;
    if (c >= 'A' && c <= 'Z') value = c + 32;
    h = (h << 4) + value;
    // Once bits reach the top nibble, they are ORed back in 24 places lower and also kept in
    // place.
    uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h = h | (g >> 24);
      h = h | g;
    }
  }
  // The top bit is cleared and then carries only the received flag, so 0x007B0A60 becomes
  // 0x807B0A60.
  h = h & 0x7FFFFFFFu;
  if (received) h |= 0x80000000u;
  return h;
}

// Both files are read whole. Most checks are non-fatal expectations, so one bad field still lets
// the rest be compared.
SquishBaseContents readSquishBase(const std::string& dataFile, const std::string& indexFile) {
  SquishBaseContents base;
  std::string data = readFile(dataFile);
  std::string index = readFile(indexFile);
  if (data.size() < 256) {
    ADD_FAILURE() << dataFile << " holds " << data.size() << " bytes, less than its header";
    return base;
  }
  base.rawHeader = data.substr(0, 256);
  // Offset 0 must hold the same 256 that this reader takes as the header length.
  EXPECT_EQ(le16(data, 0), 256);
  EXPECT_EQ(le16(data, 130), 28);
  base.messageCount = le32(data, 4);
  base.highestMessage = le32(data, 8);
  base.nextUniqueId = le32(data, 20);
  base.firstFrame = le32(data, 104);
  base.lastFrame = le32(data, 108);
  base.firstFreeFrame = le32(data, 112);
  base.lastFreeFrame = le32(data, 116);
  base.endOfData = le32(data, 120);
  EXPECT_EQ(base.messageCount, base.highestMessage);
  EXPECT_LE(base.endOfData, data.size());

  uint32_t previous = 0;
  for (uint32_t offset = base.firstFrame; offset != 0;) {
    // Bounds the walk. A chain that links back onto itself would otherwise loop forever, so the
    // walk stops once more frames are seen than the header counts, or when a frame's fixed 28
    // bytes would pass the end of the data.
    if (base.messages.size() > base.messageCount || offset + 28 > base.endOfData) {
      ADD_FAILURE() << "frame chain runs beyond the messages or the data at " << offset;
      break;
    }
    SquishFrame frame;
    frame.offset = offset;
    EXPECT_EQ(le32(data, offset), 0xAFAE4453u) << "frame id at " << offset;
    frame.next = le32(data, offset + 4);
    frame.previous = le32(data, offset + 8);
    frame.frameLength = le32(data, offset + 12);
    frame.messageLength = le32(data, offset + 16);
    frame.controlLength = le32(data, offset + 20);
    frame.type = le16(data, offset + 24);
    // Each frame must point back at the frame visited before it, and the first frame points back
    // to 0.
    EXPECT_EQ(frame.previous, previous) << "back link of the frame at " << offset;
    EXPECT_LE(frame.messageLength, frame.frameLength);
    EXPECT_LE(uint64_t{offset} + 28 + frame.frameLength, base.endOfData);
    EXPECT_GE(frame.messageLength, 238u + frame.controlLength);
    // Unlike the EXPECT lines, this overrun stops the walk, because the substrings below would
    // otherwise read past the data.
    if (uint64_t{offset} + 28 + frame.messageLength > data.size()) {
      ADD_FAILURE() << "message at " << offset << " beyond the file";
      break;
    }
    // The message is the 238-byte stored header, then controlLength bytes of control, then text
    // filling the rest of messageLength. Spare bytes up to frameLength are not read.
    frame.header = data.substr(offset + 28, 238);
    frame.control = data.substr(offset + 28 + 238, frame.controlLength);
    frame.text = data.substr(offset + 28 + 238 + frame.controlLength,
                             frame.messageLength - 238 - frame.controlLength);
    base.messages.push_back(frame);
    previous = offset;
    offset = frame.next;
  }
  EXPECT_EQ(base.messages.size(), base.messageCount);
  // After the walk, `previous` is the last frame visited, and the header's last-frame field must
  // name it.
  EXPECT_EQ(previous, base.lastFrame);

  // Each message has a twelve-byte record of three dwords: frame offset, unique id and hash. A
  // trailing partial record is skipped.
  EXPECT_EQ(index.size(), size_t{base.messageCount} * 12);
  for (size_t at = 0; at + 12 <= index.size(); at += 12) {
    base.index.push_back({le32(index, at), le32(index, at + 4), le32(index, at + 8)});
  }
  return base;
}

StoredMessage readStoredMessage(const std::string& file) {
  StoredMessage message;
  std::string bytes = readFile(file);
  // The header is 190 fixed bytes. Fields are taken at fixed offsets, and the words at 170, 184
  // and 188 are not read.
  if (bytes.size() < 190) {
    ADD_FAILURE() << file << " shorter than its header";
    return message;
  }
  message.fromName = fieldText(bytes, 0, 36);
  message.toName = fieldText(bytes, 36, 36);
  message.subject = fieldText(bytes, 72, 72);
  message.dateText = fieldText(bytes, 144, 20);
  EXPECT_EQ(le16(bytes, 164), 0) << "times read";
  message.destinationNode = le16(bytes, 166);
  message.originNode = le16(bytes, 168);
  message.originNet = le16(bytes, 172);
  message.destinationNet = le16(bytes, 174);
  message.writtenDate = le16(bytes, 176);
  message.writtenTime = le16(bytes, 178);
  message.arrivedDate = le16(bytes, 180);
  message.arrivedTime = le16(bytes, 182);
  message.attributes = le16(bytes, 186);
  // Everything after the header is kept as the body, including kludges and the trailing NUL.
  message.body = bytes.substr(190);
  return message;
}

}  // namespace zub::test
