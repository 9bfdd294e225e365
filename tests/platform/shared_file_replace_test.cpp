// OpenReplace: a file written over in place and cut at close to what was written ends up exactly
// as if it had been truncated when it was opened.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr unsigned kReplace = OpenWrite | OpenCreate | OpenReplace;

struct ReplaceCase {
  const char* name;
  std::string old;                       // content before the open ("" : no file)
  std::vector<std::string> writes;        // "" stands for a rewind
  std::string expected;
};

class OpenReplaceCases : public testing::TestWithParam<ReplaceCase> {};

TEST_P(OpenReplaceCases, LeavesOnlyWhatWasWritten) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "base.dat";
  if (!c.old.empty()) writeFile(path, c.old);
  auto file = openSharedHandle(path, kReplace, Sharing::Exclusive, 0666, 0);
  ASSERT_TRUE(file);
  for (const std::string& text : c.writes) {
    if (text.empty()) {
      EXPECT_TRUE(file->rewind());
    } else {
      EXPECT_TRUE(file->write(text));
    }
  }
  EXPECT_TRUE(file->close());
  EXPECT_EQ(readFile(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, OpenReplaceCases,
    testing::Values(ReplaceCase{"NewFile", "", {"abc"}, "abc"},
                    ReplaceCase{"LongerOldFile", "0123456789", {"abc"}, "abc"},
                    ReplaceCase{"ShorterOldFile", "01", {"abcdef"}, "abcdef"},
                    ReplaceCase{"NothingWritten", "0123456789", {}, ""},
                    ReplaceCase{"RewoundAndWrittenShorter", "0123456789", {"abcdef", "", "XY"},
                                "XYcdef"},
                    ReplaceCase{"LargerThanTheBuffer", std::string(200000, 'o'),
                                {std::string(70000, 'n'), std::string(10, 'm')},
                                std::string(70000, 'n') + std::string(10, 'm')}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

TEST(OpenReplace, SyncToDiskCutsTooAndTheDestructorCuts) {
  TempDir dir;
  const std::string path = dir / "base.idx";
  writeFile(path, "old content that is long");
  auto file = openSharedHandle(path, kReplace, Sharing::Exclusive, 0666, 0);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("new"));
  EXPECT_TRUE(file->syncToDisk());
  EXPECT_EQ(readFile(path), "new");
  EXPECT_TRUE(file->write("er"));
  file.reset();
  EXPECT_EQ(readFile(path), "newer");
}

// Where the stream cannot own every byte up to the cut (reading, appending) or the file is no
// regular file, OpenReplace truncates at open like OpenTruncate.
TEST(OpenReplace, ReadingOrAppendingTruncatesAtOpen) {
  TempDir dir;
  const std::string path = dir / "base.dmp";
  for (unsigned extra : {unsigned{OpenRead}, unsigned{OpenAppend}}) {
    writeFile(path, "old");
    auto file = openSharedHandle(path, kReplace | extra, Sharing::Exclusive, 0666, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(readFile(path), "");
    EXPECT_TRUE(file->write("x"));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(readFile(path), "x");
  }
  auto nul = openSharedHandle("NUL", kReplace, Sharing::Exclusive, 0666, 0);
  ASSERT_TRUE(nul);
  EXPECT_TRUE(nul->write("discarded"));
  EXPECT_TRUE(nul->close());
}

}  // namespace
}  // namespace zub
