// The echo-toss log: the board's default name, appending tags.
#include "announce/echo_toss_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace zub {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(EchoTossLogDefault, AppliesOnlyWithoutConfiguredPathAndWhenNotEmpty) {
  EchoTossLogFile configured("mine.log");
  // A path given at construction wins over the board's default.
  configured.setDefaultPath("board.log");
  EXPECT_EQ(configured.path(), "mine.log");

  EchoTossLogFile unset;
  unset.setDefaultPath("");
  // An empty default leaves the log without a path.
  EXPECT_FALSE(unset.path());
}

TEST(EchoTossLogWrite, AppendsTagsWithCrLfAndNeverTruncates) {
  TempDir dir;
  const std::string path = dir / "echotoss.log";
  // The log is opened for appending, so existing content is kept.
  writeFile(path, "OLDTAG\r\n");
  EchoTossLogFile log(path);
  EXPECT_TRUE(log.writeTag("FOO"));
  EXPECT_TRUE(log.writeTag("BAR"));
  EXPECT_TRUE(log.closeLog());
  // After closeLog, the next tag reopens the file and appends again.
  EXPECT_TRUE(log.writeTag("BAZ"));
  EXPECT_TRUE(log.closeLog());
  EXPECT_EQ(readFile(path), "OLDTAG\r\nFOO\r\nBAR\r\nBAZ\r\n");
}

TEST(EchoTossLogWrite, WithoutPathWritesNothingAndSucceeds) {
  EchoTossLogFile log;
  // With no path, writing a tag does nothing and still reports success.
  EXPECT_TRUE(log.writeTag("FOO"));
  EXPECT_TRUE(log.closeLog());
}

TEST(EchoTossLogWrite, FailedOpenIsTriedAgainAtTheNextTag) {
  TempDir dir;
  const std::string path = dir / "later/echotoss.log";
  EchoTossLogFile log;
  log.setDefaultPath(path);
  // The missing directory makes the open fail; the failure is not remembered, so the next tag
  // tries again.
  EXPECT_FALSE(log.writeTag("FOO"));
  std::filesystem::create_directory(dir / "later");
  EXPECT_TRUE(log.writeTag("BAR"));
  EXPECT_TRUE(log.closeLog());
  EXPECT_EQ(readFile(path), "BAR\r\n");
}

TEST(EchoTossLogWrite, KeepsOthersOutWhileOpen) {
  TempDir dir;
  const std::string path = dir / "echotoss.log";
  EchoTossLogFile first;
  first.setDefaultPath(path);
  // The first tag opens the log with a deny-write share that lasts until closeLog.
  ASSERT_TRUE(first.writeTag("FOO"));
  // Another writer (asking without retry) is refused while the log is open, admitted after.
  EXPECT_EQ(openShared(path, "at", Sharing::DenyWrite, 0), nullptr);
  EXPECT_TRUE(first.closeLog());
  EXPECT_NE(openShared(path, "at", Sharing::DenyWrite, 0), nullptr);
}

}  // namespace
}  // namespace zub
