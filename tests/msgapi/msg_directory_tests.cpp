// *.MSG directories written by the library and read back with the tests' own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "message_fixture.h"
#include "message_reader.h"
#include "platform/platform.h"

namespace zub::test {
namespace {

using MsgDirectoryTest = MsgApiTest;

// In a new directory the first message becomes 2.msg, and the next one 3.msg. The first message
// has non-zero points and so expects FMPT and TOPT after INTL. The second has both points cleared
// and expects only INTL.
TEST_F(MsgDirectoryTest, NetmailCarriesHeaderAddressKludgesAndText) {
  MsgAreaHandle area = msgOpenArea(dir / "netmail", MsgAreaCreateWhenMissing, 0);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  MessageHeader header = sampleHeader();
  header.attributes = 0x20000 | MsgAttrLocal | MsgAttrPrivate;
  header.origin = {2, 5020, 9999, 3};
  header.destination = {1, 104, 57, 4};
  MessagePieces pieces;
  ASSERT_EQ(postInPieces(area.get(), header, pieces), 0);
  // Clearing the points makes the second message show that FMPT and TOPT appear only when a point
  // is non-zero.
  header.origin.point = 0;
  header.destination.point = 0;
  ASSERT_EQ(postInPieces(area.get(), header, pieces), 0);
  ASSERT_EQ(msgCloseArea(area), 0);

  StoredMessage first = readStoredMessage(dir / "netmail/2.msg");
  EXPECT_EQ(first.fromName, "ZUB Robot");
  EXPECT_EQ(first.toName, "All");
  EXPECT_EQ(first.subject, "New Local Files");
  EXPECT_EQ(first.dateText, "12 Dec 25  13:17:30");
  EXPECT_EQ(first.originNet, 5020);
  EXPECT_EQ(first.originNode, 9999);
  EXPECT_EQ(first.destinationNet, 104);
  EXPECT_EQ(first.destinationNode, 57);
  EXPECT_EQ(first.writtenDate, 0x5B8C);
  EXPECT_EQ(first.writtenTime, 0x6A2F);
  EXPECT_EQ(first.arrivedDate, 0x5B8C);
  EXPECT_EQ(first.arrivedTime, 0x6A2F);
  EXPECT_EQ(first.attributes, 0x101);
  // The literal is split before FMPT because F would otherwise continue the \x01 hex escape. The
  // caller's control loses its NUL and ends with a CR, after the generated kludges and before the
  // text.
  EXPECT_EQ(first.body, "\x01INTL 1:104/57 2:5020/9999\r\x01" "FMPT 3\r\x01TOPT 4\r"
                        "\x01MSGID: 2:5020/9999.0 6761A0B1\r" + pieces.text());

  StoredMessage second = readStoredMessage(dir / "netmail/3.msg");
  EXPECT_EQ(second.body, "\x01INTL 1:104/57 2:5020/9999\r"
                         "\x01MSGID: 2:5020/9999.0 6761A0B1\r" + pieces.text());
}

// Echomail gets no INTL. Each \x01 kludge in the control ends with a CR, and nothing after the
// control's NUL reaches the file. The first post still goes to 2.msg, leaving no 1.msg.
TEST_F(MsgDirectoryTest, EchomailHasOnlyTheCallersKludges) {
  MsgAreaHandle area = msgOpenArea(dir / "echo", MsgAreaCreateWhenMissing, MsgAreaTypeEchomail);
  ASSERT_NE(area, nullptr);
  MessagePieces pieces;
  pieces.control = std::string("\x01MSGID: 2:5020/9999 1\x01PID: ZUB") + '\0' + "ignored";
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), pieces), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "echo/1.msg"));
  EXPECT_EQ(readStoredMessage(dir / "echo/2.msg").body,
            "\x01MSGID: 2:5020/9999 1\r\x01PID: ZUB\r" + pieces.text());
}

// The new number is one above the highest all-digit .msg name in any letter case, and never below
// 2. With 1, 3, 7.MSG and 5.Msg present, 7 is the highest, so the post becomes 8.msg. In the last
// case only 2.msg counts, so the post becomes 3.msg.
TEST_F(MsgDirectoryTest, NumbersFollowTheHighestInAnyLetterCase) {
  struct Case {
    const char* what;
    std::vector<std::string> existing;
    uint16_t type;
    std::string expected;
  };
  const Case cases[] = {
      {"empty netmail", {}, 0, "2.msg"},
      {"netmail with a message 1", {"1.msg"}, 0, "2.msg"},
      {"empty echomail", {}, MsgAreaTypeEchomail, "2.msg"},
      {"echomail with its high-water mark", {"1.msg"}, MsgAreaTypeEchomail, "2.msg"},
      {"upper case counts", {"1.msg", "3.msg", "7.MSG", "5.Msg"}, MsgAreaTypeEchomail, "8.msg"},
      {"other names do not count",
       {"2.msg", "0.msg", "abc.msg", "12.txt", "9a.msg", "1234567890.msg", ".msg"},
       0,
       "3.msg"},
  };
  for (const Case& c : cases) {
    // A fresh directory per case keeps one case's files from raising the next case's number.
    TempDir area;
    for (const std::string& name : c.existing) writeFile(area.path() / name, "x");
    MsgAreaHandle handle = msgOpenArea(area.path().string(), MsgAreaOpenExisting, c.type);
    ASSERT_NE(handle, nullptr) << c.what;
    ASSERT_EQ(postInPieces(handle.get(), sampleHeader(), MessagePieces()), 0) << c.what;
    ASSERT_EQ(msgCloseArea(handle), 0);
    // More than 190 bytes shows that a whole header plus text landed under the expected name.
    EXPECT_GT(std::filesystem::file_size(area.path() / c.expected), 190u) << c.what;
  }
}

// Drive M is mapped to the scratch directory. The upper-case DOS path must find the lower-case
// msg/echo directory.
TEST_F(MsgDirectoryTest, DosPathFindsTheDirectoryInAnyCase) {
  std::filesystem::create_directories(dir.path() / "msg/echo");
  setDriveMapping('M', dir.path().string());
  MsgAreaHandle area = msgOpenArea("M:\\MSG\\ECHO\\", MsgAreaOpenExisting, MsgAreaTypeEchomail);
  // The mapping is cleared right after the open, so the post below relies on the path the area
  // resolved when it opened.
  clearDriveMappings();
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "msg/echo/2.msg"));
}

TEST_F(MsgDirectoryTest, TextIsPaddedToTheTotalAndEndsWithNul) {
  MsgAreaHandle area = msgOpenArea(dir / "net", MsgAreaCreateWhenMissing, 0);
  ASSERT_NE(area, nullptr);
  MessageHeader header = sampleHeader();
  // With total 8, the 5 written bytes Hi\r and ab are padded with three NULs to 8. With total 5
  // the text is already full, and a single NUL still follows, giving 6 bytes.
  for (uint32_t total : {8u, 5u}) {
    MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
    ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "Hi\r", total, ""), 0);
    ASSERT_EQ(msgWriteMessage(message.get(), true, nullptr, "ab", 0, ""), 0);
    ASSERT_EQ(msgCloseMessage(std::move(message)), 0);
  }
  ASSERT_EQ(msgCloseArea(area), 0);
  // The INTL kludge comes from the sample header's destination and origin.
  std::string kludge = "\x01INTL 2:5020/1 2:5020/9999\r";
  EXPECT_EQ(readStoredMessage(dir / "net/2.msg").body, kludge + std::string("Hi\rab\0\0\0", 8));
  EXPECT_EQ(readStoredMessage(dir / "net/3.msg").body, kludge + std::string("Hi\rab\0", 6));
}

// True when `name` is a temporary name of the library: hidden, and no message name to a tosser.
bool looksTemporary(const std::string& name) {
  // Temporary names start with a dot and end in .tmp, so they never match the digits-only .msg
  // names that are counted.
  return name.starts_with(".zub-") && name.ends_with(".tmp");
}

// The message is never closed, and its handle is dropped at the end of the block. The directory
// must then be empty, with no numbered file and no temporary file left.
TEST_F(MsgDirectoryTest, FailedMessageLeavesNoFile) {
  MsgAreaHandle area = msgOpenArea(dir / "net", MsgAreaCreateWhenMissing, 0);
  ASSERT_NE(area, nullptr);
  MessageHeader header = sampleHeader();
  {
    MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
    ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "Hi\r", 100, ""), 0);
    std::vector<std::string> names = namesIn(dir.path() / "net");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(looksTemporary(names[0])) << names[0];
    // Three bytes are already written against a total of 100, so 98 more would make 101 and is
    // refused.
    EXPECT_EQ(msgWriteMessage(message.get(), true, nullptr, std::string(98, 'x'), 0, ""), -1);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::TooMuchText));
    // A header is passed with a continuation piece, which is refused as a bad argument.
    EXPECT_EQ(msgWriteMessage(message.get(), true, &header, "x", 0, ""), -1);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "net"));
  ASSERT_EQ(msgCloseArea(area), 0);
}

TEST_F(MsgDirectoryTest, MessageGetsItsNumberOnlyWhenWhole) {
  MsgAreaHandle area = msgOpenArea(dir / "echo", MsgAreaCreateWhenMissing, MsgAreaTypeEchomail);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  const std::string first = readFile(dir / "echo/2.msg");

  MessagePieces pieces;
  MessageHeader header = sampleHeader();
  uint32_t total = static_cast<uint32_t>(pieces.text().size());
  MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
  ASSERT_EQ(msgWriteMessage(message.get(), false, &header, pieces.prefix, total, pieces.control),
            0);
  ASSERT_EQ(msgWriteMessage(message.get(), true, nullptr, pieces.body, 0, ""), 0);
  // A tosser scanning now finds only the whole message before; the new one is under a temporary
  // name, which another open of the directory leaves alone while its writer lives.
  std::vector<std::string> names = namesIn(dir.path() / "echo");
  // The temporary name sorts first because '.' sorts below '2'.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(looksTemporary(names[0])) << names[0];
  EXPECT_EQ(names[1], "2.msg");
  // Opening the directory again while the writer still holds its message must leave the temporary
  // file in place.
  MsgAreaHandle other = msgOpenArea(dir / "echo", MsgAreaOpenExisting, MsgAreaTypeEchomail);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(msgCloseArea(other), 0);
  EXPECT_EQ(namesIn(dir.path() / "echo"), names);

  ASSERT_EQ(msgWriteMessage(message.get(), true, nullptr, pieces.suffix, 0, ""), 0);
  ASSERT_EQ(msgCloseMessage(std::move(message)), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  // Only after the close does the message appear as 3.msg, and the earlier 2.msg stays byte for
  // byte the same.
  EXPECT_EQ(namesIn(dir.path() / "echo"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(readFile(dir / "echo/2.msg"), first);
  EXPECT_EQ(readStoredMessage(dir / "echo/3.msg").body,
            "\x01MSGID: 2:5020/9999.0 6761A0B1\r" + pieces.text());
}

// What a kill leaves while a message is written or given its number: the next open removes the
// temporary name, and the next post takes the next number.
TEST_F(MsgDirectoryTest, MessageCutShortByAKillIsNeverSeenAndTheNextPostWorks) {
  struct Leftover {
    const char* what;
    std::function<void(const std::filesystem::path& area)> make;
  };
  // Each leftover copies what a killed writer could leave: a partly written temporary file, or the
  // temporary name as a second link to a file already numbered.
  const Leftover leftovers[] = {
      {"part of a message under its temporary name",
       [](const std::filesystem::path& p) {
         writeFile(p / ".zub-12345-3.tmp", std::string(150, 'x'));
       }},
      {"temporary name still beside the numbered message",
       [](const std::filesystem::path& p) {
         // The hard link puts the same file under both names, so removing the temporary name must
         // keep 2.msg intact.
         std::filesystem::create_hard_link(p / "2.msg", p / ".zub-12345-3.tmp");
       }},
  };
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    TempDir area;
    MsgAreaHandle handle = msgOpenArea(area.path().string(), MsgAreaOpenExisting, 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(postInPieces(handle.get(), sampleHeader(), MessagePieces()), 0);
    ASSERT_EQ(msgCloseArea(handle), 0);
    const std::string first = readFile(area.path() / "2.msg");
    leftover.make(area.path());

    handle = msgOpenArea(area.path().string(), MsgAreaOpenExisting, 0);
    ASSERT_NE(handle, nullptr);
    // The reopen alone has cleared the leftover, and 2.msg survives in both cases.
    EXPECT_EQ(namesIn(area.path()), (std::vector<std::string>{"2.msg"}));
    ASSERT_EQ(postInPieces(handle.get(), sampleHeader(), MessagePieces()), 0);
    ASSERT_EQ(msgCloseArea(handle), 0);
    EXPECT_EQ(namesIn(area.path()), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(readFile(area.path() / "2.msg"), first);
    // The same header and pieces give the same bytes, so 3.msg must equal 2.msg.
    EXPECT_EQ(readFile(area.path() / "3.msg"), first);
  }
}

}  // namespace
}  // namespace zub::test
