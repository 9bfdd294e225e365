// What the message-base tests share: an open library, a sample header, the three-piece write, a
// full disk and the names in a directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgapi/msgapi.h"
#include "support/test_support.h"

namespace zub::test {

// The pieces of one message: the first with the control information, then body and suffix.
struct MessagePieces {
  std::string control = std::string("\x01MSGID: 2:5020/9999.0 6761A0B1") + '\0';
  std::string prefix = "Prefix line\r";
  std::string body = "\rZUB.ZIP      12345  Area: UTIL    \r    A description\r";
  std::string suffix = std::string("\r--- ZUB 1.40+\r * Origin: Test (2:5020/9999.0)\r") + '\0';

  std::string text() const { return prefix + body + suffix; }
};

// A header as an announcement fills it.
inline MessageHeader sampleHeader() {
  MessageHeader header;
  header.attributes = MsgAttrLocal | MsgAttrPrivate;
  header.fromName = "ZUB Robot";
  header.toName = "All";
  header.subject = "New Local Files";
  header.origin = {2, 5020, 9999, 0};
  header.destination = {2, 5020, 1, 0};
  header.written = {0x5B8C, 0x6A2F};
  header.arrived = {0x5B8C, 0x6A2F};
  header.dateText = "12 Dec 25  13:17:30";
  return header;
}

// Writes `pieces` as one message in three writes and closes it; returns the first failing
// result (0 when all succeeded).
inline int postInPieces(MsgArea* area, const MessageHeader& header, const MessagePieces& pieces) {
  MsgMessageHandle message = msgCreateMessage(area, MsgCreateNew, 0);
  if (!message) return -1;
  uint32_t total = static_cast<uint32_t>(pieces.text().size());
  int result = msgWriteMessage(message.get(), false, &header, pieces.prefix, total, pieces.control);
  if (result == 0) result = msgWriteMessage(message.get(), true, nullptr, pieces.body, 0, "");
  if (result == 0) result = msgWriteMessage(message.get(), true, nullptr, pieces.suffix, 0, "");
  int closed = msgCloseMessage(std::move(message));
  return result != 0 ? result : closed;
}

// The names in `directory`, sorted: what a tosser or reader listing it finds.
inline std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fixture with the library open and a scratch directory.
class MsgApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openMsgApi(), 0); }
  void TearDown() override { EXPECT_EQ(closeMsgApi(), 0); }

  TempDir dir;
};

}  // namespace zub::test
