// searchNormalFiles: what counts as a normal file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Of the regular file, empty file, hidden file, file in a subdirectory, FIFO, directory link and
// file link, only three entries are expected: FOO.ZIP, bar.txt and filelink.zip.
TEST(SearchNormalFiles, OnlyRegularVisibleFilesWithSizeAndTime) {
  TempDir dir;
  writeFile(dir / "area/FOO.ZIP", "12345");
  writeFile(dir / "area/bar.txt", "");
  writeFile(dir / "area/.hidden", "h");
  writeFile(dir / "area/sub/inner.zip", "i");
  ASSERT_EQ(mkfifo((dir / "area/pipe").c_str(), 0644), 0);
  fs::create_directory_symlink(dir / "area/sub", dir / "area/dirlink");
  fs::create_symlink(dir / "area/FOO.ZIP", dir / "area/filelink.zip");
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  // Flag 0 follows links; the fixed time lets the reported modification time be compared exactly.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "area/FOO.ZIP").c_str(), times, 0), 0);

  // "C:\\AREA\\" reaches the lowercase directory "area" only through the case-blind lookup.
  setDriveMapping('C', dir.path().string());
  std::map<std::string, std::pair<uint64_t, uint32_t>> found;
  EXPECT_TRUE(searchNormalFiles("C:\\AREA\\", [&](const FoundFile& file) {
    found[std::string(file.name)] = {file.size, file.modified};
  }));
  // Cleared before the ASSERTs below, which return early, so the mapping never outlives this test.
  clearDriveMappings();

  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found["FOO.ZIP"], std::make_pair(uint64_t{5}, uint32_t{1600000000}));
  EXPECT_EQ(found["bar.txt"].first, 0u);
  EXPECT_EQ(found["filelink.zip"].first, 5u);  // a link to a file counts as that file
}

// Neither a missing host directory nor an unmapped drive letter calls the callback.
TEST(SearchNormalFiles, MissingDirectoryFails) {
  TempDir dir;
  int calls = 0;
  EXPECT_FALSE(searchNormalFiles(dir / "none", [&](const FoundFile&) { ++calls; }));
  EXPECT_FALSE(searchNormalFiles("Q:\\", [&](const FoundFile&) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zub
