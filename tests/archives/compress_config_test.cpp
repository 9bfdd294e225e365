// Tests of the compress configuration reader: blocks and list order, the Ident argument, the OS2
// and DOS prefixes, command texts and the lines it skips.
#include "archives/compress_config.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace zub {
namespace {

// Each test writes its text to compress.cfg in a fresh temporary directory and reads it back, so a
// second read() in one test replaces the first file.
class CompressConfigTest : public ::testing::Test {
 protected:
  // Reads `text` as a compress configuration.
  ArchiverList read(std::string_view text) {
    test::writeFile(dir_ / "compress.cfg", text);
    return readCompressConfig(dir_ / "compress.cfg");
  }

  test::TempDir dir_;
};

// The CR LF endings are dropped before the line is read: the commands keep no trailing return, and
// "504b0304" becomes the four bytes 50 4B 03 04.
TEST_F(CompressConfigTest, ReadsOneArchiverBlock) {
  const ArchiverList list = read(
      "Archiver ZIP\r\n"
      "Extension ZIP\r\n"
      "Ident 0,504b0304\r\n"
      "Add pkzip -a %a %f\r\n"
      "Extract pkunzip -o %a %f\r\n"
      "End\r\n");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "ZIP");
  EXPECT_EQ(list[0].extension, "ZIP");
  EXPECT_EQ(list[0].identOffset, 0);
  EXPECT_EQ(list[0].ident, std::string("\x50\x4B\x03\x04", 4));
  EXPECT_EQ(list[0].addCommand, "pkzip -a %a %f");
  EXPECT_EQ(list[0].extractCommand, "pkunzip -o %a %f");
}

// ZIP comes first in the file, so it ends up last in the list, and LZH, the last block, is at
// index 0.
TEST_F(CompressConfigTest, ListsArchiversInReverseFileOrder) {
  const ArchiverList list = read(
      "Archiver ZIP\nIdent 0,504b0304\nEnd\n"
      "Archiver ARJ\nIdent 0,60ea\nEnd\n"
      "Archiver LZH\nIdent 2,2d6c68\nEnd\n");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "LZH");
  EXPECT_EQ(list[0].identOffset, 2);
  EXPECT_EQ(list[1].name, "ARJ");
  EXPECT_EQ(list[1].ident, "\x60\xEA");
  EXPECT_EQ(list[2].name, "ZIP");
}

// Each Ident line follows "Ident 7,AABB" in the same block.
struct IdentCase {
  const char* line;
  // 7 here, with the bytes AA BB, means the tested line was rejected and the earlier "Ident
  // 7,AABB" still stands.
  int32_t offset;
  std::string bytes;
};

// The offset is a signed number read up to its first non-digit ("12abc" gives 12, "x" gives 0). A
// malformed hex part drops the whole line, offset included.
TEST_F(CompressConfigTest, ReadsIdentOffsetAndHexBytes) {
  const std::string previous("\xAA\xBB", 2);
  const std::string sixtyFour(64, '\x5A');
  const IdentCase cases[] = {
      {"Ident -22,504b0506", -22, std::string("\x50\x4B\x05\x06", 4)},
      {"Ident +3,01FF", 3, std::string("\x01\xFF", 2)},
      {"Ident 12abc,00", 12, std::string("\x00", 1)},
      {"Ident x,41", 0, "A"},
      {"Ident 5,", 5, ""},
      {"Ident 0,504b030", 7, previous},        // odd number of hex characters
      {"Ident 0504b0304", 7, previous},        // no comma
      {"Ident", 7, previous},                  // no argument
      {"Ident 0,50zz", 7, previous},           // not hexadecimal
      {"Ident 0,5a", 0, "\x5A"},
  };
  for (const IdentCase& c : cases) {
    // Each case runs in a block that already holds a valid Ident, so a rejected line shows up as
    // offset 7 with bytes AA BB.
    const ArchiverList list = read("Archiver X\nIdent 7,AABB\n" + std::string(c.line) + "\nEnd\n");
    ASSERT_EQ(list.size(), 1u) << c.line;
    EXPECT_EQ(list[0].identOffset, c.offset) << c.line;
    EXPECT_EQ(list[0].ident, c.bytes) << c.line;
  }

  // 64 bytes fit the Ident buffer; 65 do not, and the line is skipped.
  std::string hex64;
  // 64 pairs of "5a" make 128 hex characters, which is 64 bytes. The read below adds one more
  // pair, 65 bytes, and that line is rejected.
  for (int i = 0; i < 64; ++i) hex64 += "5a";
  ArchiverList list = read("Archiver X\nIdent 1," + hex64 + "\nEnd\n");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].identOffset, 1);
  EXPECT_EQ(list[0].ident, sixtyFour);
  list = read("Archiver X\nIdent 7,AABB\nIdent 1," + hex64 + "5a\nEnd\n");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].identOffset, 7);
  EXPECT_EQ(list[0].ident, previous);
}

// OS2 lines are skipped whole, so "os2 End" does not close the block. A DOS prefix in any case is
// dropped, and a bare "dos" does nothing. The Extract after End is not applied.
TEST_F(CompressConfigTest, SkipsOs2LinesAndDropsTheDosPrefix) {
  ArchiverList list = read(
      "DOS Archiver ZIP\n"
      "OS2 Extract unzip %a %f\n"
      "DOS Extract pkunzip %a %f\n"
      "OS2 Add zip %a %f\n"
      "dos\n"
      "os2 End\n"
      "Dos Ident 0,504b0304\n"
      "DOS End\n"
      "Extract outside %a\n");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].extractCommand, "pkunzip %a %f");
  EXPECT_FALSE(list[0].addCommand);
  EXPECT_EQ(list[0].ident, std::string("\x50\x4B\x03\x04", 4));
}

// Keywords match in any case, ";" begins a comment, and leading blanks are skipped. Inside an open
// block, "Archiver LZH" keeps the name ZIP while its Extension still applies. A bare "Archiver"
// adds no entry, and a block left open at the end of the file is kept.
TEST_F(CompressConfigTest, KeepsTheBlockOpenUntilEnd) {
  const ArchiverList list = read(
      "; archivers of this system\n"
      "\n"
      "archiver ZIP   ; the usual one\n"
      "\tIdent\t0,504b0304\n"
      "  Archiver LZH\n"
      "  Extension LZH\n"
      "  VIEW something %a\n"
      "  Frobnicate now\n"
      "End Archiver\n"
      "Extension ARJ\n"
      "Archiver\n"
      "Extract stray %a\n"
      "Archiver ARJ\n"
      "Extract arj e %a %f\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "ARJ");
  EXPECT_EQ(list[0].extractCommand, "arj e %a %f");  // kept without End
  EXPECT_TRUE(list[0].ident.empty());
  EXPECT_EQ(list[1].name, "ZIP");
  EXPECT_EQ(list[1].extension, "LZH");
  EXPECT_FALSE(list[1].extractCommand);
}

// A quoted text ends at its closing quote, a doubled quote stands for one quote, and what follows
// is dropped. Unquoted text is trimmed. Neither an empty "" nor a bare keyword replaces an earlier
// command.
TEST_F(CompressConfigTest, ReadsCommandTexts) {
  ArchiverList list = read(
      "Archiver A\n"
      "Extract \"unzip -o %a\" %f and more\n"
      "Add \"\"\n"
      "Add   zip -9 %a %f   \n"
      "Add\n"
      "End\n"
      "Archiver B\n"
      "Extract first %a\n"
      "Extract\n"
      "Extract \"she said \"\"hi\"\"\" ; a comment\n"
      "End\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].extractCommand, "unzip -o %a");
  EXPECT_EQ(list[1].addCommand, "zip -9 %a %f");
  EXPECT_EQ(list[0].extractCommand, "she said \"hi\"");
}

// A missing file, an empty one, and lines outside any Archiver block all give no entries.
TEST_F(CompressConfigTest, MissingFileGivesAnEmptyList) {
  EXPECT_TRUE(readCompressConfig(dir_ / "absent.cfg").empty());
  EXPECT_TRUE(read("").empty());
  EXPECT_TRUE(read("Extract unzip %a %f\nEnd\n").empty());
}

}  // namespace
}  // namespace zub
