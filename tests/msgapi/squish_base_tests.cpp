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

namespace zub::test {
namespace {

using SquishTest = MsgApiTest;

void put32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
void put16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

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

TEST_F(SquishTest, NewBaseIsItsHeaderAndAnEmptyIndex) {
  MsgAreaHandle area = msgOpenArea(dir / "Announce", MsgAreaOpenExisting, MsgAreaTypeSquish);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::NotFound));

  area = msgOpenArea(dir / "Announce", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  EXPECT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(area, nullptr);

  std::string expected(256, '\0');
  put16(expected, 0, 256);
  put32(expected, 20, 1);
  put32(expected, 120, 256);
  put16(expected, 130, 28);
  EXPECT_EQ(readFile(dir / "Announce.sqd"), expected);
  EXPECT_EQ(readFile(dir / "Announce.sqi"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "Announce.sql"));
}

TEST_F(SquishTest, MessagesWrittenInPiecesReadBackWhole) {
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
    EXPECT_EQ(frame.messageLength, 238 + pieces[i].control.size() + pieces[i].text().size());
    EXPECT_EQ(frame.frameLength, frame.messageLength);
    uint32_t attributes = le32(frame.header, 0);
    EXPECT_EQ(attributes, (i == 1 ? 0x104u : 0x100u) | 0x20000u);
    EXPECT_EQ(fieldText(frame.header, 4, 36), "ZUB Robot");
    std::string toName = fieldText(frame.header, 40, 36);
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
    EXPECT_EQ(le32(frame.header, 214), uint32_t(i + 1));
    EXPECT_EQ(fieldText(frame.header, 218, 20), "12 Dec 25  13:17:30");
    EXPECT_EQ(base.index[i].frame, frame.offset);
    EXPECT_EQ(base.index[i].uniqueId, uint32_t(i + 1));
    EXPECT_EQ(base.index[i].hash, referenceHash(toName, (attributes & 4) != 0));
  }
}

TEST_F(SquishTest, ShortPiecesArePaddedToTheDeclaredTotal) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  MessageHeader header = sampleHeader();
  MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "Hello\r", 10, ""), 0);
  EXPECT_EQ(msgWriteMessage(message.get(), true, nullptr, "12345", 0, ""), -1);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::TooMuchText));
  EXPECT_EQ(msgCloseArea(area), -1);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::OpenMessages));
  ASSERT_EQ(msgCloseMessage(std::move(message)), 0);
  ASSERT_EQ(msgCloseArea(area), 0);

  SquishBaseContents base = readSquishBase(dir / "b.sqd", dir / "b.sqi");
  ASSERT_EQ(base.messages.size(), 1u);
  EXPECT_EQ(base.messages[0].text, std::string("Hello\r\0\0\0\0", 10));
  EXPECT_EQ(base.messages[0].controlLength, 0u);
}

TEST_F(SquishTest, MessageDroppedBeforeItsCloseLeavesTheBaseAsItWas) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  std::string before = readFile(dir / "b.sqd");
  {
    MessageHeader header = sampleHeader();
    MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
    ASSERT_EQ(msgWriteMessage(message.get(), false, &header, "part", 100, "\x01X"), 0);
  }
  EXPECT_EQ(readFile(dir / "b.sqd"), before);
  EXPECT_EQ(readFile(dir / "b.sqi").size(), 12u);
  ASSERT_EQ(msgCloseArea(area), 0);
}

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

// A base as another program leaves it: two messages with a free frame between them, slack in
// the first frame, a base name and a unique-id counter well ahead.
struct ForeignBase {
  std::string data;
  std::string index;
  uint32_t lastFrame = 0;
  uint32_t end = 0;
};

ForeignBase buildForeignBase() {
  ForeignBase base;
  std::string& data = base.data;
  data.assign(256, '\0');
  auto frame = [&](uint32_t next, uint32_t previous, uint32_t frameLength, std::string control,
                   std::string text, uint16_t type, uint32_t uniqueId) {
    uint32_t at = static_cast<uint32_t>(data.size());
    std::string bytes(28, '\0');
    put32(bytes, 0, 0xAFAE4453);
    put32(bytes, 4, next);
    put32(bytes, 8, previous);
    put32(bytes, 12, frameLength);
    if (type == 0) {
      std::string header(238, '\0');
      put32(header, 0, 0x20000 | 0x100);
      header.replace(4, 5, "Alice");
      header.replace(40, 3, "Bob");
      header.replace(76, 2, "Hi");
      put32(header, 214, uniqueId);
      std::string message = header + control + text;
      put32(bytes, 16, static_cast<uint32_t>(message.size()));
      put32(bytes, 20, static_cast<uint32_t>(control.size()));
      bytes += message;
    }
    put16(bytes, 24, type);
    bytes.resize(28 + frameLength, type == 1 ? '\xEE' : '\0');
    data += bytes;
    return at;
  };
  std::string control1 = "\x01MSGID: 1:2/3 00000001";
  std::string text1 = std::string("First\r") + '\0';
  std::string text3 = "Third, no NUL\r";
  uint32_t length1 = static_cast<uint32_t>(238 + control1.size() + text1.size()) + 20;
  uint32_t f1 = 256, f2 = f1 + 28 + length1, f3 = f2 + 28 + 100;
  uint32_t length3 = static_cast<uint32_t>(238 + text3.size());
  frame(f3, 0, length1, control1, text1, 0, 15);
  frame(0, 0, 100, "", "", 1, 0);
  frame(0, f1, length3, "", text3, 0, 16);
  base.end = static_cast<uint32_t>(data.size());
  base.lastFrame = f3;
  put16(data, 0, 256);
  put32(data, 4, 2);
  put32(data, 8, 2);
  put32(data, 20, 17);
  data.replace(24, 5, "OTHER");
  put32(data, 104, f1);
  put32(data, 108, f3);
  put32(data, 112, f2);
  put32(data, 116, f2);
  put32(data, 120, base.end);
  put16(data, 130, 28);
  for (auto [offset, id] : {std::pair{f1, 15u}, std::pair{f3, 16u}}) {
    std::string record(12, '\0');
    put32(record, 0, offset);
    put32(record, 4, id);
    put32(record, 8, referenceHash("Bob", false));
    base.index += record;
  }
  return base;
}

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
  put32(expected, 4, 3);
  put32(expected, 8, 3);
  put32(expected, 20, 18);
  put32(expected, 108, foreign.end);
  put32(expected, 120, static_cast<uint32_t>(data.size()));
  put32(expected, foreign.lastFrame + 4, foreign.end);
  EXPECT_EQ(data.substr(0, foreign.end), expected);

  SquishBaseContents base = readSquishBase(dir / "msg/BASE.SQD", dir / "msg/BASE.SQI");
  ASSERT_EQ(base.messages.size(), 3u);
  EXPECT_EQ(base.messages[2].offset, foreign.end);
  EXPECT_EQ(base.messages[2].text, MessagePieces().text());
  EXPECT_EQ(le32(base.messages[2].header, 214), 17u);
  EXPECT_EQ(base.firstFreeFrame, base.lastFreeFrame);
  EXPECT_NE(base.firstFreeFrame, 0u);
  ASSERT_EQ(base.index.size(), 3u);
  EXPECT_EQ(readFile(dir / "msg/BASE.SQI").substr(0, 24), foreign.index);
  EXPECT_EQ(base.index[2].frame, foreign.end);
  EXPECT_EQ(base.index[2].uniqueId, 17u);
  EXPECT_EQ(base.index[2].hash, referenceHash("All", false));
}

TEST_F(SquishTest, CorruptedBasesAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    bool word;
  };
  const Case cases[] = {
      {"header length below 256", 0, 100, true},
      {"header length above 1023", 0, 1024, true},
      {"frame header size", 130, 30, true},
      {"count differs from highest", 8, 5, false},
      {"count beyond the unique ids", 20, 0, false},
      {"end offset 0", 120, 0, false},
      {"end offset inside the header", 120, 100, false},
      {"first frame beyond the end", 104, 0x10000, false},
      {"free frame beyond the end", 112, 0x10000, false},
  };
  ForeignBase foreign = buildForeignBase();
  for (const Case& c : cases) {
    std::string data = foreign.data;
    if (c.word) {
      put16(data, c.offset, static_cast<uint16_t>(c.value));
    } else {
      put32(data, c.offset, c.value);
    }
    writeFile(dir / "bad.sqd", data);
    writeFile(dir / "bad.sqi", foreign.index);
    MsgAreaHandle area = msgOpenArea(dir / "bad", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
    EXPECT_EQ(area, nullptr) << c.what;
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile)) << c.what;
    EXPECT_EQ(readFile(dir / "bad.sqd"), data) << c.what;
  }

  writeFile(dir / "short.sqd", foreign.data.substr(0, 100));
  writeFile(dir / "short.sqi", "");
  EXPECT_EQ(msgOpenArea(dir / "short", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));

  writeFile(dir / "noindex.sqd", foreign.data);
  EXPECT_EQ(msgOpenArea(dir / "noindex", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));
}

TEST_F(SquishTest, LastFrameWithoutItsIdIsABadFrame) {
  ForeignBase foreign = buildForeignBase();
  std::string data = foreign.data;
  put32(data, foreign.lastFrame, 0x12345678);
  writeFile(dir / "b.sqd", data);
  writeFile(dir / "b.sqi", foreign.index);
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaOpenExisting, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_NE(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadFrame));
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(readFile(dir / "b.sqd"), data);
  EXPECT_EQ(readFile(dir / "b.sqi"), foreign.index);
}

// Another process holding the lock byte of a .SQD until released.
class LockHolder {
 public:
  explicit LockHolder(const std::string& dataFile) {
    if (pipe(locked_) != 0 || pipe(release_) != 0) ADD_FAILURE() << "pipe";
    child_ = fork();
    if (child_ == 0) {
      int fd = open(dataFile.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 1;
      char byte = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'E';
      if (write(locked_[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(2);
      _exit(0);
    }
    char byte = 0;
    EXPECT_EQ(read(locked_[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'L') << "the other process could not take the lock";
  }
  ~LockHolder() {
    char byte = 'R';
    EXPECT_EQ(write(release_[1], &byte, 1), 1);
    int status = 0;
    waitpid(child_, &status, 0);
    for (int fd : {locked_[0], locked_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  pid_t child_ = -1;
  int locked_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

TEST_F(SquishTest, BaseLockedByAnotherProcessIsInUse) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  {
    LockHolder other(dir / "b.sqd");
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

// Limits the size of files this process writes, with the signal that would end it ignored, so
// that writes beyond the limit fail with EFBIG as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_ {};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(SquishTest, FullDiskIsDiskFullAndLeavesTheBaseIntact) {
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  std::string before = readFile(dir / "b.sqd");
  MessagePieces large;
  large.body = std::string(20000, 'y');
  {
    FileSizeLimit limit(before.size() + 4096);
    EXPECT_NE(postInPieces(area.get(), sampleHeader(), large), 0);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::DiskFull));
    EXPECT_EQ(msgApiErrorText(msgApiError()), "MSGAPI Error: Disk Full !\n");
  }
  EXPECT_EQ(readFile(dir / "b.sqd"), before);
  EXPECT_EQ(postInPieces(area.get(), sampleHeader(), large), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  SquishBaseContents base = readSquishBase(dir / "b.sqd", dir / "b.sqi");
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[1].text, large.text());
}

}  // namespace
}  // namespace zub::test
