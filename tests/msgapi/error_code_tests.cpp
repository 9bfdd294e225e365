// Error codes of the library from real causes, and their texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "message_fixture.h"

namespace zub::test {
namespace {

using ErrorCodeTest = MsgApiTest;

TEST(MsgApiErrorTextTest, EveryCodeHasItsText) {
  const std::pair<uint16_t, const char*> table[] = {
      {1, "MSGAPI Error: Invalid handle !\n"},
      {2, "MSGAPI Error: Corrupted file !\n"},
      {3, "MSGAPI Error: Not enough memory !\n"},
      {4, "MSGAPI Error: Disk Full !\n"},
      {5, "MSGAPI Error: File/Message not found !\n"},
      {6, "MSGAPI Error: Bad argument !\n"},
      {7, "MSGAPI Error: Open messages: cannot close Area !\n"},
      {8, "MSGAPI Error: Base needs to be locked !\n"},
      {9, "MSGAPI Error: Resource in use by other process !\n"},
      {10, "MSGAPI Error: Access denied !\n"},
      {11, "MSGAPI Error: Bad Message Frame !\n"},
      {12, "MSGAPI Error: Too much text/ctrlinfo !\n"},
      {0, "MSGAPI Error: Unknown !\n"},
      {13, "MSGAPI Error: Unknown !\n"},
      {0xFFFF, "MSGAPI Error: Unknown !\n"},
  };
  // Codes 0, 13 and 0xFFFF, all outside 1 to 12, share the Unknown text.
  for (auto [code, text] : table) EXPECT_EQ(msgApiErrorText(code), text) << code;
}

TEST(MsgApiLibraryTest, AreasNeedTheLibraryOpen) {
  TempDir dir;
  // The library has not been opened here, which is why this plain TEST uses no fixture. Opening an
  // area fails as a bad argument, and closing the unopened library also fails.
  EXPECT_EQ(msgOpenArea(dir / "net", MsgAreaCreateWhenMissing, 0), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
  EXPECT_NE(closeMsgApi(), 0);
  ASSERT_EQ(openMsgApi(), 0);
  EXPECT_NE(msgOpenArea(dir / "net", MsgAreaCreateWhenMissing, 0), nullptr);
  EXPECT_EQ(closeMsgApi(), 0);
}

TEST_F(ErrorCodeTest, BadHandlesAndArguments) {
  MessageHeader header = sampleHeader();
  EXPECT_EQ(msgCreateMessage(nullptr, MsgCreateNew, 0), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::InvalidHandle));
  EXPECT_EQ(msgWriteMessage(nullptr, false, &header, "", 0, ""), -1);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::InvalidHandle));
  // The mode value 1 is refused.
  EXPECT_EQ(msgOpenArea(dir / "net", 1, 0), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
  EXPECT_EQ(msgOpenArea("", MsgAreaCreateWhenMissing, 0), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));

  for (uint16_t type : {uint16_t(0), uint16_t(MsgAreaTypeSquish)}) {
    MsgAreaHandle area = msgOpenArea(dir / "area", MsgAreaCreateWhenMissing, type);
    ASSERT_NE(area, nullptr);
    // A third argument of 5 is refused, while 0 succeeds on the next call.
    EXPECT_EQ(msgCreateMessage(area.get(), MsgCreateNew, 5), nullptr);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
    MsgMessageHandle message = msgCreateMessage(area.get(), MsgCreateNew, 0);
    ASSERT_NE(message, nullptr);
    // Appending (true) before any first write is refused.
    EXPECT_EQ(msgWriteMessage(message.get(), true, nullptr, "x", 0, ""), -1) << "append first";
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
    EXPECT_EQ(msgWriteMessage(message.get(), false, nullptr, "x", 1, ""), -1) << "no header";
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::BadArgument));
    // Text of 2 bytes with a stated length of 1 gives TooMuchText.
    EXPECT_EQ(msgWriteMessage(message.get(), false, &header, "xy", 1, ""), -1);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::TooMuchText));
    // A message with nothing written closes without error, which leaves the directory empty and
    // the .sqi at 0 bytes below.
    EXPECT_EQ(msgCloseMessage(std::move(message)), 0) << "nothing written, nothing stored";
    EXPECT_EQ(msgCloseArea(area), 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "area"));
  EXPECT_EQ(std::filesystem::file_size(dir / "area.sqi"), 0u);
}

TEST_F(ErrorCodeTest, MissingPathsThatMayNotBeCreatedAreNotFound) {
  writeFile(dir / "plain", "a file");
  struct Case {
    std::string path;
    int mode;
    uint16_t type;
  };
  // The cases are a missing area that may not be created, a missing parent, a parent that is a
  // plain file, a plain file as the area, and an unmapped DOS drive.
  const Case cases[] = {
      {dir / "missing", MsgAreaOpenExisting, 0},
      {dir / "missing", MsgAreaOpenExisting, MsgAreaTypeSquish},
      {dir / "no/parent", MsgAreaCreateWhenMissing, 0},
      {dir / "no/base", MsgAreaCreateWhenMissing, MsgAreaTypeSquish},
      {dir / "plain/area", MsgAreaCreateWhenMissing, 0},
      {dir / "plain/base", MsgAreaCreateWhenMissing, MsgAreaTypeSquish},
      {dir / "plain", MsgAreaCreateWhenMissing, 0},
      {"Z:\\UNMAPPED\\AREA", MsgAreaCreateWhenMissing, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msgOpenArea(c.path, c.mode, c.type), nullptr) << c.path;
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::NotFound)) << c.path;
  }
  // Creating when missing does not create missing parents.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

// Runs `body` in a child process without root's privileges (as user nobody when run as root, so
// that file permissions apply) and returns its exit code.
int runUnprivileged(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    // Exit 100 reports that privileges could not be dropped, apart from any library error code.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // _exit keeps the child from running the parent's atexit handlers and flushing its copied
    // stdio buffers.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 101 stands for a child that did not exit normally, for example one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(ErrorCodeTest, PermissionProblemsAreAccessDenied) {
  std::filesystem::create_directories(dir / "ro/existing");
  writeFile(dir / "ro/base.sqd", std::string(256, '\0'));
  writeFile(dir / "ro/base.sqi", "");
  // The test directory is made searchable by everyone so that the unprivileged child can reach ro.
  chmod(dir.path().c_str(), 0755);
  chmod((dir / "ro").c_str(), 0555);
  chmod((dir / "ro/existing").c_str(), 0555);
  chmod((dir / "ro/base.sqd").c_str(), 0444);
  struct Case {
    std::string path;
    uint16_t type;
    bool write;
  };
  const Case cases[] = {
      {dir / "ro/new", MsgAreaTypeEchomail, false},
      {dir / "ro/newbase", MsgAreaTypeSquish, false},
      {dir / "ro/base", MsgAreaTypeSquish, false},
      {dir / "ro/existing", MsgAreaTypeEchomail, true},
  };
  for (const Case& c : cases) {
    int code = runUnprivileged([&] {
      // 99 separates a failure to open the library from an area error.
      if (openMsgApi() != 0) return 99;
      MsgAreaHandle area = msgOpenArea(c.path, MsgAreaCreateWhenMissing, c.type);
      // An existing read-only directory can still be opened, so the refusal only shows when a
      // message is posted.
      if (area && c.write) postInPieces(area.get(), sampleHeader(), MessagePieces());
      return int(msgApiError());
    });
    EXPECT_EQ(code, int(MsgApiError::AccessDenied)) << c.path;
  }
}

TEST_F(ErrorCodeTest, FullDiskInAMsgDirectoryIsDiskFullAndLeavesNoFile) {
  MsgAreaHandle area = msgOpenArea(dir / "echo", MsgAreaCreateWhenMissing, MsgAreaTypeEchomail);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  const std::string before = readFile(dir / "echo/2.msg");
  MessagePieces large;
  large.body = std::string(10000, 'z');
  {
    // The 10000-byte body exceeds the 4096 limit in force in this block, while the retry below
    // runs after the block.
    FileSizeLimit limit(4096);
    EXPECT_NE(postInPieces(area.get(), sampleHeader(), large), 0);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::DiskFull));
  }
  // The failed post leaves no partial 3.msg and does not touch 2.msg.
  EXPECT_EQ(namesIn(dir.path() / "echo"), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(readFile(dir / "echo/2.msg"), before);
  // After the limit, the same message takes 3.msg, so the failed attempt did not use up that
  // number.
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), large), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(namesIn(dir.path() / "echo"), (std::vector<std::string>{"2.msg", "3.msg"}));
}

}  // namespace
}  // namespace zub::test
