// The file-base compiler: the .DAT, .DMP and .IDX of an area byte for byte, areas that are only
// indexed, and the final pass over the areas the scan passed over with the master indexes.
#include "filebase/file_base_compiler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../maxdata/board_files.h"
#include "filebase/catalogue.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16)); }

// One .DAT record written out field by field.
struct Record {
  std::string name;  // as stored, up to 12 bytes
  uint16_t flags = EntryFromLine;
  uint32_t acs = 0;
  DosDateTime fileDate;
  DosDateTime arrival;
  uint32_t size = 0;
  uint32_t description = 0;
  uint32_t directory = 0;
};
// The record as the board's compiler lays it out: packed in 64 bytes on DOS; 68 bytes in the
// Unix port, whose 32-bit fields after the reserved word at 20 are aligned (2 bytes of padding
// at 22 and 2 at the end).
std::string bytes(Record r, BoardLayout layout = BoardLayout::Dos) {
  r.name.resize(12, '\0');
  const bool unix = layout == BoardLayout::Unix;
  return r.name + '\0' + (unix ? '\x44' : '\x40') + le16(r.flags) + le32(r.acs) +
         std::string(unix ? 8 : 6, '\0') + le16(r.fileDate.date) + le16(r.fileDate.time) +
         le16(r.arrival.date) + le16(r.arrival.time) + le32(r.size) + std::string(4, '\0') +
         le32(r.description) + le32(r.directory) + std::string(unix ? 16 : 14, '\0');
}

// One .DMP text record.
std::string text(const std::string& t) { return le16(uint16_t(t.size() + 1)) + t + '\0'; }

std::string indexEntry(std::string name, uint16_t area, uint16_t record) {
  name.resize(12, '\0');
  return name + le16(area) + le16(record);
}

const DosDateTime NoDate{};
const DosDateTime May1{0x5AA1, 0x6000};
const DosDateTime June2{0x5AC2, 0x7000};

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    std::filesystem::create_directories(dir.path() / "area");
  }

  std::string area(const std::string& file) { return dir / ("area/" + file); }
  // The file-area data of `areas` (none: a board without areas) in dir/area.dat.
  void writeAreaData(const std::vector<AreaSpec>& areas) {
    std::vector<uint32_t> offsets;
    writeFile(dir / "area.dat", areaDataFile(areas, 8, offsets));
    writeFile(dir / "area.idx", areaIndexFile(offsets));
  }
  FinishResult finish(FileBaseCompiler& compiler, const std::string& maxFiles = "MaxFiles.Idx") {
    return compiler.finishFileBase(dir / "area", dir / maxFiles, dir / "UniFiles.Idx", nullptr);
  }
  // Ends the run of `compiler` on a board whose area data names no area: the master indexes are
  // written and everything compiled is put in place.
  void publish(FileBaseCompiler& compiler) {
    writeAreaData({});
    ASSERT_EQ(finish(compiler), FinishResult::Written);
  }
  // The files of directory `folder` in name order, without the hidden spares that the next
  // compile writes over (unless `withSpares`).
  std::vector<std::string> filesIn(const std::string& folder, bool withSpares = false) {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(dir.path() / folder)) {
      const std::string name = file.path().filename().string();
      if (withSpares || !(name.front() == '.' && name.ends_with(".spare"))) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

// Area record `index` named AREA<index>.
FileArea numbered(uint16_t index, uint16_t attributes = 0) {
  FileArea made;
  made.index = index;
  made.name = "AREA" + std::to_string(index);
  made.attributes = attributes;
  return made;
}

// The database of one area in each layout: the record layout the board reads and the names its
// programs open (on the Unix port exactly as spelled: only the extension is replaced).
struct LayoutCase {
  BoardLayout layout;
  const char* catalogue;
  const char* dat;
  const char* dmp;
  const char* idx;
};
class AreaDatabaseTest : public CompilerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AreaDatabaseTest, IsWrittenByteForByteInTheBoardsLayout) {
  const LayoutCase& c = GetParam();
  FileBaseCompiler compiler(FileBaseSettings{' ', -1, false, c.layout});
  ASSERT_EQ(compiler.openArea(numbered(4), area(c.catalogue)), OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("zeta.zip", EntryFromLine, June2, May1, 1000, "abc", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.insertEntry("Alpha.zip", EntryFromLine | EntryFlagT, NoDate, May1, 70000,
                                 "two\nlines", "X", "C:\\OTHER\\"),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.insertEntry("beta.zip", EntryFromLine | EntryFileMissing | EntryFlagB, NoDate,
                                 NoDate, 0, "", "", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  // Nothing is in place before the master indexes are written too.
  EXPECT_EQ(filesIn("area", true), (std::vector<std::string>{std::string(".") + c.dat + ".spare",
                                                             std::string(".") + c.dmp + ".spare",
                                                             std::string(".") + c.idx + ".spare"}));
  publish(compiler);

  EXPECT_EQ(filesIn("area", true), (std::vector<std::string>{c.dat, c.dmp, c.idx}));
  // Texts: zeta at 3 (abc) and 9 (X); Alpha at 13 (two\nlines), 25 (C:\OTHER\), 37 (X);
  // beta at 41 (empty) and 44 (empty).
  EXPECT_EQ(readFile(area(c.dmp)), std::string(3, '\0') + text("abc") + text("X") +
                                        text("two\nlines") + text("C:\\OTHER\\") + text("X") +
                                        text("") + text(""));
  EXPECT_EQ(readFile(area(c.dat)),
            bytes({"ZETA.ZIP", EntryFromLine, 9, May1, June2, 1000, 3, 0}, c.layout) +
                bytes({"ALPHA.ZIP", EntryFromLine | EntryFlagT, 37, May1, May1, 70000, 13, 25},
                      c.layout) +
                bytes({"BETA.ZIP", EntryFromLine | EntryFileMissing | EntryFlagB, 44, NoDate,
                       NoDate, 0, 41, 0},
                      c.layout));
  EXPECT_EQ(
      readFile(area(c.idx)),
      indexEntry("ALPHA.ZIP", 4, 1) + indexEntry("BETA.ZIP", 4, 2) + indexEntry("ZETA.ZIP", 4, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AreaDatabaseTest,
    ::testing::Values(LayoutCase{BoardLayout::Dos, "FILES.BBS", "FILES.DAT", "FILES.DMP", "FILES.IDX"},
                      LayoutCase{BoardLayout::Unix, "files.bbs", "files.dat", "files.dmp", "files.idx"},
                      LayoutCase{BoardLayout::Unix, "Util.BBS", "Util.dat", "Util.dmp", "Util.idx"}));

TEST_F(CompilerTest, UniqueDmpLineJoinsLinesAndLongNamesAreCut) {
  FileBaseCompiler compiler(FileBaseSettings{' ', -1, true});
  ASSERT_EQ(compiler.openArea(numbered(1), area("files.bbs")), OpenAreaResult::Compiling);
  ASSERT_EQ(
      compiler.insertEntry("abcdefghij.zi", EntryFromLine, May1, May1, 5, "first\nsecond", "S", ""),
      InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  publish(compiler);
  EXPECT_EQ(readFile(area("files.DMP")), std::string(3, '\0') + text("first second") + text("S"));
  EXPECT_EQ(readFile(area("files.DAT")),
            bytes({"ABCDEFGHIJ.Z", EntryFromLine, 18, May1, May1, 5, 3, 0}));
  EXPECT_EQ(readFile(area("files.IDX")), "ABCDEFGHIJ.Z" + le16(1) + le16(0));
}

// The file a compile replaces stays beside it as a hidden spare, and the next compile writes the
// new file into that spare and swaps the two: the file system allocates and frees nothing.
TEST_F(CompilerTest, TheReplacedFileIsTheSpareTheNextCompileWritesOver) {
  FileBaseCompiler first(FileBaseSettings{});
  writeFile(area("FILES.DAT"), std::string(640, 'o'));
  struct stat old;
  ASSERT_EQ(stat(area("FILES.DAT").c_str(), &old), 0);
  ASSERT_EQ(first.openArea(numbered(1), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(first.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(first.closeArea(), CloseAreaResult::Closed);
  publish(first);
  struct stat spare;
  ASSERT_EQ(stat(area(".FILES.DAT.spare").c_str(), &spare), 0);
  EXPECT_EQ(spare.st_ino, old.st_ino);
  EXPECT_EQ(readFile(area(".FILES.DAT.spare")), std::string(640, 'o'));

  FileBaseCompiler second(FileBaseSettings{});
  ASSERT_EQ(second.openArea(numbered(1), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(second.closeArea(), CloseAreaResult::Closed);
  publish(second);
  struct stat now;
  ASSERT_EQ(stat(area("FILES.DAT").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(readFile(area("FILES.DAT")), "");
  EXPECT_EQ(readFile(area(".FILES.DAT.spare")).size(), 64u);
  EXPECT_EQ(filesIn("area"), (std::vector<std::string>{"FILES.DAT", "FILES.DMP", "FILES.IDX"}));
}

TEST_F(CompilerTest, AnAreaWithoutEntriesGetsThreeZeroBytes) {
  FileBaseCompiler compiler(FileBaseSettings{});
  writeFile(area("FILES.DAT"), "stale");
  ASSERT_EQ(compiler.openArea(numbered(2), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  EXPECT_EQ(readFile(area("FILES.DAT")), "stale");
  publish(compiler);
  EXPECT_EQ(readFile(area("FILES.DAT")), "");
  EXPECT_EQ(readFile(area("FILES.DMP")), std::string(3, '\0'));
  EXPECT_EQ(readFile(area("FILES.IDX")), "");
}

TEST_F(CompilerTest, OnTheUnixPortAnEarlierSpellingIsReplacedNotLeftBeside) {
  // An earlier run wrote the DOS names; the Unix port opens only the lower-case ones. The new
  // files take those names, keeping the access the board's programs had to the old ones, and
  // the old ones go.
  for (const char* old : {"FILES.DAT", "Files.Dmp", "FILES.IDX"}) writeFile(area(old), "stale");
  ASSERT_EQ(chmod(area("FILES.DAT").c_str(), 0640), 0);
  FileBaseCompiler compiler(FileBaseSettings{' ', -1, false, BoardLayout::Unix});
  ASSERT_EQ(compiler.openArea(numbered(2), area("files.bbs")), OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  publish(compiler);
  EXPECT_EQ(filesIn("area"), (std::vector<std::string>{"files.dat", "files.dmp", "files.idx"}));
  EXPECT_EQ(readFile(area("files.dat")).size(), 68u);
  EXPECT_EQ(readFile(area("files.idx")), indexEntry("A.ZIP", 2, 0));
  struct stat status;
  ASSERT_EQ(stat(area("files.dat").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // A DOS board finds its files in any letter case and rewrites them under their own names.
  FileBaseCompiler dos(FileBaseSettings{});
  ASSERT_EQ(dos.openArea(numbered(2), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(dos.closeArea(), CloseAreaResult::Closed);
  publish(dos);
  EXPECT_EQ(filesIn("area"), (std::vector<std::string>{"files.dat", "files.dmp", "files.idx"}));
  EXPECT_EQ(readFile(area("files.dmp")), std::string(3, '\0'));

  // What stands in the way under another letter case and is no file is not written through.
  std::filesystem::remove(area("files.dat"));
  std::filesystem::create_directory_symlink(dir.path(), area("FILES.DAT"));
  EXPECT_EQ(compiler.openArea(numbered(2), area("files.bbs")), OpenAreaResult::CannotCreate);
  EXPECT_TRUE(std::filesystem::is_symlink(area("FILES.DAT")));
}

TEST_F(CompilerTest, AReadOnlyDirectoryIsNeitherCompiledNorIndexedAndIsReported) {
  FileBaseCompiler compiler(FileBaseSettings{});
  std::filesystem::create_directories(dir.path() / "cdrom");
  ASSERT_EQ(chmod((dir / "cdrom").c_str(), 0555), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(compiler.openArea(numbered(9), dir / "cdrom/FILES.BBS"), OpenAreaResult::NotCompiling);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: FB cannot write in " + dir / "cdrom/" +
                ", area AREA9 left out of the file base\n");
  EXPECT_EQ(compiler.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "d", "X", ""),
            InsertResult::Inserted);
  EXPECT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  chmod((dir / "cdrom").c_str(), 0755);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "cdrom"));
  EXPECT_EQ(compiler.indexBuilder().count(), 0u);
}

TEST_F(CompilerTest, AMissingDirectoryOrAnUncreatableFileIndexesNothing) {
  FileBaseCompiler compiler(FileBaseSettings{});
  EXPECT_EQ(compiler.openArea(numbered(1), dir / "gone/FILES.BBS"), OpenAreaResult::NoDirectory);
  EXPECT_EQ(compiler.openArea(numbered(1), "FILES.BBS"), OpenAreaResult::NoDirectory);
  // A directory in place of the .DMP: the .DAT is created, the .DMP is not.
  std::filesystem::create_directories(dir.path() / "area/FILES.DMP");
  EXPECT_EQ(compiler.openArea(numbered(1), area("FILES.BBS")), OpenAreaResult::CannotCreate);
  EXPECT_EQ(compiler.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "", "", ""),
            InsertResult::Inserted);
  EXPECT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  EXPECT_FALSE(std::filesystem::exists(area("FILES.IDX")));
  EXPECT_EQ(compiler.indexBuilder().count(), 0u);
}

// A disk that fills while an area is written: that area's base is not whole, so nothing of the
// run's base is put in place, and every area keeps its old files with the old master indexes.
TEST_F(CompilerTest, AnAreaNotWrittenWholeKeepsTheWholeOldBase) {
  writeAreaData({});
  writeFile(dir / "MaxFiles.Idx", "old");
  FileBaseCompiler compiler(FileBaseSettings{});
  ASSERT_EQ(compiler.openArea(numbered(1), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("kept.zip", EntryFromLine, May1, May1, 1, "", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  std::filesystem::create_directories(dir.path() / "full");
  for (const std::string folder : {"area/", "full/"}) {
    for (const char* old : {"FILES.DAT", "FILES.DMP", "FILES.IDX"}) {
      writeFile(dir / (folder + old), "old");
    }
  }
  ASSERT_EQ(compiler.openArea(numbered(2), dir / "full/FILES.BBS"), OpenAreaResult::Compiling);
  {
    const FileSizeLimit fullDisk(1000);
    ASSERT_EQ(compiler.insertEntry("lost.zip", EntryFromLine, May1, May1, 1,
                                   std::string(2000, 'd'), "X", ""),
              InsertResult::Inserted);
    EXPECT_EQ(compiler.closeArea(), CloseAreaResult::Failed);
  }
  EXPECT_EQ(finish(compiler), FinishResult::Failed);
  for (const std::string folder : {"area", "full"}) {
    EXPECT_EQ(filesIn(folder, true),
              (std::vector<std::string>{"FILES.DAT", "FILES.DMP", "FILES.IDX"}));
    for (const char* old : {"FILES.DAT", "FILES.DMP", "FILES.IDX"}) {
      EXPECT_EQ(readFile(dir / (folder + "/" + old)), "old") << folder << old;
    }
  }
  EXPECT_EQ(readFile(dir / "MaxFiles.Idx"), "old");
}

// A link planted where a database file is, to a file of somebody else's, is replaced by the new
// file when it is put in place; what it points to stays as it was.
TEST_F(CompilerTest, APlantedLinkIsReplacedNeverWrittenThrough) {
  writeFile(dir / "victim", "precious");
  std::filesystem::create_symlink(dir / "victim", area("FILES.DMP"));
  FileBaseCompiler compiler(FileBaseSettings{});
  ASSERT_EQ(compiler.openArea(numbered(1), area("FILES.BBS")), OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "d", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  publish(compiler);
  EXPECT_EQ(readFile(dir / "victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(area("FILES.DMP")));
  EXPECT_EQ(readFile(area("FILES.DMP")), std::string(3, '\0') + text("d") + text("X"));
}

TEST_F(CompilerTest, ANoIndexAreaHasItsDatabaseButStaysOutOfTheMasterIndexes) {
  FileBaseCompiler compiler(FileBaseSettings{});
  ASSERT_EQ(compiler.openArea(numbered(3, AreaNoIndex), area("FILES.BBS")),
            OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("n.zip", EntryFromLine, May1, May1, 1, "", "X", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  publish(compiler);
  EXPECT_EQ(readFile(area("FILES.DAT")).size(), 64u);
  EXPECT_EQ(readFile(area("FILES.IDX")), indexEntry("N.ZIP", 3, 0));
  EXPECT_EQ(compiler.indexBuilder().count(), 0u);
}

// The final pass: a board with areas the scan processed, passed over, or never saw.
class FinishTest : public CompilerTest {
 protected:
  AreaSpec spec(const std::string& name, const std::string& folder, uint16_t attributes) {
    std::filesystem::create_directories(dir.path() / folder);
    AreaSpec made;
    made.name = name;
    made.acs = "Normal";
    made.downloadPath = dir / (folder + "/");
    made.attributes = attributes;
    return made;
  }
};

TEST_F(FinishTest, PassedOverAreasAreCompiledFromTheirCataloguesAndIndexed) {
  std::vector<AreaSpec> areas;
  areas.push_back(spec("SCANNED", "scanned", AreaNoIndex));
  areas.push_back(spec("QUIET", "quiet", 0));
  areas.push_back(spec("NOINDEX", "noindex", AreaNoIndex));
  areas.push_back(spec("EMPTY", "empty", 0));
  areas.push_back(spec("DISK", "disk", AreaDirDates));
  areas.push_back(spec("LISTED", "listed", AreaListDates));
  areas.back().dateStyle = 1;
  areas.push_back(spec("NOTSEEN", "notseen", 0));
  writeAreaData(areas);
  writeFile(dir / "quiet/FILES.BBS", "zz.zip  Last one\r\nC:\\OTHER\\aa.zip First one\r\n");
  writeFile(dir / "noindex/FILES.BBS", "n.zip Not compiled\r\n");
  writeFile(dir / "disk/FILES.BBS", "here.zip On disk\r\ngone.zip Not there\r\n");
  writeFile(dir / "disk/HERE.ZIP", "12345");
  const std::time_t written = 1577880000;  // 2020-01-01 12:00:00 UTC
  std::filesystem::last_write_time(dir.path() / "disk/HERE.ZIP",
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::system_clock::from_time_t(written)));
  writeFile(dir / "listed/FILES.BBS", "l.zip  2048 01-05-20 Listed\r\n");
  writeFile(dir / "notseen/FILES.BBS", "x.zip Never noted\r\n");

  FileBaseCompiler compiler(FileBaseSettings{});
  // The scan processed SCANNED (AreaNoIndex does not stop it, but keeps it out of the master
  // indexes) and passed over the rest but NOTSEEN.
  ASSERT_EQ(compiler.openArea(numbered(0, AreaNoIndex), dir / "scanned/FILES.BBS"),
            OpenAreaResult::Compiling);
  ASSERT_EQ(compiler.insertEntry("aa.zip", EntryFromLine, May1, May1, 1, "", "", ""),
            InsertResult::Inserted);
  ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  for (const char* name : {"QUIET", "NOINDEX", "EMPTY", "DISK", "LISTED"}) {
    compiler.noteSkippedArea(name);
  }
  ASSERT_EQ(finish(compiler), FinishResult::Written);

  EXPECT_EQ(readFile(dir / "quiet/FILES.DMP"), std::string(3, '\0') + text("Last one") +
                                                   text("Normal") + text("First one") +
                                                   text("C:\\OTHER\\") + text("Normal"));
  EXPECT_EQ(readFile(dir / "quiet/FILES.DAT"),
            bytes({"ZZ.ZIP", EntryFromLine, 14, NoDate, NoDate, 0, 3, 0}) +
                bytes({"AA.ZIP", EntryFromLine, 47, NoDate, NoDate, 0, 23, 35}));
  EXPECT_FALSE(std::filesystem::exists(dir / "noindex/FILES.DAT"));
  EXPECT_EQ(readFile(dir / "empty/FILES.DAT"), "");
  EXPECT_EQ(readFile(dir / "empty/FILES.DMP"), std::string(3, '\0'));
  EXPECT_EQ(readFile(dir / "empty/FILES.IDX"), "");
  const DosDateTime diskDate = dosFromCalendar(static_cast<uint32_t>(written));
  EXPECT_EQ(
      readFile(dir / "disk/FILES.DAT"),
      bytes({"HERE.ZIP", EntryFromLine, 13, diskDate, diskDate, 5, 3, 0}) +
          bytes({"GONE.ZIP", EntryFromLine | EntryFileMissing, 34, NoDate, NoDate, 0, 22, 0}));
  const DosDateTime listed = dosFromCalendar(1588291200);  // 2020-05-01 00:00 UTC, EURO 01-05-20
  EXPECT_EQ(readFile(dir / "listed/FILES.DAT"),
            bytes({"L.ZIP", EntryFromLine, 12, listed, listed, 2048, 3, 0}));
  EXPECT_FALSE(std::filesystem::exists(dir / "notseen/FILES.DAT"));

  EXPECT_EQ(readFile(dir / "scanned/FILES.IDX"), indexEntry("AA.ZIP", 0, 0));
  EXPECT_EQ(readFile(dir / "MaxFiles.Idx"),
            indexEntry("AA.ZIP", 1, 1) + indexEntry("GONE.ZIP", 4, 1) +
                indexEntry("HERE.ZIP", 4, 0) + indexEntry("L.ZIP", 5, 0) +
                indexEntry("ZZ.ZIP", 1, 0));
  EXPECT_EQ(readFile(dir / "UniFiles.Idx"), readFile(dir / "MaxFiles.Idx"));
}

TEST_F(FinishTest, AreasWhoseDatabaseCannotBeWrittenAreNotIndexedAndAreReported) {
  std::vector<AreaSpec> areas;
  areas.push_back(spec("NODB", "nodb", AreaNoDirDatabase));  // no database without filesBbsPath
  areas.push_back(spec("BROKEN", "broken", 0));
  areas.push_back(spec("NODIR", "nodir", AreaDirDates));
  areas.back().downloadPath = dir / "absent/";
  areas.push_back(spec("CDROM", "cdrom", 0));  // its catalogue beside its files, read-only
  areas.push_back(spec("GOOD", "good", 0));
  writeAreaData(areas);
  writeFile(dir / "nodb/FILES.BBS", "a.zip A\r\n");
  writeFile(dir / "broken/FILES.BBS", "b.zip B\r\n");
  std::filesystem::create_directories(dir.path() / "broken/FILES.DAT");
  writeFile(dir / "cdrom/FILES.BBS", "c.zip C\r\n");
  ASSERT_EQ(chmod((dir / "cdrom").c_str(), 0555), 0);
  writeFile(dir / "good/FILES.BBS", "g.zip G\r\n");

  FileBaseCompiler compiler(FileBaseSettings{});
  for (const char* name : {"NODB", "BROKEN", "NODIR", "CDROM", "GOOD"}) {
    compiler.noteSkippedArea(name);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(finish(compiler), FinishResult::Failed);  // BROKEN's .DAT cannot be created
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Area NODB left out of the file base: it takes no database in its download "
            "directory\n"
            "Error: FB cannot open area BROKEN\n"
            "Error: cannot access dir \"" + dir / "absent/" + "\"\n"
            "  area NODIR: " + dir / "absent/" + ": No such file or directory\n"
            "Error: FB cannot write in " + dir / "cdrom/" +
                ", area CDROM left out of the file base\n");
  chmod((dir / "cdrom").c_str(), 0755);
  EXPECT_FALSE(std::filesystem::exists(dir / "nodb/FILES.DAT"));
  EXPECT_FALSE(std::filesystem::exists(dir / "broken/FILES.DMP"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cdrom/FILES.DAT"));
  EXPECT_EQ(readFile(dir / "MaxFiles.Idx"), indexEntry("G.ZIP", 4, 0));
}

TEST_F(FinishTest, OnTheUnixPortThePassedOverAreasGetTheNamesAndLayoutTheBoardReads) {
  std::vector<AreaSpec> areas;
  areas.push_back(spec("PLAIN", "plain", 0));
  areas.push_back(spec("NAMED", "named", 0));
  areas.back().filesBbsPath = dir / "named/Util.BBS";
  writeAreaData(areas);
  // The board's compiler opens files.bbs, and the catalogue on disk carries that name.
  writeFile(dir / "plain/files.bbs", "p.zip P\r\n");
  writeFile(dir / "named/Util.BBS", "n.zip N\r\n");
  writeFile(dir / "MaxFiles.Idx", "an earlier run's");

  FileBaseCompiler compiler(FileBaseSettings{' ', -1, false, BoardLayout::Unix});
  compiler.noteSkippedArea("*");
  ASSERT_EQ(finish(compiler, "maxfiles.idx"), FinishResult::Written);
  EXPECT_EQ(filesIn("plain"),
            (std::vector<std::string>{"files.bbs", "files.dat", "files.dmp", "files.idx"}));
  EXPECT_EQ(filesIn("named"),
            (std::vector<std::string>{"Util.BBS", "Util.dat", "Util.dmp", "Util.idx"}));
  EXPECT_EQ(readFile(dir / "plain/files.dat"),
            bytes({"P.ZIP", EntryFromLine, 7, NoDate, NoDate, 0, 3, 0}, BoardLayout::Unix));
  EXPECT_FALSE(std::filesystem::exists(dir / "MaxFiles.Idx"));
  EXPECT_EQ(readFile(dir / "maxfiles.idx"), indexEntry("N.ZIP", 1, 0) + indexEntry("P.ZIP", 0, 0));
  EXPECT_EQ(masterIndexPath(dir / "", BoardLayout::Unix), dir / "maxfiles.idx");
  EXPECT_EQ(masterIndexPath("C:\\MAX\\", BoardLayout::Dos), "C:\\MAX\\MaxFiles.Idx");
}

// Master indexes that cannot be written would leave the new records without the indexes that
// lead to them: nothing is put in place, and the new files go. So does a run that ends before
// the master indexes.
TEST_F(FinishTest, WithoutMasterIndexesTheOldBaseStaysWhole) {
  writeAreaData({spec("ONLY", "only", 0)});
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "master index not writable" : "run ended before it");
    for (const char* old : {"FILES.DAT", "FILES.DMP", "FILES.IDX"}) writeFile(area(old), "old");
    writeFile(dir / "MaxFiles.Idx", "old");
    {
      FileBaseCompiler compiler(FileBaseSettings{});
      ASSERT_EQ(compiler.openArea(numbered(0), area("FILES.BBS")), OpenAreaResult::Compiling);
      ASSERT_EQ(compiler.insertEntry("a.zip", EntryFromLine, May1, May1, 1, "", "X", ""),
                InsertResult::Inserted);
      ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
      if (written) {
        EXPECT_EQ(finish(compiler, "absent/MaxFiles.Idx"), FinishResult::Failed);
      }
    }
    EXPECT_EQ(filesIn("area"), (std::vector<std::string>{"FILES.DAT", "FILES.DMP", "FILES.IDX"}));
    for (const char* old : {"FILES.DAT", "FILES.DMP", "FILES.IDX"}) {
      EXPECT_EQ(readFile(area(old)), "old") << old;
    }
    EXPECT_EQ(readFile(dir / "MaxFiles.Idx"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "UniFiles.Idx"));
  }
}

// Two areas whose data name one catalogue: the later compile replaces the earlier one, as a later
// write of the same files would.
TEST_F(FinishTest, AreasSharingACatalogueLeaveTheLaterDatabase) {
  writeAreaData({});
  FileBaseCompiler compiler(FileBaseSettings{});
  for (const char* name : {"first.zip", "second.zip"}) {
    ASSERT_EQ(compiler.openArea(numbered(0), area("FILES.BBS")), OpenAreaResult::Compiling);
    ASSERT_EQ(compiler.insertEntry(name, EntryFromLine, May1, May1, 1, "", "X", ""),
              InsertResult::Inserted);
    ASSERT_EQ(compiler.closeArea(), CloseAreaResult::Closed);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(finish(compiler), FinishResult::Written);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(filesIn("area"), (std::vector<std::string>{"FILES.DAT", "FILES.DMP", "FILES.IDX"}));
  EXPECT_EQ(readFile(area("FILES.IDX")), indexEntry("SECOND.ZIP", 0, 0));
}

TEST_F(FinishTest, WithoutAreaDataNoMasterIndexIsWritten) {
  FileBaseCompiler compiler(FileBaseSettings{});
  EXPECT_EQ(finish(compiler), FinishResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(dir / "MaxFiles.Idx"));
}

TEST_F(FinishTest, NoCompiledAreaGivesEmptyMasterIndexes) {
  writeAreaData({spec("ONLY", "only", 0)});
  FileBaseCompiler compiler(FileBaseSettings{});
  ASSERT_EQ(finish(compiler), FinishResult::Written);
  EXPECT_EQ(readFile(dir / "MaxFiles.Idx"), "");
  EXPECT_EQ(readFile(dir / "UniFiles.Idx"), "");
}

}  // namespace
}  // namespace zub::test
