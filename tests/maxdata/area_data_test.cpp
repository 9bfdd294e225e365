// Tests of the file-area reader: the Unix port's reference files, DOS-layout files built here,
// lookups by record number, and damaged files.
#include "maxdata/area_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "board_files.h"
#include "fixture_paths.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::AreaSpec;
using test::TempDir;
using test::writeFile;

// What the reference farea.dat holds, record by record.
struct ExpectedArea {
  // Record number as the reader reports it; division records keep their numbers too, so the
  // numbers run 0 to 9 with no gaps.
  uint16_t index;
  const char* name;
  uint16_t attributes;
  // Nesting level. It is 0 at the top, 1 inside "prog" and 2 inside "prog.old"; the end records at
  // 6 and 7 carry 1 and 0.
  uint16_t divisionDepth;
  const char* acs;
  const char* downloadPath;
  const char* filesBbsPath;
  const char* description;
};

// Ten records in file order. Records 1 and 4 open divisions (0x4000) and records 6 and 7 close
// them (0x8000); the closing records have every text empty.
const ExpectedArea UnixAreas[] = {
    {0, "Uploads", 0x0028, 0, "Sysop", "/var/max/file/upload/", "", "Unchecked uploads"},
    {1, "prog", 0x4000, 0, "Normal/1", "", "/var/max/misc/progdiv", "Programming files"},
    {2, "prog.c", 0x0010, 1, "Normal", "/var/max/file/prog/c/", "/var/max/file/prog/c/files.lst",
     "C and C++ compilers"},
    {3, "prog.pascal", 0x0040, 1, "Privil/1C", "/var/max/file/prog/pascal/", "",
     "Pascal and Delphi"},
    {4, "prog.old", 0x4000, 1, "Privil", "", "/var/max/misc/olddiv", "Old and obsolete tools"},
    {5, "prog.old.tp", 0x0410, 2, "Normal/A | Boss", "/var/max/file/prog/old/tp/", "",
     "Turbo Pascal 3.x"},
    {6, "", 0x8000, 1, "", "", "", ""},
    {7, "", 0x8000, 0, "", "", "", ""},
    {8, "cdrom", 0x0047, 0, "Twit", "/mnt/cdrom/utils/", "/var/max/etc/cdutils.bbs",
     "Shareware CD-ROM (utilities)"},
    {9, "misc", 0x0000, 0, "Transient", "/var/max/file/misc/", "", "Miscellaneous files"},
};

// ASSERT_TRUE returns from this helper only, so a missing record skips the field checks but the
// calling test goes on. dateStyle is always expected to be 0 here, because no Unix reference
// record sets it.
void expectArea(const std::optional<FileArea>& area, const ExpectedArea& expected) {
  ASSERT_TRUE(area) << "record " << expected.index;
  EXPECT_EQ(area->index, expected.index);
  EXPECT_EQ(area->name, expected.name);
  EXPECT_EQ(area->attributes, expected.attributes) << expected.name;
  EXPECT_EQ(area->divisionDepth, expected.divisionDepth) << expected.name;
  EXPECT_EQ(area->acs, expected.acs) << expected.name;
  EXPECT_EQ(area->downloadPath, expected.downloadPath) << expected.name;
  EXPECT_EQ(area->filesBbsPath, expected.filesBbsPath) << expected.name;
  EXPECT_EQ(area->description, expected.description) << expected.name;
  EXPECT_EQ(area->dateStyle, 0) << expected.name;
}

// The base name has no extension; the reader adds the .dat and .idx names itself.
std::string unixBaseName() { return test::unixFixtureDir() + "farea"; }

TEST(AreaDataTest, ReadsEveryRecordOfTheUnixPortFile) {
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(unixBaseName(), BoardLayout::Unix), AreaDataOpened);
  // 0xFFFF means no record has been read since the file was opened.
  EXPECT_EQ(reader.currentIndex(), 0xFFFF);
  for (const ExpectedArea& expected : UnixAreas) {
    // With false, nextArea also returns division records, so each of the ten entries comes back in
    // order.
    expectArea(reader.nextArea(false), expected);
    EXPECT_EQ(reader.currentIndex(), expected.index);
  }
  // Reading past the end keeps returning nothing; it does not wrap or fail differently the second
  // time.
  EXPECT_FALSE(reader.nextArea(false));
  EXPECT_FALSE(reader.nextArea(false));
}

TEST(AreaDataTest, SkippedDivisionsStillTakeTheirIndexes) {
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(unixBaseName(), BoardLayout::Unix), AreaDataOpened);
  std::vector<uint16_t> indexes;
  // With true, the division begin and end records (1, 4, 6, 7) are passed over, but the areas
  // after them keep their own record numbers rather than being renumbered.
  while (auto area = reader.nextArea(true)) {
    EXPECT_FALSE(area->isDivision()) << area->name;
    indexes.push_back(area->index);
  }
  EXPECT_EQ(indexes, (std::vector<uint16_t>{0, 2, 3, 5, 8, 9}));
}

TEST(AreaDataTest, FindsUnixRecordsByIndexAndReadsOnFromThere) {
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(unixBaseName(), BoardLayout::Unix), AreaDataOpened);
  for (const ExpectedArea& expected : UnixAreas) {
    auto area = reader.byIndex(expected.index);
    // byIndex only finds areas: a record whose attributes hold a division bit gives nothing even
    // though it exists.
    if (expected.attributes & AreaDivisionBits) {
      EXPECT_FALSE(area) << "division record " << expected.index;
    } else {
      expectArea(area, expected);
    }
  }
  // The file has ten records, numbered 0 to 9, so record 10 does not exist.
  EXPECT_FALSE(reader.byIndex(10));
  // byIndex also sets the reading position, so the next nextArea continues with record 3.
  expectArea(reader.byIndex(2), UnixAreas[2]);
  expectArea(reader.nextArea(false), UnixAreas[3]);
}

std::vector<AreaSpec> dosAreas() {
  // The aggregate order is name, acs, downloadPath, filesBbsPath, description, attributes,
  // dateStyle, divisionDepth. The mixed separators in "D:\\FILES\\NEW/" should come back
  // unchanged.
  AreaSpec uploads{"UPLOADS", "Sysop", "D:\\FILES\\NEW/", "", "New uploads", AreaDirDates, 0, 0};
  AreaSpec division{"UTIL", "Normal", "", "C:\\MAX\\UTIL.BBS", "Utilities", AreaDivisionBegin,
                    0, 0};
  AreaSpec util{"UTIL.ARC", "Normal/A", "D:\\FILES\\ARC\\", "D:\\FILES\\ARC\\LIST.BBS",
                "Archivers", AreaListDates | AreaNoIndex, 1, 1};
  // An 80-byte fixed part puts 16 filler bytes after the 64 the reader decodes, and the reader has
  // to skip them.
  util.fixedLength = 80;
  // Three override entries of 8 bytes each add 24 more bytes before the heap.
  util.overrideCount = 3;
  AreaSpec end{"", "", "", "", "", AreaDivisionEnd, 0, 0};
  // A dateStyle of -1 checks that the signed value survives the 16-bit round trip.
  AreaSpec cd{"CDROM", "Twit", "E:\\UTILS\\", "", "CD", AreaCdRom | AreaNoDirDatabase, -1, 0};
  // 100 is the highest override count the reader accepts (101 is refused in the damage cases).
  // This gives an 800-byte block before the heap.
  cd.overrideCount = 100;
  return {uploads, division, util, end, cd};
}

// Writes `areas` as the .DAT file `dat` with DOS-sized override entries, and its .IDX `idx`.
void writeDosAreaData(const std::string& dat, const std::string& idx,
                      const std::vector<AreaSpec>& areas) {
  // The builder fills this with each record's start, and the index file is built from it.
  std::vector<uint32_t> offsets;
  writeFile(dat, test::areaDataFile(areas, 8, offsets));
  writeFile(idx, test::areaIndexFile(offsets));
}

TEST(AreaDataTest, ReadsDosLayoutRecordsWithLongFixedPartsAndOverrides) {
  TempDir dir;
  auto areas = dosAreas();
  writeDosAreaData(dir / "FAREA.DAT", dir / "FAREA.IDX", areas);
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(dir / "FAREA", BoardLayout::Dos), AreaDataOpened);
  // The reader numbers DOS records from 0 in file order, the same as the Unix file.
  for (uint16_t i = 0; i < areas.size(); ++i) {
    auto area = reader.nextArea(false);
    ASSERT_TRUE(area) << i;
    EXPECT_EQ(area->index, i);
    EXPECT_EQ(area->name, areas[i].name);
    EXPECT_EQ(area->acs, areas[i].acs);
    EXPECT_EQ(area->downloadPath, areas[i].downloadPath);
    EXPECT_EQ(area->filesBbsPath, areas[i].filesBbsPath);
    EXPECT_EQ(area->description, areas[i].description);
    EXPECT_EQ(area->attributes, areas[i].attributes);
    EXPECT_EQ(area->dateStyle, areas[i].dateStyle);
    EXPECT_EQ(area->divisionDepth, areas[i].divisionDepth);
  }
  EXPECT_FALSE(reader.nextArea(false));

  auto util = reader.byIndex(2);
  ASSERT_TRUE(util);
  EXPECT_EQ(util->name, "UTIL.ARC");
  EXPECT_EQ(util->dateStyle, 1);
  // Record 3 is the division end, which byIndex does not return.
  EXPECT_FALSE(reader.byIndex(3));
  EXPECT_EQ(reader.byIndex(4)->name, "CDROM");
}

TEST(AreaDataTest, ABaseNameWithAnExtensionIsTheDatFileAndItsIdxReplacesIt) {
  TempDir dir;
  writeDosAreaData(dir / "AREAS.BIN", dir / "AREAS.IDX", dosAreas());
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(dir / "AREAS.BIN", BoardLayout::Dos), AreaDataOpened);
  EXPECT_EQ(reader.nextArea(false)->name, "UPLOADS");
  EXPECT_EQ(reader.byIndex(4)->name, "CDROM");
  // The lookup moved the current position to the record it found.
  EXPECT_EQ(reader.currentIndex(), 4);
}

TEST(AreaDataTest, OpenFailuresHaveTheirOwnResults) {
  TempDir dir;
  // SHORT.DAT is too short to hold the four-byte signature. WRONG.DAT has four bytes that differ
  // from the signature in the last byte. EMPTY.DAT holds only the bytes areaDataFile writes first,
  // so it has a valid signature and no records.
  writeFile(dir / "SHORT.DAT", std::string("\x3A\x95\x01", 3));
  writeFile(dir / "WRONG.DAT", std::string("\x3A\x95\x01\x1B", 4));
  writeFile(dir / "EMPTY.DAT", std::string("\x3A\x95\x01\x1A", 4));
  AreaDataReader reader;
  EXPECT_EQ(reader.openAreaData(dir / "NONE", BoardLayout::Dos), AreaDataCannotOpen);
  EXPECT_EQ(reader.openAreaData(dir / "SHORT", BoardLayout::Dos), AreaDataNoSignature);
  EXPECT_EQ(reader.openAreaData(dir / "WRONG", BoardLayout::Dos), AreaDataBadSignature);
  // After a failed open, both reading calls give nothing instead of using leftovers from an
  // earlier file.
  EXPECT_FALSE(reader.nextArea(false));
  EXPECT_FALSE(reader.byIndex(0));
  ASSERT_EQ(reader.openAreaData(dir / "EMPTY", BoardLayout::Dos), AreaDataOpened);
  EXPECT_FALSE(reader.nextArea(false));
  // After closeAreaData the reader behaves like one that was never opened.
  reader.closeAreaData();
  EXPECT_FALSE(reader.nextArea(false));
}

// A change to the second record of a valid file (at `at`) that makes it unreadable: a value out
// of range, or (`cut`) a record that runs past the end of the file, as when the board is
// rewriting the file.
struct RecordDamage {
  // The case name printed in test output.
  const char* what;
  // True when the file ends partway through the damaged record, so the whole open must fail
  // instead of just ending the sequence there.
  bool cut;
  // Takes the file bytes and the offset of the second record.
  std::function<void(std::string& file, size_t at)> apply;
};

// Little-endian, low byte first. For example, 0x4000 writes 0x00 at `at` and 0x40 at `at + 1`.
void putWord(std::string& file, size_t at, uint16_t value) {
  file[at] = static_cast<char>(value & 0xFF);
  file[at + 1] = static_cast<char>(value >> 8);
}

// Names the case in test output.
void PrintTo(const RecordDamage& damage, std::ostream* out) { *out << damage.what; }

// Parameterised over the RecordDamage values listed in INSTANTIATE_TEST_SUITE_P.
class DamagedAreaDataTest : public testing::TestWithParam<RecordDamage> {};

// A value out of range ends the sequence at the record; a record cut short by the end of the
// file makes the whole file unreadable, so that no later area silently drops out.
TEST_P(DamagedAreaDataTest, EndsTheSequenceOrRefusesTheFile) {
  TempDir dir;
  AreaSpec first{"FIRST", "Normal", "C:\\ONE\\", "", "One", AreaDirDates, 0, 0};
  AreaSpec second{"SECOND", "Normal", "C:\\TWO\\", "", "Two", AreaDirDates, 0, 0};
  AreaSpec third{"THIRD", "Normal", "C:\\THREE\\", "", "Three", AreaDirDates, 0, 0};
  std::vector<uint32_t> offsets;
  // Each record is a 64-byte fixed part followed by its heap; with no overrides, the second
  // record's heap holds 27 bytes.
  std::string file = test::areaDataFile({first, second, third}, 8, offsets);
  // offsets[1] is where the second record starts, so each damage lands there.
  GetParam().apply(file, offsets[1]);
  writeFile(dir / "FAREA.DAT", file);
  writeFile(dir / "FAREA.IDX", test::areaIndexFile(offsets));

  AreaDataReader reader;
  if (GetParam().cut) {
    // A cut record refuses the whole file, so neither reading call returns anything, not even the
    // intact first record.
    EXPECT_EQ(reader.openAreaData(dir / "FAREA", BoardLayout::Dos), AreaDataCutShort);
    EXPECT_FALSE(reader.nextArea(false));
    EXPECT_FALSE(reader.byIndex(0));
    return;
  }
  ASSERT_EQ(reader.openAreaData(dir / "FAREA", BoardLayout::Dos), AreaDataOpened);
  auto area = reader.nextArea(false);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->name, "FIRST");
  // The damaged second record ends the sequence, and the third record can no longer be reached by
  // reading on.
  EXPECT_FALSE(reader.nextArea(false)) << GetParam().what;
  EXPECT_FALSE(reader.nextArea(false)) << GetParam().what;
  // A lookup of the damaged record also gives nothing, even through the index.
  EXPECT_FALSE(reader.byIndex(1)) << GetParam().what;
}

// Word offsets in a record: 0 is the fixed length, 2 the override count, 4 the heap size and 10
// the name offset, as areaDataFile writes them. 16384 is accepted as a heap size, so that case
// counts as a cut file, while 16385 is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedAreaDataTest,
    testing::Values(
        RecordDamage{"fixed part cut short", true,
                     [](std::string& f, size_t at) { f.resize(at + 40); }},
        RecordDamage{"heap cut short", true, [](std::string& f, size_t at) { f.resize(at + 70); }},
        RecordDamage{"fixed part declared beyond the file", true,
                     [](std::string& f, size_t at) { putWord(f, at, 0xFFFF); }},
        RecordDamage{"heap beyond the file", true,
                     [](std::string& f, size_t at) { putWord(f, at + 4, 16384); }},
        RecordDamage{"fixed part declared below 64", false,
                     [](std::string& f, size_t at) { putWord(f, at, 63); }},
        RecordDamage{"101 override entries", false,
                     [](std::string& f, size_t at) { putWord(f, at + 2, 101); }},
        RecordDamage{"heap declared above 16384", false,
                     [](std::string& f, size_t at) { putWord(f, at + 4, 16385); }},
        RecordDamage{"name offset beyond the heap", false,
                     [](std::string& f, size_t at) { putWord(f, at + 10, 0x4000); }},
        RecordDamage{"description unterminated", false,
                     [](std::string& f, size_t at) {
                       // The description is the last text of the heap: its NUL is the
                       // record's last byte, just before the third record.
                       size_t thirdAt = at + 64 + static_cast<uint8_t>(f[at + 4]) +
                                        (static_cast<uint8_t>(f[at + 5]) << 8);
                       // The second record has no overrides, so its size is 64 plus its heap;
                       // replacing the NUL at the record's last byte leaves the description
                       // unterminated.
                       f[thirdAt - 1] = 'X';
                     }},
        RecordDamage{"out of range before the cut end", false, [](std::string& f, size_t at) {
                       // A fixed length of 63 is out of range. Cutting 10 bytes only damages the
                       // third record, which is never reached, so the file should still open and
                       // just stop after the first record.
                       putWord(f, at, 63);
                       f.resize(f.size() - 10);
                     }}));

TEST(AreaDataTest, BadIndexEntriesYieldNone) {
  TempDir dir;
  auto areas = dosAreas();
  std::vector<uint32_t> offsets;
  std::string dat = test::areaDataFile(areas, 8, offsets);
  writeFile(dir / "FAREA.DAT", dat);
  AreaDataReader reader;
  ASSERT_EQ(reader.openAreaData(dir / "FAREA", BoardLayout::Dos), AreaDataOpened);
  // The .DAT opens without an .IDX, but lookups by number need the index file and fail without it.
  EXPECT_FALSE(reader.byIndex(0)) << "no .IDX file";

  // Entry 1 cut short; entry 0 points beyond the file; entry 2 into the middle of a record.
  std::string index = test::areaIndexFile({static_cast<uint32_t>(dat.size() + 1), offsets[1] + 7,
                                           offsets[2]});
  // The first 24+24+23 bytes keep entries 0 and 1 whole and drop the last byte of entry 2. Entry 0
  // points one byte past the end of the .DAT.
  writeFile(dir / "FAREA.IDX", index.substr(0, 24 + 24 + 23));
  EXPECT_FALSE(reader.byIndex(0));
  // The reader still has the .DAT open; the index written after opening is read by these later
  // lookups.
  EXPECT_FALSE(reader.byIndex(2));
  writeFile(dir / "FAREA.IDX", index);
  // With the full index in place, entry 1 points 7 bytes into record 1, which is not a record
  // start. Entry 2 is now whole and valid.
  EXPECT_FALSE(reader.byIndex(1));
  EXPECT_EQ(reader.byIndex(2)->name, "UTIL.ARC");
}

}  // namespace
}  // namespace zub
