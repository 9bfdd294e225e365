// mkboard run as a program on small descriptions; its output files are checked byte by byte at
// the offsets of the board's file formats, independently of any reader of ZUB.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "support/process.h"
#include "support/test_support.h"

namespace {

using zub::test::readFile;
using zub::test::TempDir;
using zub::test::writeFile;

// A binary file read whole, with field accessors that fail the test on a field out of range.
class BinaryFile {
 public:
  explicit BinaryFile(const std::string& path) {
    std::string content = readFile(path);
    bytes_.assign(content.begin(), content.end());
  }
  size_t size() const { return bytes_.size(); }
  uint8_t u8(size_t offset) const { return zub::readU8(bytes_, offset).value_or(0xEE); }
  uint16_t u16(size_t offset) const {
    auto value = zub::readU16(bytes_, offset);
    EXPECT_TRUE(value) << "no 16-bit field at " << offset;
    return value.value_or(0xEEEE);
  }
  uint32_t u32(size_t offset) const {
    auto value = zub::readU32(bytes_, offset);
    EXPECT_TRUE(value) << "no 32-bit field at " << offset;
    return value.value_or(0xEEEEEEEE);
  }
  std::string text(size_t offset) const {
    return zub::readCString(bytes_, offset).value_or("<no text>");
  }
  // The text at heap offset `heapOffset` of the heap that starts at `heap`.
  std::string heapText(size_t heap, size_t heapOffset) const { return text(heap + heapOffset); }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes `description` into `dir` and runs mkboard on it with the output in dir/board.
zub::test::ProcessResult runMkboard(const TempDir& dir, const std::string& description) {
  writeFile(dir / "board.txt", description);
  return zub::test::runProcess(MKBOARD_BINARY, {dir / "board.txt", dir / "board"});
}

const char kDosBoard[] = R"D(# a DOS board
board
  prmFile MAX/MAX.PRM
  accessFile MAX/ACCESS.DAT
  areaDataFile MAX/FAREA.DAT
  sysop "The Sysop"
  systemPath C:\MAX\
  accessFileName C:\MAX\ACCESS
  echoTossLogName C:\SQUISH\ECHOTOSS.LOG
  areaFileName C:\MAX\FAREA
  dateStyle 1
  defaultDirDates yes
class Sysop 100
  alias Boss
  key X
class Normal 30
  description "Normal caller"
division util
  acs Normal
  description "Utilities"
  displayFile C:\MAX\MISC\UTIL.BBS
area util.dos
  acs "Normal/1 | Sysop"
  description "DOS utilities"
  downloadPath C:\FILES\UTIL\DOS\
  filesBbsPath C:\MAX\UTILDOS.BBS
  dates list
  dateStyle 2
  fixedLength 80
  override 505 D Sysop FILE
endDivision
area cd
  acs Sysop
  downloadPath D:\
  flags cdrom noIndex
)D";

TEST(MkboardTest, DosParameterFileHasItsFieldsAtTheDosOffsets) {
  TempDir dir;
  auto run = runMkboard(dir, kDosBoard);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  BinaryFile prm(dir / "board/MAX/MAX.PRM");
  EXPECT_EQ(prm.u8(0), 'M');
  EXPECT_EQ(prm.u8(1), 9);
  // The heap start is read from the 16-bit field at offset 2, and it is asserted because every
  // heapText call below adds its slot value to this 829.
  ASSERT_EQ(prm.u16(2), 829);
  const size_t heap = 829;
  // Heap offset 0 holds the empty text, so a text slot holding 0 means the setting was not
  // described, as the check on slot 549 expects.
  EXPECT_EQ(prm.u8(heap), 0) << "the heap starts with the empty text";
  EXPECT_EQ(prm.u16(119), 1);
  EXPECT_EQ(prm.u16(503), 0x0200);
  // Text slots hold 16-bit offsets into the heap rather than file positions: "The Sysop" is read
  // at 829 plus the value stored at 547.
  EXPECT_EQ(prm.heapText(heap, prm.u16(547)), "The Sysop");
  EXPECT_EQ(prm.heapText(heap, prm.u16(553)), "C:\\MAX\\");
  EXPECT_EQ(prm.heapText(heap, prm.u16(615)), "C:\\MAX\\ACCESS");
  EXPECT_EQ(prm.heapText(heap, prm.u16(637)), "C:\\SQUISH\\ECHOTOSS.LOG");
  EXPECT_EQ(prm.heapText(heap, prm.u16(825)), "C:\\MAX\\FAREA");
  EXPECT_EQ(prm.u16(549), 0) << "a slot not described points at the empty text";
}

TEST(MkboardTest, DosAccessClassesAre46ByteRecordsSortedByLevel) {
  TempDir dir;
  auto run = runMkboard(dir, kDosBoard);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  BinaryFile access(dir / "board/MAX/ACCESS.DAT");
  EXPECT_EQ(access.u32(0), 0x8F7C9321u);
  // The header is 12 bytes and says there are 2 records of 46 bytes each. The heap therefore
  // starts at 12 + 2 * 46 = 104.
  ASSERT_EQ(access.u16(4), 12);
  ASSERT_EQ(access.u16(6), 2);
  ASSERT_EQ(access.u16(8), 46);
  const size_t heap = 12 + 2 * 46;
  // The 16-bit field at 10 is the heap length, and the file ends exactly where the heap ends.
  EXPECT_EQ(access.size(), heap + access.u16(10));
  // Normal (30) comes first although Sysop is declared first.
  EXPECT_EQ(access.u16(12 + 0), 30);
  // The description gives Normal no key, and the expected key is still 'N', the first letter of
  // its name. The record fields are level at 0, key at 2, then name, description and alias slots
  // at 4, 6 and 8.
  EXPECT_EQ(access.u8(12 + 2), 'N');
  EXPECT_EQ(access.heapText(heap, access.u16(12 + 4)), "Normal");
  EXPECT_EQ(access.heapText(heap, access.u16(12 + 6)), "Normal caller");
  EXPECT_EQ(access.u16(12 + 8), 0) << "no alias";
  // The second record starts at 12 + 46 = 58.
  EXPECT_EQ(access.u16(58 + 0), 100);
  EXPECT_EQ(access.u8(58 + 2), 'X');
  EXPECT_EQ(access.heapText(heap, access.u16(58 + 4)), "Sysop");
  // A class without a description stores its name's heap offset in both slots rather than a second
  // copy of the text.
  EXPECT_EQ(access.u16(58 + 6), access.u16(58 + 4)) << "description defaults to the name";
  EXPECT_EQ(access.heapText(heap, access.u16(58 + 8)), "Boss");
}

TEST(MkboardTest, DosAreaDataHoldsAreasDivisionsOverridesAndLongFixedParts) {
  TempDir dir;
  auto run = runMkboard(dir, kDosBoard);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  BinaryFile dat(dir / "board/MAX/FAREA.DAT");
  BinaryFile idx(dir / "board/MAX/FAREA.IDX");
  EXPECT_EQ(dat.u32(0), 0x1A01953Au);
  // There are four index entries of 24 bytes each. Each entry holds the name text at 0, a 32-bit
  // value at 16 (zero for the division end) and the record's data offset at 20.
  ASSERT_EQ(idx.size(), 4u * 24);

  // Record 0: division begin.
  size_t r = 4;
  // Records start at 4, right after the leading 32-bit field checked above, and the index must
  // point exactly there.
  ASSERT_EQ(idx.u32(20), r);
  // Field 0 is the fixed-part length (64 by default, 80 under fixedLength 80). Field 2 is the
  // override count, field 4 the heap length and field 6 the division depth.
  EXPECT_EQ(dat.u16(r + 0), 64);
  EXPECT_EQ(dat.u16(r + 2), 0);
  EXPECT_EQ(dat.u16(r + 6), 0) << "depth outside the division";
  EXPECT_EQ(dat.u16(r + 32), 0x4000);
  // Without overrides the heap follows the 64-byte fixed part directly.
  size_t heap = r + 64;
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 10)), "util");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 8)), "Normal");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 16)), "C:\\MAX\\MISC\\UTIL.BBS");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 18)), "Utilities");
  // A record's total length is its fixed part plus its heap length. Record 1 begins that many
  // bytes after record 0.
  size_t length0 = 64 + dat.u16(r + 4);

  // Record 1: an area with an 80-byte fixed part and one 8-byte override.
  r += length0;
  ASSERT_EQ(idx.u32(24 + 20), r);
  EXPECT_EQ(dat.u16(r + 0), 80);
  EXPECT_EQ(dat.u16(r + 2), 1);
  EXPECT_EQ(dat.u16(r + 6), 1) << "inside one division";
  // The signed field at 28 is the record's distance back to the previous record, so record 1
  // stores 4 + length0 - 4 = length0.
  EXPECT_EQ(static_cast<int32_t>(dat.u32(r + 28)), static_cast<int32_t>(length0));
  EXPECT_EQ(dat.u16(r + 32), 0x0040);
  EXPECT_EQ(dat.u16(r + 34), 2);
  // DOS overrides are 8 bytes each and sit between the fixed part and the heap, so this heap
  // starts at r + 88.
  size_t overrides = r + 80;
  heap = overrides + 8;
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 10)), "util.dos");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 8)), "Normal/1 | Sysop");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 12)), "C:\\FILES\\UTIL\\DOS\\");
  // No upload path was described, so slot 14 points at the empty text.
  EXPECT_EQ(dat.u16(r + 14), 0);
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 16)), "C:\\MAX\\UTILDOS.BBS");
  EXPECT_EQ(dat.heapText(heap, dat.u16(r + 18)), "DOS utilities");
  // DOS override layout: a 16-bit option number at 0, the letter at 2, then the ACS and menu-name
  // slots at 4 and 6.
  EXPECT_EQ(dat.u16(overrides + 0), 505);
  EXPECT_EQ(dat.u8(overrides + 2), 'D');
  EXPECT_EQ(dat.heapText(heap, dat.u16(overrides + 4)), "Sysop");
  EXPECT_EQ(dat.heapText(heap, dat.u16(overrides + 6)), "FILE");
  size_t length1 = 80 + 8 + dat.u16(r + 4);

  // Record 2: division end, no name, an empty ACS at heap offset 1, two heap bytes.
  r += length1;
  ASSERT_EQ(idx.u32(48 + 20), r);
  EXPECT_EQ(dat.u16(r + 4), 2);
  EXPECT_EQ(dat.u16(r + 6), 0);
  EXPECT_EQ(dat.u16(r + 8), 1);
  EXPECT_EQ(dat.u16(r + 10), 0);
  EXPECT_EQ(dat.u16(r + 32), 0x8000);
  // The division-end entry has an empty name and a zero value at 16.
  EXPECT_EQ(idx.text(48), "");
  EXPECT_EQ(idx.u32(48 + 16), 0u);

  // Record 3: the CD-ROM area, last in the file; the first record links back to it.
  r += 64 + 2;
  ASSERT_EQ(idx.u32(72 + 20), r);
  EXPECT_EQ(dat.u16(r + 32), 0x0407);
  EXPECT_EQ(dat.u16(r + 18), 0) << "no description";
  // The last record's heap ends the file, with nothing after it.
  EXPECT_EQ(dat.size(), r + 64 + dat.u16(r + 4));
  // The first record's back link wraps to the last record: 4 - r, which is stored as -(r - 4).
  EXPECT_EQ(static_cast<int32_t>(dat.u32(4 + 28)), -static_cast<int32_t>(r - 4));

  EXPECT_EQ(idx.text(0), "util");
  EXPECT_EQ(idx.text(24), "util.dos");
  EXPECT_EQ(idx.text(72), "cd");
}

// The reference area data compiled by the board's Unix port: the same areas described to
// mkboard give the same record offsets and name hashes.
const char kUnixBoard[] = R"D(board
  layout unix
  systemPath ${BOARD}/
  accessFileName ${BOARD}/etc/access
  echoTossLogName ${BOARD}/log/echotoss.log
  areaFileName ${BOARD}/etc/farea
  boardFlags 0x0041
  defaultDirDates yes
  prmFile etc/max.prm
  accessFile etc/access.dat
  areaDataFile etc/farea.dat
class Transient 0
  alias Twit
  description "Transient caller"
class Sysop 100
  alias Boss
area Uploads
  acs Sysop
  description "Unchecked uploads"
  downloadPath /var/max/file/upload/
  uploadPath /var/max/file/upload/
  attributes 0x0028
division prog
  acs Normal/1
  description "Programming files"
  displayFile /var/max/misc/progdiv
area prog.c
  acs Normal
  description "C and C++ compilers"
  downloadPath /var/max/file/prog/c/
  filesBbsPath /var/max/file/prog/c/files.lst
  dates dir
  override 505 D Privil FILE
area prog.pascal
  acs Privil/1C
  description "Pascal and Delphi"
  downloadPath /var/max/file/prog/pascal/
  dates list
division prog.old
  acs Privil
  description "Old and obsolete tools"
  displayFile /var/max/misc/olddiv
area prog.old.tp
  acs "Normal/A | Boss"
  description "Turbo Pascal 3.x"
  downloadPath /var/max/file/prog/old/tp/
  dates dir
  flags noIndex
endDivision
endDivision
area cdrom
  acs Twit
  description "Shareware CD-ROM (utilities)"
  downloadPath /mnt/cdrom/utils/
  filesBbsPath /var/max/etc/cdutils.bbs
  flags cdrom
  dates list
area misc
  acs Transient
  description "Miscellaneous files"
  downloadPath /var/max/file/misc/
)D";

TEST(MkboardTest, UnixLayoutMatchesTheReferenceFiles) {
  TempDir dir;
  auto run = runMkboard(dir, kUnixBoard);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string board = (dir.path() / "board").string();

  BinaryFile prm(dir / "board/etc/max.prm");
  // The Unix layout puts the heap at 826, three bytes earlier than DOS's 829. Every text slot
  // checked here also sits 3 bytes earlier (550 against 553, 612 against 615, and so on).
  ASSERT_EQ(prm.u16(2), 826);
  EXPECT_EQ(prm.u16(503), 0x0241);
  // ${BOARD} in the description is expanded to the output directory's path.
  EXPECT_EQ(prm.heapText(826, prm.u16(550)), board + "/");
  EXPECT_EQ(prm.heapText(826, prm.u16(612)), board + "/etc/access");
  EXPECT_EQ(prm.heapText(826, prm.u16(634)), board + "/log/echotoss.log");
  EXPECT_EQ(prm.heapText(826, prm.u16(822)), board + "/etc/farea");

  BinaryFile access(dir / "board/etc/access.dat");
  // Access records are 48 bytes in this layout against 46 in the DOS one.
  EXPECT_EQ(access.u16(8), 48);
  EXPECT_EQ(access.size(), 12u + 2 * 48 + access.u16(10));

  struct Expected {
    const char* name;
    uint32_t offset;
    uint32_t hash;
  };
  // The two entries with empty names are the two endDivision records, 66 bytes each (834 to 900,
  // 900 to 966). Like the DOS division end, they store a zero value.
  const Expected expected[] = {
      {"Uploads", 4, 0x7C7357F3},     {"prog", 145, 0x00077957},
      {"prog.c", 264, 0x07795A43},    {"prog.pascal", 440, 0x257F9DFC},
      {"prog.old", 572, 0x795A5874},  {"prog.old.tp", 697, 0x258805B0},
      {"", 834, 0},                   {"", 900, 0},
      {"cdrom", 966, 0x0069B95D},     {"misc", 1114, 0x00074093},
  };
  BinaryFile idx(dir / "board/etc/farea.idx");
  BinaryFile dat(dir / "board/etc/farea.dat");
  ASSERT_EQ(idx.size(), std::size(expected) * 24);
  // The total of 1234 means misc, at 1114, is 120 bytes long.
  EXPECT_EQ(dat.size(), 1234u);
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(idx.text(i * 24), expected[i].name);
    EXPECT_EQ(idx.u32(i * 24 + 16), expected[i].hash);
    EXPECT_EQ(idx.u32(i * 24 + 20), expected[i].offset);
  }
  // The one override is 12 bytes: option as 32 bits, letter, ACS and menu name, padding.
  const size_t prog = 264;
  ASSERT_EQ(dat.u16(prog + 2), 1);
  EXPECT_EQ(dat.u32(prog + 64), 505u);
  EXPECT_EQ(dat.u8(prog + 68), 'D');
  EXPECT_EQ(dat.heapText(prog + 64 + 12, dat.u16(prog + 70)), "Privil");
  EXPECT_EQ(dat.heapText(prog + 64 + 12, dat.u16(prog + 72)), "FILE");
  // The first record links back to misc, the last record: 4 - 1114 = -1110.
  EXPECT_EQ(static_cast<int32_t>(dat.u32(4 + 28)), -1110);
  // prog.old.tp lies inside both prog and prog.old.
  EXPECT_EQ(dat.u16(697 + 6), 2) << "nesting depth";
  EXPECT_EQ(dat.u16(966 + 32), 0x0047);
}

TEST(MkboardTest, WritesFilesCataloguesAndTextFilesAsDescribed) {
  // Date stamps in the description are taken in local time, so the zone is fixed and tzset applies
  // it before mkboard inherits the environment. The expected mtimes below hold only in EST5.
  setenv("TZ", "EST5", 1);
  tzset();
  TempDir dir;
  // The description covers the following: "@n" mtimes given as epoch seconds; two names differing
  // only in case becoming two files; catalogue lines ending at "end" written with CRLF; an LF text
  // file with ${BOARD} expanded; and a text file ended by EOF instead, so "end" is content.
  auto run = runMkboard(dir, R"D(directory c/files/UTIL
file PKZ204G.EXE 202574 2026-11-30T10:20:30
file pkz204g.exe 7 @770400000 readonly
file Empty.Zip 0 1994-06-01
catalogue c/files/UTIL/FILES.BBS
PKZ204G.EXE   Zip archiver
                 second line
- comment line
 blank comment
MISSING.ZIP  Not here
end
textfile cfg/zub.cfg lf
MaxPrm ${BOARD}/max
end
textfile magic.txt escapes mtime @770400000 readonly until EOF
end
box \xC9\xCD \x4 and C:\xyz
EOF
directory c/cdrom readonly
file DISK1.ZIP 10 1994-06-01
)D");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // In EST5: 2026-11-30T10:20:30 is 1796052030, 1994-06-01 (midnight) is 770446800.
  struct stat status {};
  struct Expected {
    const char* path;
    off_t size;
    time_t mtime;
    bool writable;
  };
  const Expected files[] = {
      {"board/c/files/UTIL/PKZ204G.EXE", 202574, 1796052030, true},
      {"board/c/files/UTIL/pkz204g.exe", 7, 770400000, false},
      {"board/c/files/UTIL/Empty.Zip", 0, 770446800, true},
      {"board/c/cdrom/DISK1.ZIP", 10, 770446800, true},
      {"board/magic.txt", 28, 770400000, false},
  };
  for (const Expected& file : files) {
    SCOPED_TRACE(file.path);
    // The assertion stops the loop before status fields from a failed stat are read.
    ASSERT_EQ(stat((dir / file.path).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, file.size);
    EXPECT_EQ(status.st_mtime, file.mtime);
    // Only the owner's write bit is checked for the readonly marking.
    EXPECT_EQ((status.st_mode & S_IWUSR) != 0, file.writable);
  }
  ASSERT_EQ(stat((dir / "board/c/cdrom").c_str(), &status), 0);
  // readonly on a directory leaves it at mode 0555, while DISK1.ZIP inside it stays writable.
  EXPECT_EQ(status.st_mode & 0777, 0555u);

  EXPECT_EQ(readFile(dir / "board/c/files/UTIL/FILES.BBS"),
            "PKZ204G.EXE   Zip archiver\r\n"
            "                 second line\r\n"
            "- comment line\r\n"
            " blank comment\r\n"
            "MISSING.ZIP  Not here\r\n");
  // lf keeps bare LF line ends, unlike the CRLF of the catalogue and of magic.txt.
  EXPECT_EQ(readFile(dir / "board/cfg/zub.cfg"), "MaxPrm " + (dir / "board") + "/max\n");
  // Two-digit \x escapes become single bytes, while \x4 and \xyz stay as written. That gives 5 +
  // 23 = 28 bytes, the size checked above.
  EXPECT_EQ(readFile(dir / "board/magic.txt"), "end\r\nbox \xC9\xCD \\x4 and C:\\xyz\r\n");
}

TEST(MkboardTest, BuildsTheDemoBoard) {
  TempDir dir;
  auto run = zub::test::runProcess(MKBOARD_BINARY,
                                   {std::string(ZUB_SOURCE_DIR) + "/demo/board.txt", dir / "demo"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  BinaryFile idx(dir / "demo/c/MAX/FAREA.IDX");
  // The empty names are division-end records.
  const char* names[] = {"uploads", "util",         "util.dos",     "util.linux", "",
                         "games",   "games.arcade", "games.puzzle", "",           "cdrom"};
  ASSERT_EQ(idx.size(), std::size(names) * 24);
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(idx.text(i * 24), names[i]);
  std::string config = readFile(dir / "demo/zub.cfg");
  EXPECT_NE(config.find("DriveMap C: " + (dir / "demo") + "/c\r\n"), std::string::npos);
  EXPECT_NE(readFile(dir / "demo/c/SQUISH/SQUISH.CFG").find("EchoArea DEMO.FILES"),
            std::string::npos);
}

// Every faulty description must make mkboard exit with 1 and name "board.txt:line:" plus a message
// fragment.
TEST(MkboardTest, FaultsInTheDescriptionNameTheirLine) {
  struct Case {
    const char* description;
    const char* where;
    const char* says;
  };
  // Blank and comment lines count toward line numbers (frobnicate is at :3:). An unclosed division
  // or catalogue is reported at the line that opened it.
  const Case cases[] = {
      {"board\n  layout vax\n", ":2:", "layout"},
      {"# comment\n\nfrobnicate\n", ":3:", "unknown statement"},
      {"area a\n  displayFile x\n", ":2:", "unknown statement"},
      {"class Normal\n", ":1:", "takes 2 arguments"},
      {"class Normal 65536\n", ":1:", "out of range"},
      {"area a\n  acs \"Normal\n", ":2:", "quote"},
      {"file A.ZIP 1 2026-01-01\n", ":1:", "before any directory"},
      {"directory d\nfile A.ZIP 1 2026-13-01\n", ":2:", "not a time"},
      {"directory d\nfile A.ZIP ten 2026-01-01\n", ":2:", "not a number"},
      {"directory ../outside\n", ":1:", ".."},
      {"directory /etc\n", ":1:", "relative"},
      {"division a\narea a.b\n", ":1:", "not closed"},
      {"endDivision\n", ":1:", "without division"},
      {"\n\ncatalogue x/FILES.BBS\nA.ZIP x\n", ":3:", "not closed"},
      {"area a\n  fixedLength 63\n", ":2:", "out of range"},
      {"area a\n  dates sometimes\n", ":2:", "dates"},
  };
  for (const Case& fault : cases) {
    SCOPED_TRACE(fault.description);
    TempDir dir;
    auto run = runMkboard(dir, fault.description);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(std::string("board.txt") + fault.where), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(fault.says), std::string::npos) << run.err;
  }
}

}  // namespace
