// pathStatus, mayWrite, fileTime, removeFile, removeDirectoryEntry, identityOf, absolutePath and samePath.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Each test gets a new temporary directory mapped as drive C. It holds a five-byte file, a
// read-only file, a dot file and an empty SUB directory, all under lower-case host names, so the
// upper-case DOS paths below reach them only through lookup without regard to letter case.
class FileStatusTest : public ::testing::Test {
 protected:
  FileStatusTest() {
    setDriveMapping('C', root.path().string());
    writeFile(root / "dos/file.txt", "12345");
    writeFile(root / "dos/readonly.txt", "r");
    writeFile(root / "dos/.hidden", "h");
    fs::create_directory(root / "dos/sub");
    // Mode 0444 clears every write bit, so pathStatus reports this file without PathWritable, and
    // removeFile treats it as protected unless forced.
    chmod((root / "dos/readonly.txt").c_str(), 0444);
  }
  // Drive mappings and cached listings are set by free functions, not by this object, so they are
  // cleared here; otherwise the next test could still resolve names into this test's removed
  // directory.
  ~FileStatusTest() override {
    clearDriveMappings();
    forgetCachedDirectories();
  }
  TempDir root;
};

// The table shows these rules. A trailing separator is accepted on a directory but gives 0 on a
// file. Wildcards never match. A bare drive letter means that drive's root. NUL is a device in any
// directory and any letter case. An unmapped drive or an empty path gives 0.
TEST_F(FileStatusTest, PathStatusTable) {
  const struct {
    const char* path;
    int expected;
  } cases[] = {
      {"C:\\DOS", PathIsDir | PathWritable},
      {"C:\\DOS\\", PathIsDir | PathWritable},
      {"c:/dos/sub/", PathIsDir | PathWritable},
      {"C:\\DOS\\FILE.TXT", PathIsFile | PathWritable},
      {"C:\\DOS\\FILE.TXT\\", 0},
      {"C:\\DOS\\READONLY.TXT", PathIsFile},
      {"C:\\DOS\\MISSING.TXT", 0},
      {"C:\\DOS\\*.TXT", 0},
      {"C:\\DOS\\FILE.TX?", 0},
      {"C:\\", PathIsDir | PathWritable},
      {"C:", PathIsDir | PathWritable},
      {"\\", PathIsDir},  // the host root: writable or not depends on the machine
      {"NUL", PathIsDevice},
      {"C:\\DOS\\nul", PathIsDevice},
      {"D:\\", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    int status = pathStatus(c.path);
    // Only for the host root is PathWritable masked off, so the expectation holds on any machine.
    if (std::string_view(c.path) == "\\") status &= ~PathWritable;
    EXPECT_EQ(status, c.expected) << c.path;
  }
}

// mayWrite asks what this process may do, which the read-only attribute (PathWritable) does not
// tell: root may write a file whose owner bit is clear, another user may not write root's file.
TEST_F(FileStatusTest, MayWriteTellsWhatThisProcessMayWriteAndWhyNot) {
  std::string reason;
  EXPECT_TRUE(mayWrite("C:\\DOS\\FILE.TXT", &reason));
  EXPECT_TRUE(mayWrite("C:\\DOS\\SUB\\"));
  EXPECT_FALSE(mayWrite("C:\\DOS\\MISSING.TXT", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  // Root is not held back by permission bits, so the read-only file is writable exactly when the
  // effective user id is 0.
  EXPECT_EQ(mayWrite("C:\\DOS\\READONLY.TXT"), geteuid() == 0);
  // The other-user check below needs root, so any other user stops here after seeing the refusal
  // and its reason.
  if (geteuid() != 0) {
    EXPECT_FALSE(mayWrite("C:\\DOS\\READONLY.TXT", &reason));
    EXPECT_EQ(reason, "Permission denied");
    return;
  }
  // Root's files, as another user: the owner bits allow writing, yet that user may not. The
  // user can reach them, so it is the writing that is refused.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  // The mode set above lets group and others search and read the temporary root. The other user
  // therefore reaches FILE.TXT and sees PathWritable from the owner bits, while mayWrite still
  // refuses both the file and SUB.
  EXPECT_TRUE(test::trueForAnotherUser([] {
    std::string why;
    const bool file = mayWrite("C:\\DOS\\FILE.TXT", &why);
    const bool directory = mayWrite("C:\\DOS\\SUB");
    const bool reached = pathStatus("C:\\DOS\\FILE.TXT") == (PathIsFile | PathWritable);
    return reached && !file && !directory && why == "Permission denied";
  }));
  // The check run as the other user changed nothing seen from this process.
  EXPECT_EQ(pathStatus("C:\\DOS\\FILE.TXT"), PathIsFile | PathWritable);
}

TEST_F(FileStatusTest, DetailsGiveTimeAndSize) {
  const std::string path = root / "dos/file.txt";
  // Both timestamps are set to the odd second 1700000001, so the round-down of fileTime to
  // 1700000000 is visible.
  struct timespec times[2] = {{1700000001, 0}, {1700000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  PathDetails details;
  // The reserved fields start at 99, so the test shows that pathStatus zeroes them rather than
  // leaving them as they were.
  details.reserved1 = details.reserved2 = 99;
  EXPECT_EQ(pathStatus("C:\\DOS\\FILE.TXT", &details), PathIsFile | PathWritable);
  EXPECT_EQ(details.reserved1, 0u);
  EXPECT_EQ(details.reserved2, 0u);
  EXPECT_EQ(details.modified, 1700000001u);
  EXPECT_EQ(details.size, 5u);
  // The DOS file system keeps two-second steps.
  EXPECT_EQ(fileTime("C:\\DOS\\FILE.TXT"), 1700000000u);
  EXPECT_EQ(fileTime("C:\\DOS\\MISSING.TXT"), 0u);
}

// With the third argument false, the read-only file and the dot file come back RemoveProtected and
// stay. With true, both go. A directory and the NUL device give RemoveNoSuchFile either way.
TEST_F(FileStatusTest, RemoveFileResults) {
  EXPECT_EQ(removeFile("C:\\DOS\\READONLY.TXT", 0, false), RemoveProtected);
  EXPECT_TRUE(fs::exists(root / "dos/readonly.txt"));
  EXPECT_EQ(removeFile("C:\\DOS\\.HIDDEN", 0, false), RemoveProtected);
  EXPECT_TRUE(fs::exists(root / "dos/.hidden"));
  EXPECT_EQ(removeFile("C:\\DOS\\MISSING.TXT", 0, false), RemoveNoSuchFile);
  EXPECT_EQ(removeFile("C:\\DOS\\SUB", 0, true), RemoveNoSuchFile);
  EXPECT_EQ(removeFile("NUL", 0, true), RemoveNoSuchFile);

  EXPECT_EQ(removeFile("C:\\DOS\\READONLY.TXT", 0, true), RemoveDone);
  EXPECT_FALSE(fs::exists(root / "dos/readonly.txt"));
  EXPECT_EQ(removeFile("C:\\DOS\\.HIDDEN", 0, true), RemoveDone);
  EXPECT_EQ(removeFile("C:\\DOS\\FILE.TXT", 0, false), RemoveDone);
  EXPECT_FALSE(fs::exists(root / "dos/file.txt"));
}

// Only one level is made. The call fails when the directory already exists or its parent is
// missing, and the new name keeps the letter case as written.
TEST_F(FileStatusTest, MakeDirectoryNeedsItsParent) {
  EXPECT_TRUE(makeDirectory("C:\\DOS\\NEW"));
  EXPECT_TRUE(fs::is_directory(root / "dos/NEW"));
  EXPECT_FALSE(makeDirectory("C:\\DOS\\NEW"));
  EXPECT_FALSE(makeDirectory("C:\\NOPE\\NEW"));
}

TEST_F(FileStatusTest, AbsolutePathResolvesDotsAndTheCurrentDirectory) {
  const std::string current = fs::current_path().string();
  std::string currentDos = current;
  for (char& c : currentDos) {
    if (c == '/') c = '\\';
  }
  // Each "." is dropped and each ".." removes the part before it. The trailing separator stays,
  // and ".." at a root stays at that root.
  EXPECT_EQ(absolutePath("C:\\FILES\\.\\UTIL\\..\\NEW\\"), "C:\\FILES\\NEW\\");
  EXPECT_EQ(absolutePath("c:files"), "C:\\files");
  EXPECT_EQ(absolutePath("C:\\.."), "C:\\");
  // A host path loses its doubled slash and its "..", and comes back with backslashes. A relative
  // DOS path is joined to the process's current directory.
  EXPECT_EQ(absolutePath("/srv//bbs/../files"), "\\srv\\files");
  EXPECT_EQ(absolutePath(".\\X"), currentDos + "\\X");
  EXPECT_EQ(absolutePath(""), "");
}

TEST_F(FileStatusTest, SamePathTable) {
  // FILES must exist on the host so that C:\FILES and the host path root/files/ resolve to the
  // same place.
  fs::create_directory(root / "files");
  const std::string current = fs::current_path().string();
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"C:\\FILES\\", "c:\\files", true},     {"C:\\FILES", root / "files/", true},
      {".\\X", current + "\\X", true},        {"C:\\FILES\\A\\..", "C:\\files", true},
      {"C:\\FILES", "C:\\FILES\\SUB", false}, {"C:\\FILES", "", false},
      {"D:\\FILES", "D:\\FILES", false},
  };
  // Paths are compared after resolution, so letter case, trailing separators, ".." and host versus
  // DOS spelling do not matter. An empty path, or one on an unmapped drive, is never the same as
  // anything, not even itself.
  for (const auto& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST_F(FileStatusTest, RemoveDirectoryEntryTakesTheExactNameAndRegularFilesOnly) {
  // Names a DOS path would split, map or look up in another letter case.
  const std::string names[] = {"x\\..\\..\\outside.zip", "C:evil.zip", "line\nfeed.zip",
                               "UPPER.ZIP"};
  for (const std::string& name : names) writeFile(root / ("dos/" + name), "upload");
  // These decoys would be hit if a name were split on its backslash or drive prefix, or looked up
  // without regard to case.
  writeFile(root / "outside.zip", "the sysop's");
  writeFile(root / "dos/upper.zip", "the sysop's too");
  fs::create_symlink(root / "dos/file.txt", root / "dos/link.zip");
  ASSERT_EQ(mkfifo((root / "dos/fifo.zip").c_str(), 0600), 0);

  for (const std::string& name : names) {
    EXPECT_EQ(removeDirectoryEntry("C:\\DOS\\", name), RemoveDone) << name;
    EXPECT_FALSE(fs::exists(root / ("dos/" + name))) << name;
  }
  EXPECT_TRUE(fs::exists(root / "outside.zip"));
  EXPECT_TRUE(fs::exists(root / "dos/upper.zip"));

  // Only a regular file named exactly is removed. A read-only one is reported protected, and an
  // empty name removes nothing.
  const struct {
    const char* name;
    RemoveResult result;
  } cases[] = {
      {"link.zip", RemoveNoSuchFile},  // a link stays, and so does its target
      {"fifo.zip", RemoveNoSuchFile},
      {"sub", RemoveNoSuchFile},
      {"gone.zip", RemoveNoSuchFile},
      {"FILE.TXT", RemoveNoSuchFile},  // no lookup without regard to case
      {"readonly.txt", RemoveProtected},
      {"", RemoveNoSuchFile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removeDirectoryEntry("C:\\DOS\\", c.name), c.result) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(root / "dos/link.zip"));
  EXPECT_TRUE(fs::exists(root / "dos/file.txt"));
  EXPECT_TRUE(fs::exists(root / "dos/readonly.txt"));
  // The listing cache knows the entry is gone.
  writeFile(root / "dos/Cached.zip", "c");
  // This lookup reads and caches the DOS listing. The second lookup proves the removal updated
  // that cache instead of leaving CACHED.ZIP resolvable.
  EXPECT_EQ(pathStatus("C:\\DOS\\CACHED.ZIP"), PathIsFile | PathWritable);
  EXPECT_EQ(removeDirectoryEntry("C:\\DOS", "Cached.zip"), RemoveDone);
  EXPECT_EQ(pathStatus("C:\\DOS\\CACHED.ZIP"), 0);
}

// The same directory reached by two spellings, or through a symbolic link, gives equal identities.
// SUB differs, and a missing path gives false.
TEST_F(FileStatusTest, IdentitiesTellDirectoriesApartWhateverTheSpelling) {
  FileIdentity first;
  FileIdentity second;
  ASSERT_TRUE(identityOf("C:\\DOS\\", first));
  ASSERT_TRUE(identityOf(root / "dos", second));
  EXPECT_EQ(first, second);
  fs::create_directory_symlink(root / "dos", root / "alias");
  ASSERT_TRUE(identityOf("C:\\ALIAS", second));
  EXPECT_EQ(first, second);
  ASSERT_TRUE(identityOf("C:\\DOS\\SUB", second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(identityOf("C:\\NONE", second));
}

}  // namespace
}  // namespace zub
