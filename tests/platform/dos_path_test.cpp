// Host paths from DOS path text: separators, the drive map, letter case and the listing cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::TempDir;
using test::writeFile;

class DosPathTest : public ::testing::Test {
 protected:
  // The mapping ends in a slash, yet the results below carry none for the drive root.
  DosPathTest() { setDriveMapping('c', root.path().string() + "/"); }
  // Clearing both the mappings and the directory cache keeps one test's listings from serving the
  // next.
  ~DosPathTest() override {
    clearDriveMappings();
    forgetCachedDirectories();
  }
  // The host path of `relative` inside the mapped drive.
  std::string onDisk(std::string_view relative) const { return root / relative; }

  TempDir root;
};

// "C:" and "C:\\" both give the bare root, and "C:files" joins onto it. An unmapped drive gives an
// empty string even for NUL, while paths without a drive only have their separators turned.
TEST_F(DosPathTest, SeparatorsAndDriveMap) {
  writeFile(onDisk("files/util/a.zip"), "x");
  EXPECT_EQ(hostPath("C:\\files\\util\\a.zip"), onDisk("files/util/a.zip"));
  EXPECT_EQ(hostPath("c:/files\\util/a.zip"), onDisk("files/util/a.zip"));
  EXPECT_EQ(hostPath("C:\\files\\util\\"), onDisk("files/util") + "/");
  EXPECT_EQ(hostPath("C:"), root.path().string());
  EXPECT_EQ(hostPath("C:\\"), root.path().string());
  EXPECT_EQ(hostPath("C:files"), onDisk("files"));
  EXPECT_EQ(hostPath("D:\\files"), "");
  EXPECT_EQ(hostPath("D:\\NUL"), "");
  EXPECT_EQ(hostPath("\\srv\\bbs"), "/srv/bbs");
  EXPECT_EQ(hostPath("relative\\name.txt"), "relative/name.txt");

  setDriveMapping('C', onDisk("files"));  // a later mapping replaces the earlier
  EXPECT_EQ(hostPath("C:\\util\\a.zip"), onDisk("files/util/a.zip"));
  clearDriveMappings();
  EXPECT_EQ(hostPath("C:\\util\\a.zip"), "");
}

// NUL in any case, under any directory, goes to the null device; a longer name such as NULL does
// not.
TEST_F(DosPathTest, NulIsTheNullDevice) {
  for (const char* path : {"NUL", "nul", "C:\\NUL", "C:\\files\\Nul", "..\\nul"}) {
    EXPECT_EQ(hostPath(path), "/dev/null") << path;
  }
  EXPECT_NE(hostPath("C:\\NULL"), "/dev/null");
}

TEST_F(DosPathTest, EveryComponentIsFoundWithoutRegardToCase) {
  writeFile(onDisk("files/util/foo.zip"), "x");
  EXPECT_EQ(hostPath("C:\\FILES\\UTIL\\FOO.ZIP"), onDisk("files/util/foo.zip"));
  EXPECT_EQ(hostPath("C:\\Files\\uTIL\\"), onDisk("files/util") + "/");
  // A name that does not exist is kept as written, in the directory found.
  EXPECT_EQ(hostPath("C:\\FILES\\UTIL\\NEW.ZIP"), onDisk("files/util/NEW.ZIP"));
  // Once a component is missing, it and every component after it are kept as written.
  EXPECT_EQ(hostPath("C:\\FILES\\NOPE\\NEW.ZIP"), onDisk("files/NOPE/NEW.ZIP"));
}

TEST_F(DosPathTest, ExactMatchWinsThenFirstInByteOrder) {
  writeFile(onDisk("foo.zip"), "1");
  writeFile(onDisk("FOO.zip"), "2");
  writeFile(onDisk("Foo.ZIP"), "3");
  // An exact spelling is chosen even when other spellings exist; only a spelling with no exact
  // match falls back to the first in byte order.
  EXPECT_EQ(hostPath("C:\\foo.zip"), onDisk("foo.zip"));
  EXPECT_EQ(hostPath("C:\\Foo.ZIP"), onDisk("Foo.ZIP"));
  EXPECT_EQ(hostPath("C:\\FOO.ZIP"), onDisk("FOO.zip"));  // "FOO.zip" < "Foo.ZIP" < "foo.zip"
}

// After the listing is cached, each change made through the library must show in later case-blind
// lookups. A created file or directory is found under its own spelling. A renamed or removed name
// falls back to the spelling as written, as for a name never there.
TEST_F(DosPathTest, CacheFollowsCreatesRemovesAndRenames) {
  writeFile(onDisk("area/Old.Txt"), "x");
  // Fill the cache for the directory with a lookup that needs the listing.
  EXPECT_EQ(hostPath("C:\\AREA\\OLD.TXT"), onDisk("area/Old.Txt"));

  auto file = openShared("C:\\AREA\\New.Txt", "wt", Sharing::DenyNone, 0);
  ASSERT_TRUE(file);
  file.reset();
  EXPECT_EQ(hostPath("C:\\area\\NEW.TXT"), onDisk("area/New.Txt"));

  ASSERT_TRUE(makeDirectory("C:\\AREA\\Sub"));
  EXPECT_EQ(hostPath("C:\\AREA\\SUB\\"), onDisk("area/Sub") + "/");

  ASSERT_TRUE(renameFile("C:\\AREA\\OLD.TXT", "C:\\AREA\\Renamed.Txt"));
  EXPECT_EQ(hostPath("C:\\AREA\\RENAMED.TXT"), onDisk("area/Renamed.Txt"));
  EXPECT_EQ(hostPath("C:\\AREA\\OLD.TXT"), onDisk("area/OLD.TXT"));
  EXPECT_EQ(pathStatus("C:\\AREA\\OLD.TXT"), 0);

  // `removeFile` is given the name in a different case from its creation, so the removal itself
  // also goes through the case-blind lookup.
  EXPECT_EQ(removeFile("C:\\AREA\\NEW.TXT", 0, false), RemoveDone);
  EXPECT_EQ(hostPath("C:\\AREA\\NEW.TXT"), onDisk("area/NEW.TXT"));
  EXPECT_EQ(pathStatus("C:\\AREA\\NEW.TXT"), 0);
}

// The target B.TXT matches the existing b.txt, which is replaced rather than joined by a second
// file; a missing source gives false.
TEST_F(DosPathTest, RenameReplacesTheTargetInAnyCase) {
  writeFile(onDisk("a.txt"), "new");
  writeFile(onDisk("b.txt"), "old");
  ASSERT_TRUE(renameFile("C:\\A.TXT", "C:\\B.TXT"));
  EXPECT_EQ(test::readFile(onDisk("b.txt")), "new");
  EXPECT_FALSE(std::filesystem::exists(onDisk("a.txt")));
  EXPECT_FALSE(std::filesystem::exists(onDisk("B.TXT")));
  EXPECT_FALSE(renameFile("C:\\MISSING.TXT", "C:\\C.TXT"));
}

// The directory component AREA is found as "Area" while the file name takes the case written.
TEST_F(DosPathTest, RenameToWrittenCaseGivesAFileTheSpellingAsWritten) {
  writeFile(onDisk("Area/FILES.DAT"), "old");
  ASSERT_TRUE(renameToWrittenCase("C:\\AREA\\files.dat"));
  EXPECT_EQ(test::readFile(onDisk("Area/files.dat")), "old");
  EXPECT_FALSE(std::filesystem::exists(onDisk("Area/FILES.DAT")));
  // Spelled as written already, or not there at all: nothing to do.
  EXPECT_TRUE(renameToWrittenCase("C:\\area\\files.dat"));
  EXPECT_TRUE(renameToWrittenCase("C:\\AREA\\new.dat"));
  EXPECT_TRUE(renameToWrittenCase("C:\\NOWHERE\\new.dat"));
  // Where the name as written exists, another spelling beside it is left alone.
  writeFile(onDisk("Area/FILES.DMP"), "other");
  writeFile(onDisk("Area/files.dmp"), "this");
  EXPECT_TRUE(renameToWrittenCase("C:\\AREA\\files.dmp"));
  EXPECT_EQ(test::readFile(onDisk("Area/FILES.DMP")), "other");
  // Only a regular file is renamed: not a directory, a link or the NUL device.
  std::filesystem::create_directories(onDisk("Area/FILES.IDX"));
  EXPECT_FALSE(renameToWrittenCase("C:\\AREA\\files.idx"));
  std::filesystem::create_symlink(onDisk("Area/files.dat"), onDisk("Area/LINK.DAT"));
  EXPECT_FALSE(renameToWrittenCase("C:\\AREA\\link.dat"));
  EXPECT_TRUE(std::filesystem::is_symlink(onDisk("Area/LINK.DAT")));
  EXPECT_FALSE(renameToWrittenCase("C:\\AREA\\nul"));
  EXPECT_FALSE(renameToWrittenCase("C:\\AREA\\"));
}

// The first lookup caches a listing without the file. The file the shell makes afterwards must
// still be found, so the cached listing cannot be trusted unchecked against changes from outside
// the library.
TEST_F(DosPathTest, FilesMadeByAnotherProgramAreFound) {
  writeFile(onDisk("area/x"), "x");
  EXPECT_EQ(hostPath("C:\\AREA\\FILE_ID.DIZ"), onDisk("area/FILE_ID.DIZ"));
  ASSERT_EQ(runProgram({"sh", "-c", "echo d > \"$1\"/File_Id.Diz", "sh", onDisk("area")}), 0);
  EXPECT_EQ(hostPath("C:\\AREA\\FILE_ID.DIZ"), onDisk("area/File_Id.Diz"));
}

// Every name in the directory equal to the written one apart from case is listed, in byte order,
// and longer names are excluded. A missing name, a missing directory or a path ending in a
// separator gives an empty list.
TEST_F(DosPathTest, CaseVariantsListEverySpellingOfAName) {
  writeFile(onDisk("files/FILES.BBS"), "an upload");
  writeFile(onDisk("files/files.bbs"), "the catalogue");
  writeFile(onDisk("files/Files.Bbs.old"), "another name");
  writeFile(onDisk("files/ONE.ZIP"), "one");
  const std::vector<std::string> both{"FILES.BBS", "files.bbs"};
  EXPECT_EQ(caseVariants("C:\\FILES\\FILES.BBS"), both);
  EXPECT_EQ(caseVariants("C:\\Files\\files.BBS"), both);
  EXPECT_EQ(caseVariants("C:\\FILES\\one.zip"), std::vector<std::string>{"ONE.ZIP"});
  EXPECT_TRUE(caseVariants("C:\\FILES\\NONE.ZIP").empty());
  EXPECT_TRUE(caseVariants("C:\\NONE\\ONE.ZIP").empty());
  EXPECT_TRUE(caseVariants("C:\\FILES\\").empty());
  // A third spelling that appears later is seen.
  writeFile(onDisk("files/Files.Bbs"), "another upload");
  // The listing is read again here, so a spelling added after the earlier calls is counted.
  EXPECT_EQ(caseVariants("C:\\FILES\\FILES.BBS").size(), 3u);
}

}  // namespace
}  // namespace zub
