// Tests of the built-in archive reader on archives packed by the real tar: which entry gives the
// description, the text treatment it shares with the extraction route, what counts as
// recognised, and each limit of ArchiveReadLimits. The formats and the hostile archives are
// tested through zub itself (tests/e2e/builtin_archives).
#include "archives/builtin_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archives/diz_text.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Members in the order they go into the archive: path inside it, content.
using Members = std::vector<std::pair<std::string, std::string>>;

class BuiltinArchiveTest : public ::testing::Test {
 protected:
  // Packs `members` with tar (`compress` adds its option, "-z" for gzip) into the archive
  // `name` and returns its path.
  std::string tarball(const std::string& name, const Members& members,
                      const std::string& compress = "") {
    const fs::path staging = dir_.path() / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    const std::string path = dir_ / name;
    std::vector<std::string> arguments = {"-c", "-f", path};
    if (!compress.empty()) arguments.push_back(compress);
    for (const auto& [member, content] : members) {
      fs::create_directories((staging / member).parent_path());
      test::writeFile(staging / member, content);
      arguments.push_back(member);
    }
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const test::ProcessResult result = test::runProcess("tar", arguments, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    fs::remove_all(staging);
    return path;
  }

  test::TempDir dir_;
};

TEST_F(BuiltinArchiveTest, TakesTheFirstFileIdDizAtTheTopLevelElseDescSdi) {
  struct Case {
    const char* what;
    Members members;
    const char* description;
  };
  const Case cases[] = {
      {"FILE_ID.DIZ after other files", {{"PROG.EXE", "MZ"}, {"FILE_ID.DIZ", "Prog 1.0"}},
       "Prog 1.0"},
      {"any letter case", {{"file_id.Diz", "Lower case"}}, "Lower case"},
      {"the first of two", {{"file_id.diz", "First"}, {"FILE_ID.DIZ", "Second"}}, "First"},
      {"FILE_ID.DIZ wins over an earlier DESC.SDI",
       {{"DESC.SDI", "Short"}, {"FILE_ID.DIZ", "Long"}}, "Long"},
      {"DESC.SDI when there is no FILE_ID.DIZ", {{"README", "x"}, {"desc.sdi", "Short one"}},
       "Short one"},
      {"an empty FILE_ID.DIZ gives way to DESC.SDI", {{"FILE_ID.DIZ", "\r\n"}, {"DESC.SDI", "Sdi"}},
       "Sdi"},
      {"one inside a directory is not at the top level",
       {{"DOCS/FILE_ID.DIZ", "Nested"}, {"README", "x"}}, ""},
      {"\"./\" in front is the top level", {{"./FILE_ID.DIZ", "Dot slash"}}, "Dot slash"},
      {"a name that only begins alike", {{"FILE_ID.DIZ.BAK", "Backup"}}, ""},
      {"no description file", {{"README", "Read me"}}, ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::string path = tarball("case" + std::to_string(++number) + ".tar", c.members);
    EXPECT_EQ(readBuiltinDescription(path, true), c.description) << c.what;
  }
}

TEST_F(BuiltinArchiveTest, ReadsTheTextAsAnExtractedFileIdDizIsRead) {
  struct Case {
    std::string content;
    std::string keep;   // MultiLineDesc on
    std::string blank;  // MultiLineDesc off
  };
  const std::string longText(5000, 'x');
  const Case cases[] = {
      {"One\r\nTwo\r\n", "One\nTwo", "One Two"},
      {"One\nTwo\n\n", "One\nTwo\n", "One Two "},
      {"Before\x1a" "after Ctrl-Z", "Before", "Before"},
      {std::string("Before\0after NUL", 16), "Before", "Before"},
      {"Tab\tand\x07 bell stay", "Tab\tand\x07 bell stay", "Tab\tand\x07 bell stay"},
      {longText, longText.substr(0, DescriptionTextMax), longText.substr(0, DescriptionTextMax)},
      // Carriage returns do not count against the limit: a DOS text reads as its lines.
      {std::string(3000, '\r') + "After returns", "After returns", "After returns"},
  };
  for (const Case& c : cases) {
    const std::string path = tarball("text.tar", {{"FILE_ID.DIZ", c.content}});
    EXPECT_EQ(readBuiltinDescription(path, true), c.keep) << c.content;
    EXPECT_EQ(readBuiltinDescription(path, false), c.blank) << c.content;
  }
}

TEST_F(BuiltinArchiveTest, RecognisesOnlyArchivesWithEntries) {
  const std::string gzipped = tarball("plain.tar.gz", {{"FILE_ID.DIZ", "Compressed tar"}}, "-z");
  EXPECT_EQ(readBuiltinDescription(gzipped, true), "Compressed tar");

  // A gzip file that holds no archive, text, nothing at all: not archives of ours.
  test::writeFile(dir_ / "notes.txt", "FILE_ID.DIZ is mentioned here\r\n");
  const test::ProcessResult gzip = test::runProcess("gzip", {"-k", dir_ / "notes.txt"});
  ASSERT_EQ(gzip.exitCode, 0) << gzip.err;
  test::writeFile(dir_ / "empty.zip", "");
  fs::create_directory(dir_ / "directory.zip");
  for (const char* name :
       {"notes.txt.gz", "notes.txt", "empty.zip", "directory.zip", "absent.zip"}) {
    EXPECT_EQ(readBuiltinDescription(dir_ / name, true), std::nullopt) << name;
  }
  // Blocks of zero bytes are what tar writes at the end of an archive: an empty tar.
  test::writeFile(dir_ / "zeros.bin", std::string(1024, '\0'));
  EXPECT_EQ(readBuiltinDescription(dir_ / "zeros.bin", true), "");
}

TEST_F(BuiltinArchiveTest, StopsAtEachLimit) {
  // 30 files of 2 KB, then a FILE_ID.DIZ of 100 characters: about 70 KB of tar.
  Members members;
  for (int i = 0; i < 30; ++i) members.emplace_back("FILE" + std::to_string(i), std::string(2000, 'f'));
  const std::string text(100, 'd');
  members.emplace_back("FILE_ID.DIZ", text);
  const std::string path = tarball("many.tar", members);

  struct Case {
    const char* what;
    ArchiveReadLimits limits;
    std::string description;
  };
  ArchiveReadLimits entries30, entries31, bytes, entryBytes, time;
  entries30.entries = 30;
  entries31.entries = 31;
  bytes.archiveBytes = 20000;
  entryBytes.entryBytes = 10;
  time.time = std::chrono::milliseconds(0);
  const Case cases[] = {
      {"the defaults", ArchiveReadLimits{}, text},
      {"the description is entry 31", entries30, ""},
      {"31 entries reach it", entries31, text},
      {"archive bytes", bytes, ""},
      {"bytes of the description entry", entryBytes, text.substr(0, 10)},
      {"time", time, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBuiltinDescription(path, true, c.limits), c.description) << c.what;
  }
}

// A stream that unpacks to far more than its size (16 GiB of zeros in a few kilobytes of
// bzip2, then a FILE_ID.DIZ) is given up at the time limit, however little of the file each read
// takes: the limit is looked at between small reads, not after a whole unpacked block.
TEST_F(BuiltinArchiveTest, TheTimeLimitHoldsWhileAStreamUnpacksFarBeyondItsSize) {
  const std::string path = dir_ / "bomb.tar.bz2";
  const std::string script = R"(
import bz2, sys, tarfile
def header(name, size):
    entry = tarfile.TarInfo(name)
    entry.size = size
    return entry.tobuf(format=tarfile.GNU_FORMAT)
copies = 256
text = b"Bomb 1.0\r\n"
zeros = bz2.compress(bytes(64 << 20))
with open(sys.argv[1], "wb") as out:
    out.write(bz2.compress(header("ZEROS", copies * (64 << 20))))
    for _ in range(copies):
        out.write(zeros)
    out.write(bz2.compress(header("FILE_ID.DIZ", len(text)) + text.ljust(512, b"\0") +
                           bytes(1024)))
)";
  ASSERT_EQ(test::runProcess("python3", {"-c", script, path}).exitCode, 0);
  ArchiveReadLimits limits;
  limits.archiveBytes = UINT64_MAX;
  limits.time = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readBuiltinDescription(path, true, limits), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
}  // namespace zub
