// Tests of the directory catalogue and entryForPath, on real directories.
#include "filebase/dir_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "support/test_support.h"

namespace zub {
namespace {

using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// The names of a walk over the whole catalogue, in walk order.
std::vector<std::string> walk(DirCatalogue& catalogue) {
  std::vector<std::string> names;
  // Passing true to nextDirEntry starts from the first entry and false steps past the last one
  // returned; nullptr ends the walk, so every call of this helper restarts it.
  for (FileEntry* entry = catalogue.nextDirEntry(true); entry != nullptr;
       entry = catalogue.nextDirEntry(false)) {
    names.push_back(entry->name);
  }
  return names;
}

// Sets the modification time to the given count of seconds since the Unix epoch, converted through
// system time into the filesystem clock, so a test can expect that same number back as fileDate.
void setModified(const std::string& path, uint32_t calendar) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                std::chrono::sys_seconds(std::chrono::seconds(calendar))));
}

// Letters compare as if lower case, so "_" sorts before every letter; other bytes compare
// unsigned, and a name that is a prefix of another sorts first.
TEST(NameOrder, FoldsLettersAndPutsPrefixesFirst) {
  EXPECT_EQ(compareNames("foo.zip", "FOO.ZIP"), 0);
  EXPECT_LT(compareNames("_X.ZIP", "a.zip"), 0);  // "_" lies between "Z" and "a"
  EXPECT_LT(compareNames("a.zip", "B.ZIP"), 0);
  EXPECT_LT(compareNames("FILE", "FILE.ZIP"), 0);
  EXPECT_GT(compareNames("\x82.ZIP", "Z.ZIP"), 0);  // bytes compare unsigned
}

// Only regular files directly in the directory are kept: dot files, subdirectories, symlinks to
// directories and files inside subdirectories are all left out.
TEST(DirCatalogueTest, HoldsTheNormalFilesOfADirectoryInNameOrder) {
  TempDir dir;
  writeFile(dir / "B.ZIP", "bb");
  writeFile(dir / "a.zip", "a");
  writeFile(dir / "_X.ZIP", "xxx");
  writeFile(dir / ".hidden", "h");
  writeFile(dir / "SUB/INSIDE.ZIP", "i");
  fs::create_symlink(dir / "SUB", dir / "LINKDIR");
  setModified(dir / "B.ZIP", 791553600);
  DirCatalogue catalogue = buildDirCatalogue(dir.path().string());
  EXPECT_FALSE(catalogue.searchFailed());
  EXPECT_EQ(walk(catalogue), (std::vector<std::string>{"_X.ZIP", "a.zip", "B.ZIP"}));

  // A true second argument matches without case and claims the entry it returns, which sets
  // claimed to 1.
  FileEntry* b = catalogue.findDirEntry("b.zip", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "B.ZIP");
  EXPECT_EQ(b->size, 2u);
  EXPECT_EQ(b->fileDate, 791553600u);
  EXPECT_EQ(b->arrivalDate, 0u);
  EXPECT_EQ(b->claimed, 1);
  // Lookups match whole names only, so a prefix such as "B" or a longer name such as "B.ZIPX"
  // finds nothing.
  for (const char* absent : {".hidden", "SUB", "LINKDIR", "INSIDE.ZIP", "C.ZIP", "B", "B.ZIPX"}) {
    EXPECT_EQ(catalogue.findDirEntry(absent, false), nullptr) << absent;
  }
}

// With true, findDirEntry skips entries already claimed, so a second claiming lookup of the same
// file fails; with false it finds the entry whether claimed or not.
TEST(DirCatalogueTest, ClaimedEntriesAreFoundOnlyWhenClaimsDoNotMatter) {
  TempDir dir;
  writeFile(dir / "FOO.ZIP", "f");
  writeFile(dir / "BAR.ZIP", "b");
  DirCatalogue catalogue = buildDirCatalogue(dir.path().string());
  EXPECT_NE(catalogue.findDirEntry("foo.zip", true), nullptr);
  EXPECT_EQ(catalogue.findDirEntry("FOO.ZIP", true), nullptr);
  EXPECT_NE(catalogue.findDirEntry("Foo.Zip", false), nullptr);
  EXPECT_NE(catalogue.findDirEntry("FOO.ZIP", false), nullptr);
  // The walk shows which files no entry claimed.
  std::vector<std::string> unclaimed;
  for (FileEntry* e = catalogue.nextDirEntry(true); e; e = catalogue.nextDirEntry(false)) {
    if (!e->claimed) unclaimed.push_back(e->name);
  }
  EXPECT_EQ(unclaimed, std::vector<std::string>{"BAR.ZIP"});
  // The walk can be restarted.
  EXPECT_EQ(walk(catalogue).size(), 2u);
}

// compareNames ranks these two names equal, yet the walk puts READ.ME before read.me, so ties fall
// back to byte order.
TEST(DirCatalogueTest, NamesDifferingOnlyInCaseAreDistinctFiles) {
  TempDir dir;
  writeFile(dir / "READ.ME", "upper");
  writeFile(dir / "read.me", "lower case");
  DirCatalogue catalogue = buildDirCatalogue(dir.path().string());
  EXPECT_EQ(walk(catalogue), (std::vector<std::string>{"READ.ME", "read.me"}));
  FileEntry* lower = catalogue.findDirEntry("read.me", true);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->size, 10u);
  FileEntry* upper = catalogue.findDirEntry("READ.ME", true);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->size, 5u);
  // Another spelling takes the first in byte order, as opening that name would.
  EXPECT_EQ(catalogue.findDirEntry("Read.Me", true), nullptr);
  EXPECT_EQ(catalogue.findDirEntry("Read.Me", false), upper);
  // Both spellings are told, whichever is asked for.
  EXPECT_TRUE(catalogue.hasCaseVariants());
  for (const char* name : {"read.me", "READ.ME", "Read.Me"}) {
    // Every spelling comes back in walk order, whatever spelling is asked for.
    const std::vector<const FileEntry*> variants = catalogue.caseVariants(name);
    EXPECT_EQ(variants, (std::vector<const FileEntry*>{upper, lower})) << name;
  }
  EXPECT_TRUE(catalogue.caseVariants("OTHER").empty());

  // other.me differs by more than case, so after read.me is removed no name has variants;
  // caseVariants still returns the one matching entry.
  writeFile(dir / "other.me", "x");
  fs::remove(dir / "read.me");
  DirCatalogue single = buildDirCatalogue(dir.path().string());
  EXPECT_FALSE(single.hasCaseVariants());
  EXPECT_EQ(single.caseVariants("read.me").size(), 1u);
}

// Long names, embedded newlines and backslashes all survive into the catalogue; the expected order
// is built with the same compareNames the walk uses.
TEST(DirCatalogueTest, KeepsNamesNoCatalogueLineCanHold) {
  TempDir dir;
  const std::string names[] = {std::string(200, 'L'), "line\nfeed", "back\\slash", "A.ZIP"};
  for (const std::string& name : names) writeFile(dir / name, "x");
  DirCatalogue catalogue = buildDirCatalogue(dir.path().string());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return compareNames(a, b) < 0;
  });
  EXPECT_EQ(walk(catalogue), expected);
}

// An empty directory and a missing one both give no entries; only searchFailed tells them apart.
TEST(DirCatalogueTest, EmptyAndMissingDirectoriesGiveNoRecords) {
  TempDir dir;
  DirCatalogue empty = buildDirCatalogue(dir.path().string());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.searchFailed());
  EXPECT_EQ(empty.findDirEntry("A.ZIP", false), nullptr);
  EXPECT_EQ(empty.nextDirEntry(true), nullptr);

  DirCatalogue missing = buildDirCatalogue(dir / "NONE");
  EXPECT_EQ(missing.size(), 0u);
  EXPECT_TRUE(missing.searchFailed());
}

TEST(DirCatalogueTest, ScalesToManyFiles) {
  TempDir dir;
  constexpr int Count = 3000;
  // Files are written in reverse order, so a sorted walk cannot come from creation order.
  for (int i = Count - 1; i >= 0; --i) writeFile(dir / ("F" + std::to_string(i) + ".ZIP"), "");
  DirCatalogue catalogue = buildDirCatalogue(dir.path().string());
  ASSERT_EQ(catalogue.size(), static_cast<size_t>(Count));
  const std::vector<std::string> names = walk(catalogue);
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(compareNames(names[i - 1], names[i]), 0);
  // Every 97th name is sampled, looked up in lower case against upper-case files.
  for (int i = 0; i < Count; i += 97) {
    EXPECT_NE(catalogue.findDirEntry("f" + std::to_string(i) + ".zip", true), nullptr) << i;
  }
  // After freeDirCatalogue the catalogue is empty and a new walk yields nothing.
  catalogue.freeDirCatalogue();
  EXPECT_EQ(catalogue.size(), 0u);
  EXPECT_EQ(catalogue.nextDirEntry(true), nullptr);
}

// The split falls after the last backslash, slash or colon, and that separator stays in the
// directory, so "C:\X:Y\FOO.ZIP" splits at its final backslash, not at a colon.
TEST(EntryForPathTest, SplitsDirectoryAndFileName) {
  struct Case {
    const char* name;
    const char* directory;
    const char* fileName;
  };
  const Case cases[] = {
      {"C:\\DL\\FOO.ZIP", "C:\\DL\\", "FOO.ZIP"},
      {"A:FOO.ZIP", "A:", "FOO.ZIP"},
      {"FOO.ZIP", "", "FOO.ZIP"},
      {"/srv/files/FOO.ZIP", "/srv/files/", "FOO.ZIP"},
      {"C:\\X:Y\\FOO.ZIP", "C:\\X:Y\\", "FOO.ZIP"},
  };
  for (const Case& c : cases) {
    // WithoutDisk touches no file: it reports exists and claimed, with size and dates left at
    // zero.
    const std::optional<PathEntry> result = entryForPath(c.name, EntryLookup::WithoutDisk);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->directory, c.directory) << c.name;
    EXPECT_EQ(result->entry.name, c.fileName) << c.name;
    EXPECT_TRUE(result->exists) << c.name;
    EXPECT_EQ(result->entry.claimed, 1) << c.name;
    EXPECT_EQ(result->entry.size, 0u) << c.name;
    EXPECT_EQ(result->entry.fileDate, 0u) << c.name;
  }
  // The directory part, separator included, may hold 143 characters: 142 'd' plus "\" passes, 143
  // plus "\" gives no value.
  EXPECT_FALSE(entryForPath(std::string(143, 'd') + "\\F", EntryLookup::WithoutDisk));
  EXPECT_TRUE(entryForPath(std::string(142, 'd') + "\\F", EntryLookup::WithoutDisk));
  // The file name may hold 143 characters; 144 gives no value.
  EXPECT_FALSE(entryForPath("D:\\" + std::string(144, 'f'), EntryLookup::WithoutDisk));
  EXPECT_TRUE(entryForPath("D:\\" + std::string(143, 'f'), EntryLookup::WithoutDisk));
}

TEST(EntryForPathTest, TakesSizeAndDateFromDisk) {
  TempDir dir;
  writeFile(dir / "Other.Zip", "12345");
  setModified(dir / "Other.Zip", 791553600);
  fs::create_directory(dir / "SUBDIR");

  // The file on disk is matched without case, but the entry keeps the spelling asked for, and the
  // directory gets a "/" appended.
  const std::optional<PathEntry> found = entryForPath(dir / "OTHER.ZIP", EntryLookup::FromDisk);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->exists);
  EXPECT_EQ(found->entry.name, "OTHER.ZIP");
  EXPECT_EQ(found->directory, dir.path().string() + "/");
  EXPECT_EQ(found->entry.size, 5u);
  EXPECT_EQ(found->entry.fileDate, 791553600u);
  EXPECT_EQ(found->entry.arrivalDate, 0u);
  EXPECT_EQ(found->entry.claimed, 1);

  // A missing file and a subdirectory both still give a value, with exists false and the name as
  // asked.
  for (const char* absent : {"MISSING.ZIP", "SUBDIR"}) {
    const std::optional<PathEntry> missing = entryForPath(dir / absent, EntryLookup::FromDisk);
    ASSERT_TRUE(missing.has_value()) << absent;
    EXPECT_FALSE(missing->exists) << absent;
    EXPECT_EQ(missing->entry.name, absent);
  }
}

}  // namespace
}  // namespace zub
