// Squish bases written by the library and read back with the tests' own reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "message_fixture.h"
#include "message_reader.h"
#include "msgapi/squish_base.h"
#include "platform/platform.h"
#include "squish_fixture.h"

namespace zub::test {
namespace {

using SquishTest = MsgApiTest;

// Each vector must come out the same from the library's hash and from the reader's own hash. The
// expected values are not derived here. Only MsgAttrReceived is non-zero among the attributes, so
// `attributes != 0` stands for the received flag.
TEST(SquishHashTest, MatchesTheFormatsTestVectors) {
  struct Case {
    std::string name;
    uint32_t attributes;
    uint32_t hash;
  };
  const Case cases[] = {
      {"All", 0, 0x0000682C},
      {"SysOp", 0, 0x007B0A60},
      {"sysop", 0, 0x007B0A60},
      {"ZUB Robot", 0, 0x3479DAF4},
      {"Rinat H. Sadretdinow", 0, 0x4CFC10E7},
      {"", 0, 0},
      {"A very long name for the hash test!!", 0, 0x6FFEFFF1},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 0x56FFFEF9},
      {"SysOp", MsgAttrReceived, 0x807B0A60},
      {"\xC8\xE2\xE0\xED\x20\xCF\xE5\xF2\xF0\xEE\xE2", 0, 0x7DE81FF2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(squishNameHash(c.name, c.attributes), c.hash) << c.name;
    EXPECT_EQ(referenceHash(c.name, c.attributes != 0), c.hash) << c.name;
  }
}

// An open of a missing base that does not create it must fail as not found.
TEST_F(SquishTest, NewBaseIsItsHeaderAndAnEmptyIndex) {
  MsgAreaHandle area = msgOpenArea(dir / "Announce", MsgAreaOpenExisting, MsgAreaTypeSquish);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::NotFound));

  area = msgOpenArea(dir / "Announce", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  EXPECT_EQ(msgCloseArea(area), 0);
  // Closing takes the handle and leaves it null.
  EXPECT_EQ(area, nullptr);

  // The new header has only four non-zero fields: 256 at offset 0, the next unique id 1 at 20, end
  // of data 256 at 120 (the header alone), and 28 at 130.
  std::string expected(256, '\0');
  put16(expected, 0, 256);
  put32(expected, 20, 1);
  put32(expected, 120, 256);
  put16(expected, 130, 28);
  EXPECT_EQ(readFile(dir / "Announce.sqd"), expected);
  EXPECT_EQ(readFile(dir / "Announce.sqi"), "");
  // Nothing else: no last-read file, no temporary file the base was built in.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Announce.sqd", "Announce.sqi"}));
}

TEST_F(SquishTest, MessagesWrittenInPiecesReadBackWhole) {
  // The three messages differ: the second has an empty prefix and a 5000-byte body, and the third
  // has bytes after its control's NUL.
  MsgAreaHandle area =
      msgOpenArea(dir / "echo", MsgAreaCreateWhenMissing, MsgAreaTypeSquish | MsgAreaTypeEchomail);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  MessageHeader header = sampleHeader();
  MessagePieces pieces[3];
  pieces[1].prefix = "";
  pieces[1].body = std::string(5000, 'x') + "\r";
  pieces[2].control += "\x01PID: other";  // bytes after the NUL are stored as given
  const char* toNames[3] = {"All", "SysOp", "A very long name that is cut at 35 characters"};
  for (int i = 0; i < 3; ++i) {
    header.toName = toNames[i];
    // Only the second message is marked received, and this shows in its stored attributes and in
    // its index hash.
    header.attributes = i == 1 ? MsgAttrLocal | MsgAttrReceived : MsgAttrLocal;
    ASSERT_EQ(postInPieces(area.get(), header, pieces[i]), 0) << msgApiErrorText(msgApiError());
  }
  ASSERT_EQ(msgCloseArea(area), 0);

  SquishBaseContents base = readSquishBase(dir / "echo.sqd", dir / "echo.sqi");
  EXPECT_EQ(base.messageCount, 3u);
  EXPECT_EQ(base.nextUniqueId, 4u);
  EXPECT_EQ(base.endOfData, std::filesystem::file_size(dir / "echo.sqd"));
  ASSERT_EQ(base.messages.size(), 3u);
  ASSERT_EQ(base.index.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const SquishFrame& frame = base.messages[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(frame.type, 0);
    EXPECT_EQ(frame.control, pieces[i].control);
    EXPECT_EQ(frame.text, pieces[i].text());
    // The frame holds the 238-byte header, the control and the text with no spare room, so
    // frameLength equals messageLength.
    EXPECT_EQ(frame.messageLength, 238 + pieces[i].control.size() + pieces[i].text().size());
    EXPECT_EQ(frame.frameLength, frame.messageLength);
    uint32_t attributes = le32(frame.header, 0);
    EXPECT_EQ(attributes, (i == 1 ? 0x104u : 0x100u) | 0x20000u);
    EXPECT_EQ(fieldText(frame.header, 4, 36), "ZUB Robot");
    std::string toName = fieldText(frame.header, 40, 36);
    // The to-name is cut to 35 characters so that a NUL still fits in the 36-byte field.
    EXPECT_EQ(toName, std::string(toNames[i]).substr(0, 35));
    EXPECT_EQ(fieldText(frame.header, 76, 72), "New Local Files");
    EXPECT_EQ(le16(frame.header, 148), 2);
    EXPECT_EQ(le16(frame.header, 150), 5020);
    EXPECT_EQ(le16(frame.header, 152), 9999);
    EXPECT_EQ(le16(frame.header, 158), 5020);
    EXPECT_EQ(le16(frame.header, 160), 1);
    EXPECT_EQ(le16(frame.header, 164), 0x5B8C);
    EXPECT_EQ(le16(frame.header, 166), 0x6A2F);
    EXPECT_EQ(le16(frame.header, 168), 0x5B8C);
    // The stored header's unique id at offset 214 counts 1, 2, 3 and matches the index record.
    EXPECT_EQ(le32(frame.header, 214), uint32_t(i + 1));
    EXPECT_EQ(fieldText(frame.header, 218, 20), "12 Dec 25  13:17:30");
    EXPECT_EQ(base.index[i].frame, frame.offset);
    EXPECT_EQ(base.index[i].uniqueId, uint32_t(i + 1));
    // The hash is taken from the stored, shortened name. Value 4 of the stored attributes is the
    // received flag, as 0x104 shows.
    EXPECT_EQ(base.index[i].hash, referenceHash(toName, (attributes & 4) != 0));
  }
}

TEST_F(SquishTest, ShortPiecesArePaddedToTheDeclaredTotal) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  MessageHeader header = sampleHeader();
  MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
  ASSERT_NE(message, nullptr);
  // A total of 10 is declared and Hello\r is 6 bytes, so the 5-byte piece would reach 11 and is
  // refused.
  ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "Hello\r", 10, ""), 0);
  EXPECT_EQ(msgWriteMessage(message.get(), true, nullptr, "12345", 0, ""), -1);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::TooMuchText));
  // The area refuses to close while a message on it is still open.
  EXPECT_EQ(msgCloseArea(area), -1);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::OpenMessages));
  ASSERT_EQ(msgCloseMessage(std::move(message)), 0);
  ASSERT_EQ(msgCloseArea(area), 0);

  SquishBaseContents base = readSquishBase(dir / "b.sqd", dir / "b.sqi");
  ASSERT_EQ(base.messages.size(), 1u);
  // The refused piece left no bytes behind, and the text is padded with four NULs to the declared
  // 10.
  EXPECT_EQ(base.messages[0].text, std::string("Hello\r\0\0\0\0", 10));
  EXPECT_EQ(base.messages[0].controlLength, 0u);
}

// The message handle is dropped without a close, after one piece against a total of 100. Both
// files must stay byte for byte as they were.
TEST_F(SquishTest, MessageDroppedBeforeItsCloseLeavesTheBaseAsItWas) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  std::string before = readFile(dir / "b.sqd");
  std::string index = readFile(dir / "b.sqi");
  {
    MessageHeader header = sampleHeader();
    MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
    ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "part", 100, "\x01X"), 0);
  }
  EXPECT_EQ(readFile(dir / "b.sqd"), before);
  EXPECT_EQ(readFile(dir / "b.sqi"), index);
  ASSERT_EQ(msgCloseArea(area), 0);
}

// The second handle appends first. The first handle opened before that, but its message must still
// follow the other writer's and get unique id 2, which only the second writer's update to the
// header provides.
TEST_F(SquishTest, AppendReReadsTheHeaderAnotherWriterChanged) {
  MsgAreaHandle first = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  MsgAreaHandle second = msgOpenArea(dir / "b", MsgAreaOpenExisting, MsgAreaTypeSquish);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  MessagePieces pieces[2];
  pieces[1].body = "another writer's body\r";
  ASSERT_EQ(postInPieces(second.get(), sampleHeader(), pieces[1]), 0);
  ASSERT_EQ(msgCloseArea(second), 0);
  ASSERT_EQ(postInPieces(first.get(), sampleHeader(), pieces[0]), 0);
  ASSERT_EQ(msgCloseArea(first), 0);

  SquishBaseContents base = readSquishBase(dir / "b.sqd", dir / "b.sqi");
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[0].text, pieces[1].text());
  EXPECT_EQ(base.messages[1].text, pieces[0].text());
  EXPECT_EQ(le32(base.messages[1].header, 214), 2u);
  EXPECT_EQ(base.index[1].uniqueId, 2u);
}

// The existing base has upper-case file names, and a lower-case DOS path through drive q must find
// it rather than create base.sqd beside it.
TEST_F(SquishTest, ForeignBaseWithFreeFramesIsAppendedToWithoutDamage) {
  ForeignBase foreign = buildForeignBase();
  writeFile(dir / "msg/BASE.SQD", foreign.data);
  writeFile(dir / "msg/BASE.SQI", foreign.index);
  setDriveMapping('Q', dir.path().string());

  MsgAreaHandle area = msgOpenArea("q:\\MSG\\base", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  clearDriveMappings();
  EXPECT_FALSE(std::filesystem::exists(dir / "msg/base.sqd"));
  EXPECT_FALSE(std::filesystem::exists(dir / "msg/base.sqi"));

  std::string data = readFile(dir / "msg/BASE.SQD");
  ASSERT_GT(data.size(), foreign.end);
  // Only the counters, the last frame, the end offset and the old last frame's next link change.
  std::string expected = foreign.data;
  // In the reader's layout these offsets hold the message count, the highest message, the next
  // unique id, the last frame and the end of data. The old last frame's next link sits 4 bytes
  // into that frame.
  put32(expected, 4, 3);
  put32(expected, 8, 3);
  put32(expected, 20, 18);
  put32(expected, 108, foreign.end);
  put32(expected, 120, static_cast<uint32_t>(data.size()));
  put32(expected, foreign.lastFrame + 4, foreign.end);
  EXPECT_EQ(data.substr(0, foreign.end), expected);

  SquishBaseContents base = readSquishBase(dir / "msg/BASE.SQD", dir / "msg/BASE.SQI");
  ASSERT_EQ(base.messages.size(), 3u);
  // The new frame goes at the old end of data, not into the free frame, and the free list stays
  // one non-zero frame.
  EXPECT_EQ(base.messages[2].offset, foreign.end);
  EXPECT_EQ(base.messages[2].text, MessagePieces().text());
  // The message takes unique id 17 from the foreign header and leaves 18 as the next one.
  EXPECT_EQ(le32(base.messages[2].header, 214), 17u);
  EXPECT_EQ(base.firstFreeFrame, base.lastFreeFrame);
  EXPECT_NE(base.firstFreeFrame, 0u);
  ASSERT_EQ(base.index.size(), 3u);
  // The two existing 12-byte index records stay unchanged.
  EXPECT_EQ(readFile(dir / "msg/BASE.SQI").substr(0, 24), foreign.index);
  EXPECT_EQ(base.index[2].frame, foreign.end);
  EXPECT_EQ(base.index[2].uniqueId, 17u);
  EXPECT_EQ(base.index[2].hash, referenceHash("All", false));
}

TEST_F(SquishTest, BaseLockedByAnotherProcessIsInUse) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  {
    LockHolder other(dir / "b.sqd");
    // While `other` holds the lock, a new open of the base fails as in use.
    EXPECT_EQ(msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::InUse));
    // An area opened before the lock was taken cannot append while it is held.
    EXPECT_NE(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::InUse));
  }
  EXPECT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(readSquishBase(dir / "b.sqd", dir / "b.sqi").messages.size(), 1u);
}

TEST_F(SquishTest, LockIsHeldFromTheFirstPieceToTheClose) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  MessageHeader header = sampleHeader();
  MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
  ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "x", 1, ""), 0);
  // The forked child tries a non-blocking write lock on the first byte of b.sqd. It exits with 0
  // only when the file opens and the lock is refused, that is, while this process holds the lock
  // after the first piece.
  pid_t child = fork();
  if (child == 0) {
    int fd = open((dir / "b.sqd").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) != 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lock not held while writing";
  EXPECT_EQ(msgCloseMessage(std::move(message)), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
}

TEST_F(SquishTest, FullDiskIsDiskFullAndLeavesTheBaseIntact) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  std::string before = readFile(dir / "b.sqd");
  std::string index = readFile(dir / "b.sqi");
  MessagePieces large;
  large.body = std::string(20000, 'y');
  {
    // The limit allows 4096 bytes beyond the current file, which is too little for the 20000-byte
    // body.
    FileSizeLimit limit(before.size() + 4096);
    EXPECT_NE(postInPieces(area.get(), sampleHeader(), large), 0);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::DiskFull));
    // The exact error text includes the trailing newline.
    EXPECT_EQ(msgApiErrorText(msgApiError()), "MSGAPI Error: Disk Full !\n");
  }
  // The failed append must leave both files exactly as before, and the same message then succeeds
  // as the second message.
  EXPECT_EQ(readFile(dir / "b.sqd"), before);
  EXPECT_EQ(readFile(dir / "b.sqi"), index);
  EXPECT_EQ(postInPieces(area.get(), sampleHeader(), large), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  SquishBaseContents base = readSquishBase(dir / "b.sqd", dir / "b.sqi");
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[0].text, MessagePieces().text());
  EXPECT_EQ(base.messages[1].text, large.text());
}

TEST_F(SquishTest, FullDiskWhileCreatingABaseLeavesNoBase) {
  {
    // A limit of 100 bytes is below the 256-byte header, so creating the base fails as a full
    // disk.
    FileSizeLimit limit(100);
    EXPECT_EQ(msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::DiskFull));
  }
  // GoogleTest streams the message only on failure, so front() is called only when the directory
  // is not empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << namesIn(dir.path()).front();
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(readSquishBase(dir / "b.sqd", dir / "b.sqi").messages.size(), 1u);
}

}  // namespace
}  // namespace zub::test
