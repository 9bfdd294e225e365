// Tests of the FILES.BBS catalogue: line parsing, continuation lines, buffer limits, rewriting
// through the $$0 file, finding and appending, all against real files.
#include "filebase/catalogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/test_support.h"

namespace zub {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

constexpr uint32_t Jan31of1995 = 791510400;  // 1995-01-31 00:00 UTC

class CatalogueTest : public ::testing::Test {
 protected:
  // Sets the local zone to UTC so that dates read from and written to catalogue lines match the
  // UTC constant Jan31of1995, and Jan31of1995 + 43200 (noon) prints as 01-31-95.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // The catalogue path, holding `text`.
  std::string catalogueWith(std::string_view text) {
    // Each call overwrites the same FILES.BBS, so the cases of one test run one after another on a
    // single file.
    writeFile(path_, text);
    return path_;
  }

  TempDir dir_;
  // Declared after dir_, so the temporary directory already exists when its path is taken.
  std::string path_ = dir_ / "FILES.BBS";
};

struct Read {
  ReadResult result;
  CatalogueEntry entry;
};

// Every readEntry result up to and including End or Error.
std::vector<Read> readAll(Catalogue& catalogue) {
  std::vector<Read> reads;
  // Only the first call restarts; each later call continues where the previous read stopped.
  for (bool restart = true;; restart = false) {
    Read read;
    read.result = catalogue.readEntry(restart, read.entry);
    reads.push_back(read);
    // The returned list ends with the End or Error read itself, so a one-line catalogue gives two
    // reads; the 100000 cap stops a reader that never reaches either.
    if (read.result == ReadResult::End || read.result == ReadResult::Error || reads.size() > 100000) {
      return reads;
    }
  }
}

// The first readEntry result of a catalogue holding `text`.
Read readFirst(const std::string& path, std::string_view text, CatalogueSettings settings) {
  writeFile(path, text);
  // Each call builds its own Catalogue, so the read starts at the top of the file just written.
  Catalogue catalogue(path, std::move(settings));
  Read read;
  read.result = catalogue.readEntry(true, read.entry);
  return read;
}

struct LineCase {
  const char* text;
  ReadResult result;
  const char* name;
  const char* description;
  uint16_t flags;
};

TEST_F(CatalogueTest, LinesAreEntriesOrCommentsByTheirFirstCharacters) {
  // Lines starting with a visible ASCII character are entries. A blank, a tab, DEL, a byte above
  // 0x7F, an empty line, or a '-' followed by a blank or tab makes a comment whose description is
  // the whole line, while a lone '-' is an entry. Flags are read only between the name and the
  // description: /t adds 0x0010 and /b adds 0x0020 to 0x0001, and an unknown /x vanishes. A quoted
  // name may hold blanks, with "" standing for one quote.
  const LineCase cases[] = {
      {"-FOO.ZIP Text\n", ReadResult::Entry, "-FOO.ZIP", "Text", 0x0001},
      {"- a comment\n", ReadResult::Comment, "", "- a comment", 0},
      {"-\ttabbed\n", ReadResult::Comment, "", "-\ttabbed", 0},
      {"-\n", ReadResult::Entry, "-", "", 0x0001},
      {" FOO.ZIP indented\n", ReadResult::Comment, "", " FOO.ZIP indented", 0},
      {"\tFOO.ZIP\n", ReadResult::Comment, "", "\tFOO.ZIP", 0},
      {"\n", ReadResult::Comment, "", "", 0},
      {"\x7f" "DEL\n", ReadResult::Comment, "", "\x7f" "DEL", 0},
      {"\x82t\x82 accented\n", ReadResult::Comment, "", "\x82t\x82 accented", 0},
      {"FOO.ZIP   Text with trailing blanks  \n", ReadResult::Entry, "FOO.ZIP",
       "Text with trailing blanks  ", 0x0001},
      {"FOO.ZIP\tTabbed\n", ReadResult::Entry, "FOO.ZIP", "Tabbed", 0x0001},
      {"FOO.ZIP /T/b Text\n", ReadResult::Entry, "FOO.ZIP", "Text", 0x0031},
      {"FOO.ZIP /t /B Text\n", ReadResult::Entry, "FOO.ZIP", "Text", 0x0031},
      {"FOO.ZIP /bt\n", ReadResult::Entry, "FOO.ZIP", "", 0x0031},
      {"FOO.ZIP /x Text\n", ReadResult::Entry, "FOO.ZIP", "Text", 0x0001},
      {"FOO.ZIP Text /t\n", ReadResult::Entry, "FOO.ZIP", "Text /t", 0x0001},
      {"\"MY FILE.ZIP\" Quoted\n", ReadResult::Entry, "MY FILE.ZIP", "Quoted", 0x0001},
      {"\"SAY \"\"HI\"\".TXT\" Doubled\n", ReadResult::Entry, "SAY \"HI\".TXT", "Doubled", 0x0001},
      {"C:\\FILES\\NEWS.ZIP Pathed\n", ReadResult::Entry, "C:\\FILES\\NEWS.ZIP", "Pathed", 0x0001},
      {"LAST.ZIP no line end", ReadResult::Entry, "LAST.ZIP", "no line end", 0x0001},
  };
  for (const LineCase& c : cases) {
    const Read read = readFirst(path_, c.text, {});
    EXPECT_EQ(read.result, c.result) << c.text;
    EXPECT_EQ(read.entry.name, c.name) << c.text;
    EXPECT_EQ(read.entry.description, c.description) << c.text;
    EXPECT_EQ(read.entry.flags, c.flags) << c.text;
    // Default settings read no size or date columns, so every case leaves the date 0 and the size
    // SizeNotKnown.
    EXPECT_EQ(read.entry.date, 0u) << c.text;
    EXPECT_EQ(read.entry.size, SizeNotKnown) << c.text;
  }
}

struct ColumnCase {
  const char* text;
  uint32_t size;
  uint32_t date;
  const char* description;
  uint16_t flags;
};

TEST_F(CatalogueTest, SizeAndDateColumnsStandInEitherOrder) {
  // With dateStyle 0, a size and a month-day-year date are taken in either order, and the date may
  // be separated by -, / or .; both words must read, or both stay in the description. 31-01-95
  // fails on month 31, and 4294967295, one above the largest accepted size, fails as a size.
  const ColumnCase cases[] = {
      {"FOO.ZIP 12345 01-31-95 Demo\n", 12345, Jan31of1995, "Demo", 0x0001},
      {"FOO.ZIP 01-31-95 12345 Demo\n", 12345, Jan31of1995, "Demo", 0x0001},
      {"FOO.ZIP    12345   01-31-95   Demo\n", 12345, Jan31of1995, "Demo", 0x0001},
      {"FOO.ZIP 12345 01/31.95 /t Demo\n", 12345, Jan31of1995, "Demo", 0x0011},
      {"FOO.ZIP 0 01-31-95\n", 0, Jan31of1995, "", 0x0001},
      // Not a date in the USA style: both words stay in the description.
      {"FOO.ZIP 12345 31-01-95 Demo\n", 0, 0, "12345 31-01-95 Demo", 0x0001},
      {"FOO.ZIP 12345 (nodate) Demo\n", 0, 0, "12345 (nodate) Demo", 0x0001},
      {"FOO.ZIP 01-31-95 Demo\n", 0, 0, "01-31-95 Demo", 0x0001},
      {"FOO.ZIP 01-31-95\n", 0, 0, "01-31-95", 0x0001},
      {"FOO.ZIP 12a45 01-31-95 Demo\n", 0, 0, "12a45 01-31-95 Demo", 0x0001},
      {"FOO.ZIP -1 01-31-95 Demo\n", 0, 0, "-1 01-31-95 Demo", 0x0001},
      // Sizes up to 4294967294 read whole; the overflow value and beyond are not sizes.
      {"FOO.ZIP 1234567890 01-31-95 Big\n", 1234567890, Jan31of1995, "Big", 0x0001},
      {"FOO.ZIP 4294967294 01-31-95 Big\n", 4294967294u, Jan31of1995, "Big", 0x0001},
      {"FOO.ZIP 4294967295 01-31-95 Big\n", 0, 0, "4294967295 01-31-95 Big", 0x0001},
      {"FOO.ZIP 99999999999 01-31-95 Big\n", 0, 0, "99999999999 01-31-95 Big", 0x0001},
  };
  for (const ColumnCase& c : cases) {
    CatalogueSettings settings;
    // dateStyle 0 turns the columns on; default settings have none, as the last check of the next
    // test shows.
    settings.dateStyle = 0;
    const Read read = readFirst(path_, c.text, settings);
    EXPECT_EQ(read.result, ReadResult::Entry) << c.text;
    EXPECT_EQ(read.entry.name, "FOO.ZIP") << c.text;
    EXPECT_EQ(read.entry.size, c.size) << c.text;
    EXPECT_EQ(read.entry.date, c.date) << c.text;
    EXPECT_EQ(read.entry.description, c.description) << c.text;
    EXPECT_EQ(read.entry.flags, c.flags) << c.text;
  }
}

TEST_F(CatalogueTest, ColumnsFollowTheCatalogueDateStyle) {
  CatalogueSettings euro;
  // Style 1 reads day-month-year; style 3 below reads a six-digit year-month-day word.
  euro.dateStyle = 1;
  Read read = readFirst(path_, "FOO.ZIP 31-01-95 77 Demo\n", euro);
  EXPECT_EQ(read.entry.size, 77u);
  EXPECT_EQ(read.entry.date, Jan31of1995);

  CatalogueSettings compact;
  compact.dateStyle = 3;
  read = readFirst(path_, "FOO.ZIP 77 950131 Demo\n", compact);
  EXPECT_EQ(read.entry.size, 77u);
  EXPECT_EQ(read.entry.date, Jan31of1995);

  // Without columns the words stay in the description and the size is not known.
  read = readFirst(path_, "FOO.ZIP 12345 01-31-95 Demo\n", {});
  EXPECT_EQ(read.entry.description, "12345 01-31-95 Demo");
  EXPECT_EQ(read.entry.size, SizeNotKnown);
  EXPECT_EQ(read.entry.date, 0u);
}

struct ContinuationCase {
  const char* label;
  char character;
  int indent;
  const char* text;
  std::vector<std::pair<ReadResult, std::string>> reads;  // result and description, End last
};

TEST_F(CatalogueTest, ContinuationLinesJoinTheDescription) {
  // With '|' the mark may follow blanks or a tab, and one blank after it is removed while further
  // blanks stay (" |  three" gives " three"); at indent 0 the mark needs nothing before it. At
  // indent 31 a line starting with the mark itself reads as a new entry. Once a line that does not
  // continue has ended the entry, even a marked line below it is a comment.
  const ContinuationCase cases[] = {
      {"char after blanks", '|', 31, "FOO.ZIP First\n   | more text\n|not\n",
       {{ReadResult::Entry, "First\nmore text"}, {ReadResult::Entry, ""}, {ReadResult::End, ""}}},
      {"char: tab before it, blank after it kept but one", '|', 5,
       "A.ZIP one\n\t|two\n |  three\n |\n",
       {{ReadResult::Entry, "one\ntwo\n three\n"}, {ReadResult::End, ""}}},
      {"char with indent 0 needs no blank", '|', 0, "A.ZIP one\n|two\n",
       {{ReadResult::Entry, "one\ntwo"}, {ReadResult::End, ""}}},
      {"other text ends it", '|', 3, "A.ZIP one\n   two\n   |three\n",
       {{ReadResult::Entry, "one"},
        {ReadResult::Comment, "   two"},
        {ReadResult::Comment, "   |three"},
        {ReadResult::End, ""}}},
      {"blank indent 0 takes every line", ' ', 0, "A.ZIP one\nB.ZIP two\n\n  three\n",
       {{ReadResult::Entry, "one\nB.ZIP two\n\n  three"}, {ReadResult::End, ""}}},
      {"blank: empty line continues", ' ', 2, "A.ZIP one\n\nB.ZIP two\n",
       {{ReadResult::Entry, "one\n"}, {ReadResult::Entry, "two"}, {ReadResult::End, ""}}},
      {"blank: deeper indent kept, shallower is a comment", ' ', 2,
       "A.ZIP one\n    deep\n\t\ttabs\n x\n",
       {{ReadResult::Entry, "one\n  deep\ntabs"}, {ReadResult::Comment, " x"}, {ReadResult::End, ""}}},
      {"blank: line of blanks only continues", ' ', 8, "A.ZIP one\n   \n",
       {{ReadResult::Entry, "one\n"}, {ReadResult::End, ""}}},
      {"off", ' ', -1, "A.ZIP one\n   more\n",
       {{ReadResult::Entry, "one"}, {ReadResult::Comment, "   more"}, {ReadResult::End, ""}}},
  };
  for (const ContinuationCase& c : cases) {
    writeFile(path_, c.text);
    CatalogueSettings settings;
    settings.continuationChar = c.character;
    // With a blank as the mark, the indent is the number of blanks a line needs. Indent 0 joins
    // every following line, an empty or all-blank line continues as an empty one, blanks beyond
    // the indent stay ("    deep" at 2 gives "  deep"), tabs are removed, and a shallower line
    // such as " x" is a comment. Indent -1 turns continuation off.
    settings.continuationIndent = c.indent;
    Catalogue catalogue(path_, settings);
    const std::vector<Read> reads = readAll(catalogue);
    // Each expected list ends with End, so the counts must match exactly, including the End read.
    ASSERT_EQ(reads.size(), c.reads.size()) << c.label;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(reads[i].result, c.reads[i].first) << c.label << " read " << i;
      EXPECT_EQ(reads[i].entry.description, c.reads[i].second) << c.label << " read " << i;
    }
  }
}

TEST_F(CatalogueTest, BuffersCutNamesDescriptionsAndLines) {
  CatalogueSettings small;
  // Names are cut to 7 characters and descriptions to 15, so LONGNAME.ZIP becomes LONGNAM. For
  // A.ZIP, "0123456789ab" (12) plus the line break (13) leaves room for two characters of xyz, and
  // the further continuation " dropped" is consumed without being returned.
  small.nameSize = 8;
  small.descriptionSize = 16;
  small.continuationIndent = 1;
  catalogueWith("LONGNAME.ZIP 0123456789ABCDEFGH\n"       // description cut to 15
                "A.ZIP 0123456789ab\n xyz\n dropped\n"  // continuation cut, then consumed
                "C.ZIP c\n");
  Catalogue catalogue(path_, small);
  std::vector<Read> reads = readAll(catalogue);
  // Three entries and End: the cut continuation text does not come back as reads of its own.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].entry.name, "LONGNAM");
  EXPECT_EQ(reads[0].entry.description, "0123456789ABCDE");
  EXPECT_EQ(reads[1].entry.description, "0123456789ab\nxy");
  EXPECT_EQ(reads[2].entry.name, "C.ZIP");

  CatalogueSettings shortLines;
  shortLines.lineSize = 16;
  // A lineSize of 16 keeps 15 characters, "B.ZIP " and nine digits. The rest of that line is
  // skipped rather than read as a new line, so the next read is C.ZIP.
  catalogueWith("B.ZIP 0123456789012345678901234567\nC.ZIP c\n");  // cut to 15 characters
  Catalogue cut(path_, shortLines);
  reads = readAll(cut);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].entry.description, "012345678");
  EXPECT_EQ(reads[1].entry.name, "C.ZIP");
}

TEST_F(CatalogueTest, ReadsDosTextWithCarriageReturnsAndCtrlZ) {
  // Carriage returns before line feeds are dropped and the Ctrl-Z byte ends the text, so the C.ZIP
  // after it is never read.
  catalogueWith("A.ZIP one\r\n B comment\r\nB.ZIP two\r\n\x1a" "C.ZIP after the end\r\n");
  Catalogue catalogue(path_, {});
  const std::vector<Read> reads = readAll(catalogue);
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].entry.description, "one");
  EXPECT_EQ(reads[1].entry.description, " B comment");
  EXPECT_EQ(reads[2].entry.description, "two");
  EXPECT_EQ(reads[3].result, ReadResult::End);
}

TEST_F(CatalogueTest, ReadFileEntryPassesOverComments) {
  catalogueWith(" comment first\n\nA.ZIP a\n- rule\nB.ZIP b\n");
  Catalogue catalogue(path_, {});
  CatalogueEntry entry;
  // readFileEntry passes over the leading comment, the empty line and the "- rule" comment, and
  // returns entries only.
  EXPECT_EQ(catalogue.readFileEntry(true, entry), ReadResult::Entry);
  EXPECT_EQ(entry.name, "A.ZIP");
  EXPECT_EQ(catalogue.readFileEntry(false, entry), ReadResult::Entry);
  EXPECT_EQ(entry.name, "B.ZIP");
  EXPECT_EQ(catalogue.readFileEntry(false, entry), ReadResult::End);
  // Without a drop predicate the reader stays open at the end and a restart reads again.
  EXPECT_EQ(catalogue.readFileEntry(false, entry), ReadResult::End);
  EXPECT_EQ(catalogue.readFileEntry(true, entry), ReadResult::Entry);
  EXPECT_EQ(entry.name, "A.ZIP");
}

TEST_F(CatalogueTest, MissingCatalogueIsAReadError) {
  Catalogue catalogue(dir_ / "NONE.BBS", {});
  CatalogueEntry entry;
  // A missing catalogue makes readEntry return Error, while findEntry reports the same case as
  // NoCatalogue.
  EXPECT_EQ(catalogue.readEntry(true, entry), ReadResult::Error);
}

TEST_F(CatalogueTest, PathOfADirectoryGetsFilesBbs) {
  // A path ending in a separator, a bare drive or an empty path gets Files.Bbs appended. The
  // rewrite file takes $$0 in place of the name's extension, or after a name without one; the dot
  // in the directory A.B is not taken for an extension.
  EXPECT_EQ(Catalogue(dir_ / "AREA/", {}).path(), dir_ / "AREA/Files.Bbs");
  EXPECT_EQ(Catalogue("C:\\AREA\\", {}).path(), "C:\\AREA\\Files.Bbs");
  EXPECT_EQ(Catalogue("C:", {}).path(), "C:Files.Bbs");
  EXPECT_EQ(Catalogue("", {}).path(), "Files.Bbs");
  EXPECT_EQ(Catalogue("D:\\AREA\\FILES.BBS", {}).rewritePath(), "D:\\AREA\\FILES$$0");
  EXPECT_EQ(Catalogue("D:\\A.B\\CATALOG", {}).rewritePath(), "D:\\A.B\\CATALOG$$0");
}

// ---- Rewriting ----------------------------------------------------------------------------

// A drop predicate that rejects the names in `rejected`.
DropPredicate rejecting(std::vector<std::string> rejected) {
  // The list is captured by value, so the predicate keeps its own copy after rejecting returns.
  return [rejected](std::string_view name) {
    for (const std::string& r : rejected) {
      if (name == r) return true;
    }
    return false;
  };
}

TEST_F(CatalogueTest, RewriteLeavesOutRejectedEntriesWithTheirContinuationLines) {
  const std::string longComment = " " + std::string(1500, 'x');
  catalogueWith(" Header comment\n"
                "A.ZIP keep\n  keep more\n"
                "B.ZIP drop\n  drop more\n\n"
                "- rule\n" +
                longComment + "\nC.ZIP keep too\n");
  CatalogueSettings settings;
  // Indent 2 makes "  keep more" and "  drop more" continuation lines. The empty line after drop
  // more continues B.ZIP too, so it is left out with it.
  settings.continuationIndent = 2;
  settings.drop = rejecting({"B.ZIP"});
  Catalogue catalogue(path_, settings);
  const std::vector<Read> reads = readAll(catalogue);
  std::vector<ReadResult> results;
  for (const Read& r : reads) results.push_back(r.result);
  // The rejected entry reads as Dropped and the reader goes on, so every line is still seen in
  // order.
  EXPECT_EQ(results, (std::vector<ReadResult>{ReadResult::Comment, ReadResult::Entry,
                                              ReadResult::Dropped, ReadResult::Comment,
                                              ReadResult::Comment, ReadResult::Entry,
                                              ReadResult::End}));
  EXPECT_EQ(reads[2].entry.name, "B.ZIP");
  // The dropped entry still carries its whole description, with the empty continuation line as a
  // trailing line break.
  EXPECT_EQ(reads[2].entry.description, "drop\ndrop more\n");
  // Written in DOS text mode; a line too long to parse whole is still kept whole.
  EXPECT_EQ(readFile(path_), " Header comment\r\nA.ZIP keep\r\n  keep more\r\n- rule\r\n" +
                                 longComment + "\r\nC.ZIP keep too\r\n");
  // Once the rewrite has replaced the catalogue, no $$0 file is left.
  EXPECT_FALSE(fs::exists(catalogue.rewritePath()));
}

TEST_F(CatalogueTest, RejectingEveryEntryLeavesTheComments) {
  catalogueWith("A.ZIP a\n comment\nB.ZIP b\n\n");
  CatalogueSettings settings;
  // With every entry rejected, the comment and the empty line survive, written with CR LF.
  settings.drop = [](std::string_view) { return true; };
  Catalogue catalogue(path_, settings);
  readAll(catalogue);
  EXPECT_EQ(readFile(path_), " comment\r\n\r\n");
}

TEST_F(CatalogueTest, RestartedRewriteStartsAFreshCopy) {
  catalogueWith("A.ZIP a\nB.ZIP b\nC.ZIP c\n");
  CatalogueSettings settings;
  settings.drop = rejecting({"B.ZIP"});
  Catalogue catalogue(path_, settings);
  CatalogueEntry entry;
  // After one kept read and one dropped read, readAll restarts. The second pass begins a new copy,
  // so A.ZIP is written once, and C.ZIP appears though the first pass never reached it.
  ASSERT_EQ(catalogue.readEntry(true, entry), ReadResult::Entry);
  ASSERT_EQ(catalogue.readEntry(false, entry), ReadResult::Dropped);
  readAll(catalogue);
  EXPECT_EQ(readFile(path_), "A.ZIP a\r\nC.ZIP c\r\n");
}

TEST_F(CatalogueTest, RewriteReplacesTheCatalogueUnderItsOwnLetterCase) {
  // The file exists under lower case but is opened as FILES.BBS; the rewrite lands on files.bbs
  // and no second file is made beside it.
  const std::string lower = dir_ / "files.bbs";
  writeFile(lower, "A.ZIP a\nB.ZIP b\n");
  CatalogueSettings settings;
  settings.drop = rejecting({"A.ZIP"});
  Catalogue catalogue(dir_ / "FILES.BBS", settings);
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  EXPECT_EQ(readFile(lower), "B.ZIP b\r\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(CatalogueTest, ReadOnlyCatalogueIsNotReplaced) {
  const std::string original = "A.ZIP a\nB.ZIP b\n";
  catalogueWith(original);
  // With every write bit removed, the replacement is refused: the pass ends in Error, the
  // catalogue stays as it was, and the finished copy is left under the rewrite name.
  fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  CatalogueSettings settings;
  settings.drop = rejecting({"A.ZIP"});
  Catalogue catalogue(path_, settings);
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::Error);
  EXPECT_EQ(readFile(path_), original);
  EXPECT_EQ(readFile(catalogue.rewritePath()), "B.ZIP b\r\n");
}

// A rewrite that cannot be made (its file cannot be created, the disk fills while it is written
// or only when it is completed) leaves the catalogue as it was and the rest of the pass reading
// it as it is: every entry from there on is returned, none left out, and the reason is told.
TEST_F(CatalogueTest, ARewriteThatFailsLeavesTheCatalogueAndReadsOn) {
  // In each case FILE1.ZIP and the entry two from the end are rejected. The catalogue is written
  // before the size limit starts, so only the rewrite meets it.
  const struct {
    const char* what;
    int lines;          // catalogue lines; past 64 KiB the rewrite file is written while reading
    bool directoryInTheWay;
    std::string reason;
    bool laterDropped;  // the rejected entry near the end is still left out
  } cases[] = {
      {"rewrite file cannot be created", 20, true, "Is a directory", false},
      {"disk full while the rewrite is written", 5000, false, "File too large", false},
      {"disk full when the rewrite is completed", 2000, false, "File too large", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "FILES$$0");
    std::string original;
    for (int i = 0; i < c.lines; ++i) original += "FILE" + std::to_string(i) + ".ZIP some text\n";
    catalogueWith(original);
    CatalogueSettings settings;
    // Second to last: with 20 lines this is FILE18.ZIP, which readAll returns at index 18.
    const std::string late = "FILE" + std::to_string(c.lines - 2) + ".ZIP";
    settings.drop = rejecting({"FILE1.ZIP", late});
    Catalogue catalogue(path_, settings);
    // A directory under the rewrite name makes creating the copy fail with Is a directory, and the
    // directory is still there at the end.
    if (c.directoryInTheWay) fs::create_directory(catalogue.rewritePath());
    std::vector<Read> reads;
    {
      // While this is in scope, writes past 1000 bytes fail, and the rewrite reports this as File
      // too large. At most 23 bytes a line, 2000 lines stay under 46000 bytes, so only completion
      // fails, after the late entry has already come back as Dropped. 5000 lines pass 64 KiB, the
      // copy fails in mid-pass, and the late entry comes back as Entry.
      const test::FileSizeLimit fullDisk(1000);
      reads = readAll(catalogue);
    }
    ASSERT_EQ(reads.size(), static_cast<size_t>(c.lines + 1));
    EXPECT_EQ(reads.back().result, ReadResult::End);
    EXPECT_EQ(reads[c.lines - 2].entry.name, late);
    EXPECT_EQ(reads[c.lines - 2].result, c.laterDropped ? ReadResult::Dropped : ReadResult::Entry);
    // FILE3.ZIP comes back as Entry whichever way the copy failed.
    EXPECT_EQ(reads[3].result, ReadResult::Entry);
    EXPECT_EQ(catalogue.rewriteFailure(), c.reason);
    // The catalogue is unchanged, and apart from the directory case no partial copy remains.
    EXPECT_EQ(readFile(path_), original);
    EXPECT_EQ(fs::exists(catalogue.rewritePath()), c.directoryInTheWay);
  }
}

// A link planted under the rewrite file's name is replaced, never written through.
TEST_F(CatalogueTest, RewriteNeverWritesThroughALinkInItsPlace) {
  catalogueWith("A.ZIP a\nB.ZIP b\n");
  writeFile(dir_ / "victim", "precious\n");
  CatalogueSettings settings;
  settings.drop = rejecting({"A.ZIP"});
  Catalogue catalogue(path_, settings);
  // A link under the rewrite name leads to another file. The rewrite replaces the link, the target
  // keeps its text, and nothing remains under the rewrite name.
  fs::create_symlink(dir_ / "victim", catalogue.rewritePath());
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  EXPECT_EQ(readFile(path_), "B.ZIP b\r\n");
  EXPECT_EQ(readFile(dir_ / "victim"), "precious\n");
  EXPECT_FALSE(fs::exists(catalogue.rewritePath()));
}

TEST_F(CatalogueTest, RefusedRenameLeavesTheCatalogueAsItWas) {
  const std::string original = "A.ZIP a\nB.ZIP b\n";
  catalogueWith(original);
  CatalogueSettings settings;
  // The rewrite path depends only on the catalogue path, so a Catalogue without settings names the
  // same $$0 file.
  const std::string rewritePath = Catalogue(path_, {}).rewritePath();
  // The rewrite file vanishes while it is written, so the final rename has nothing to move.
  settings.drop = [&rewritePath](std::string_view) {
    fs::remove(rewritePath);
    return false;
  };
  Catalogue catalogue(path_, settings);
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  // With the copy gone, the final rename fails. The pass still ends with End and the reason is
  // kept in rewriteFailure, unlike the read-only case, which ends in Error.
  EXPECT_EQ(catalogue.rewriteFailure(), "No such file or directory");
  EXPECT_EQ(readFile(path_), original);
}

// Another program holds the catalogue for writing and adds a line before it lets go: the rewrite
// waits for it, so the line is read and kept instead of vanishing under the rename.
TEST_F(CatalogueTest, RewriteWaitsForAWriterAndKeepsItsLine) {
  catalogueWith("A.ZIP a\nB.ZIP b\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  // The child takes an exclusive flock on the catalogue before signalling, so the rewrite starts
  // only once the lock is held.
  if (writer == 0) {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    // The child holds the lock for 1.5 seconds, then appends a line in DOS text; its exit releases
    // the lock.
    usleep(1500000);
    _exit(write(fd, "C.ZIP late\r\n", 12) == 12 ? 0 : 1);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  CatalogueSettings settings;
  settings.drop = rejecting({"B.ZIP"});
  Catalogue catalogue(path_, settings);
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  // B.ZIP is gone and the late C.ZIP line survives, so the rewrite read what the writer added
  // before it let go.
  EXPECT_EQ(readFile(path_), "A.ZIP a\r\nC.ZIP late\r\n");
}

TEST_F(CatalogueTest, ReadErrorIsAnErrorNotTheEnd) {
  // Reading this file fails with EIO: a rewrite must not take the copy so far for the whole.
  fs::create_symlink("/proc/self/mem", path_);
  CatalogueSettings settings;
  settings.drop = rejecting({"A.ZIP"});
  Catalogue rewriting(path_, settings);
  CatalogueEntry entry;
  EXPECT_EQ(rewriting.readEntry(true, entry), ReadResult::Error);
  // The failed read leaves the link as it was and creates no copy.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_FALSE(fs::exists(rewriting.rewritePath()));

  Catalogue reading(path_, {});
  EXPECT_EQ(reading.readEntry(true, entry), ReadResult::Error);
  // Both reading and searching report the failure as Error, not as End or NotFound.
  EXPECT_EQ(reading.findEntry("A.ZIP", entry), FindResult::Error);
}

// The rewritten catalogue is a new file: it takes the mode and, run by root, the group of the old
// one, so the board's own programs can still write to it.
TEST_F(CatalogueTest, RewriteKeepsTheModeAndGroupOfTheCatalogue) {
  catalogueWith("A.ZIP a\nB.ZIP b\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write);
  // Run by root, group 1 differs from root's own group, which shows the group is carried over;
  // anyone else uses his own effective group, which chown permits.
  const gid_t group = geteuid() == 0 ? 1 : getegid();
  ASSERT_EQ(chown(path_.c_str(), static_cast<uid_t>(-1), group), 0);
  CatalogueSettings settings;
  settings.drop = rejecting({"B.ZIP"});
  Catalogue catalogue(path_, settings);
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  EXPECT_EQ(readFile(path_), "A.ZIP a\r\n");
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  // The new file gets the old mode 0660 and the old group.
  EXPECT_EQ(status.st_mode & 07777, 0660u);
  EXPECT_EQ(status.st_gid, group);
}

TEST_F(CatalogueTest, NothingIsRewrittenWithoutADropPredicate) {
  const std::string original = "A.ZIP a\n";
  catalogueWith(original);
  Catalogue catalogue(path_, {});
  EXPECT_EQ(readAll(catalogue).back().result, ReadResult::End);
  // Without a drop predicate, no copy is made and the catalogue is left as it was.
  EXPECT_FALSE(fs::exists(catalogue.rewritePath()));
  EXPECT_EQ(readFile(path_), original);
}

// ---- Finding ------------------------------------------------------------------------------

TEST_F(CatalogueTest, FindEntryTakesTheLastMatchIgnoringCase) {
  // Name matching ignores case but needs the whole name, so FOO.ZIPX and FOO do not match. Of the
  // two foo.zip lines the later one wins, with its columns, flags and continuation line.
  catalogueWith("foo.zip first\n"
                "FOO.ZIPX other\n"
                "BAR.ZIP bar\n"
                "foo.zip 12345 01-31-95 /t second\n  continued\n"
                "FOO not the same length\n");
  CatalogueSettings settings;
  settings.dateStyle = 0;
  settings.continuationIndent = 2;
  Catalogue catalogue(path_, settings);
  CatalogueEntry entry;
  ASSERT_EQ(catalogue.findEntry("FOO.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "second\ncontinued");
  EXPECT_EQ(entry.size, 12345u);
  EXPECT_EQ(entry.date, Jan31of1995);
  EXPECT_EQ(entry.flags, 0x0011);
  EXPECT_EQ(catalogue.findEntry("bar.zip", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "bar");
  EXPECT_EQ(catalogue.findEntry("BAZ.ZIP", entry), FindResult::NotFound);
  // A continuation line is never taken for an entry of its own.
  EXPECT_EQ(catalogue.findEntry("continued", entry), FindResult::NotFound);
}

TEST_F(CatalogueTest, FindEntryLooksAtTheLinesOfOtherEntriesOneByOne) {
  // With indent 0 and a blank every line continues the entry above it when read in order; the
  // search takes continuation lines only for the entry it finds.
  catalogueWith("A.ZIP one\nB.ZIP two\n");
  CatalogueSettings settings;
  settings.continuationIndent = 0;
  Catalogue catalogue(path_, settings);
  CatalogueEntry entry;
  ASSERT_EQ(catalogue.findEntry("B.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "two");
  ASSERT_EQ(catalogue.findEntry("A.ZIP", entry), FindResult::Found);
  // Found as an entry, A.ZIP then takes the next line as its continuation, as a pass in order
  // does.
  EXPECT_EQ(entry.description, "one\nB.ZIP two");
}

TEST_F(CatalogueTest, FindingTheEntryJustAppendedGivesWhatReadingItAllGives) {
  // After an append, findEntry of that name starts at its line; a fresh Catalogue reads the
  // whole file. Both must agree whatever the catalogue held before.
  const char* befores[] = {
      "",
      "A.ZIP a\r\n",
      "NEW.ZIP older\r\n                               | older line\r\nB.ZIP b\r\n",
      "A.ZIP no line end",
      "A.ZIP a\r\n\x1a",
      "A.ZIP ends in a return\r",
  };
  CatalogueSettings settings;
  settings.continuationChar = '|';
  settings.continuationIndent = 31;
  for (const char* before : befores) {
    catalogueWith(before);
    Catalogue catalogue(path_, settings);
    std::string description = "New\nsecond";
    // The arguments after the name are the description, flags, prefix, file date and size; here
    // the date and size are zero.
    ASSERT_EQ(catalogue.appendEntry("NEW.ZIP", description, 0, "", 0, 0), AppendResult::Written);
    CatalogueEntry found;
    CatalogueEntry whole;
    const FindResult result = catalogue.findEntry("new.zip", found);
    // Both searches must give the same result, name and description, so a search that starts at
    // the appended line reads as one over the whole file does.
    EXPECT_EQ(result, Catalogue(path_, settings).findEntry("NEW.ZIP", whole)) << before;
    EXPECT_EQ(found.name, whole.name) << before;
    EXPECT_EQ(found.description, whole.description) << before;
    // Other names are still found in the whole catalogue, and again the appended one after them.
    if (std::string_view(before).starts_with("A.ZIP a\r")) {
      EXPECT_EQ(catalogue.findEntry("A.ZIP", found), FindResult::Found) << before;
      EXPECT_EQ(catalogue.findEntry("NEW.ZIP", found), result) << before;
      EXPECT_EQ(found.description, whole.description) << before;
    }
  }
}

TEST_F(CatalogueTest, FindEntryInAMissingCatalogue) {
  Catalogue catalogue(dir_ / "NONE.BBS", {});
  CatalogueEntry entry;
  EXPECT_EQ(catalogue.findEntry("FOO.ZIP", entry), FindResult::NoCatalogue);
  // The search creates no file.
  EXPECT_FALSE(fs::exists(dir_ / "NONE.BBS"));
}

// ---- Appending ----------------------------------------------------------------------------

TEST_F(CatalogueTest, AppendedNamesStartTheNextColumnAtPosition14) {
  // Names are padded with blanks to 13 characters, so the description begins at position 14: A.Z
  // takes ten blanks, and a longer name takes one. A name with a blank is written in quotes, and
  // each name is found again under its bare form.
  const std::pair<std::string, std::string> cases[] = {
      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP Text\r\n"},
      {"A.Z", "A.Z          Text\r\n"},
      {"ABCDEFGHIJKLMNOP.ZIP", "ABCDEFGHIJKLMNOP.ZIP Text\r\n"},
      {"MY FILE.ZIP", "\"MY FILE.ZIP\" Text\r\n"},
  };
  for (const auto& [name, line] : cases) {
    fs::remove(path_);
    Catalogue catalogue(path_, {});
    std::string description = "Text";
    ASSERT_EQ(catalogue.appendEntry(name, description, 0, "", 0, 0), AppendResult::Written);
    EXPECT_EQ(readFile(path_), line) << name;
    CatalogueEntry entry;
    ASSERT_EQ(catalogue.findEntry(name, entry), FindResult::Found) << name;
    EXPECT_EQ(entry.description, "Text") << name;
  }
}

TEST_F(CatalogueTest, AppendWritesColumnsFlagsPrefixAndContinuationLines) {
  catalogueWith("OLD.ZIP old\r\n");
  CatalogueSettings settings;
  settings.dateStyle = 0;
  settings.continuationChar = '|';
  settings.continuationIndent = 31;
  Catalogue catalogue(path_, settings);
  std::string description = "First\nSecond\n";
  ASSERT_EQ(catalogue.appendEntry("FOO.ZIP", description, EntryFlagT | EntryFlagB, "[new] ",
                                  Jan31of1995 + 43200, 12345),
            AppendResult::Written);
  const std::string indent(31, ' ');
  // In dateStyle 0 the date column is written as 01-31-95 though the time is noon, and it reads
  // back as that day's midnight. The trailing line break becomes an empty marked line, and the
  // prefix reads back as part of the description.
  EXPECT_EQ(readFile(path_), "OLD.ZIP old\r\n"
                             "FOO.ZIP        12345 01-31-95 /tb [new] First\r\n" +
                                 indent + "| Second\r\n" + indent + "| \r\n");
  CatalogueEntry entry;
  ASSERT_EQ(catalogue.findEntry("FOO.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.size, 12345u);
  EXPECT_EQ(entry.date, Jan31of1995);
  EXPECT_EQ(entry.flags, 0x0031);
  EXPECT_EQ(entry.description, "[new] First\nSecond\n");
}

TEST_F(CatalogueTest, AppendedEntryWithoutDateReadsBackWithoutColumns) {
  CatalogueSettings settings;
  settings.dateStyle = 0;
  Catalogue catalogue(path_, settings);
  std::string description = "Demo";
  ASSERT_EQ(catalogue.appendEntry("FOO.ZIP", description, 0, "", 0, 12345),
            AppendResult::Written);
  // (nodate) is no date the reader accepts, so the size and that word read back in the
  // description. With columns on, the unread size is 0 rather than SizeNotKnown.
  EXPECT_EQ(readFile(path_), "FOO.ZIP        12345 (nodate) Demo\r\n");
  CatalogueEntry entry;
  ASSERT_EQ(catalogue.findEntry("FOO.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "12345 (nodate) Demo");
  EXPECT_EQ(entry.size, 0u);
  EXPECT_EQ(entry.date, 0u);
}

TEST_F(CatalogueTest, ContinuationIndentAbove78IsLowered) {
  CatalogueSettings settings;
  settings.continuationIndent = 100;
  Catalogue catalogue(path_, settings);
  std::string description = "one\ntwo";
  ASSERT_EQ(catalogue.appendEntry("A.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  // An indent of 100 is lowered to 78, which continuationIndent then reports; with the blank as
  // mark, the second line is 78 blanks and its text.
  EXPECT_EQ(readFile(path_), "A.ZIP        one\r\n" + std::string(78, ' ') + "two\r\n");
  EXPECT_EQ(catalogue.continuationIndent(), 78);
  CatalogueEntry entry;
  ASSERT_EQ(catalogue.findEntry("A.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "one\ntwo");
}

TEST_F(CatalogueTest, AppendWithoutContinuationWritesTheFirstLineOnly) {
  Catalogue catalogue(path_, {});
  std::string description = "one\ntwo";
  ASSERT_EQ(catalogue.appendEntry("A.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  // Without a continuation setting only the first description line is written; the second is lost.
  EXPECT_EQ(readFile(path_), "A.ZIP        one\r\n");
}

TEST_F(CatalogueTest, AppendCutsLinesToTheLineSize) {
  CatalogueSettings settings;
  settings.lineSize = 32;
  settings.continuationIndent = 4;
  Catalogue catalogue(path_, settings);
  std::string description = std::string(40, 'a') + "\n" + std::string(40, 'b');
  ASSERT_EQ(catalogue.appendEntry("A.ZIP", description, EntryFlagT, "", 0, 0),
            AppendResult::Written);
  // 32 - 5 (name) - 8 (blanks) - 3 (flag field) - 2 = 14; 32 - 4 - 2 = 26.
  EXPECT_EQ(readFile(path_), "A.ZIP        /t " + std::string(14, 'a') + "\r\n    " +
                                 std::string(26, 'b') + "\r\n");
}

TEST_F(CatalogueTest, AppendTurnsControlCharactersIntoBlanks) {
  Catalogue catalogue(path_, {});
  std::string description = "a\tb\x01" "c\x82";
  ASSERT_EQ(catalogue.appendEntry("A.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  // appendEntry changes the description in place: the tab and \x01 become blanks, and the byte
  // above 0x7F stays.
  EXPECT_EQ(description, "a b c\x82");
  std::string kept = "x\ty";
  // EntryKeepControls keeps the tab. An empty name writes the description as a line of its own,
  // with no name column.
  ASSERT_EQ(catalogue.appendEntry("", kept, EntryKeepControls, "", 0, 0), AppendResult::Written);
  EXPECT_EQ(kept, "x\ty");
  std::string comment = "A comment line";
  ASSERT_EQ(catalogue.appendEntry("", comment, 0, "", 0, 0), AppendResult::Written);
  EXPECT_EQ(readFile(path_), "A.ZIP        a b c\x82\r\nx\ty\r\nA comment line\r\n");
}

TEST_F(CatalogueTest, AppendAfterReadingIsReadOnTheNextPass) {
  catalogueWith("A.ZIP a\n");
  Catalogue catalogue(path_, {});
  // The pass read A.ZIP and End; the next pass restarts and sees the appended B.ZIP too.
  EXPECT_EQ(readAll(catalogue).size(), 2u);
  std::string description = "b";
  ASSERT_EQ(catalogue.appendEntry("B.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  const std::vector<Read> reads = readAll(catalogue);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].entry.name, "B.ZIP");
}

// The disk fills in the middle of an appended entry: nothing of it stays, so the next entry
// appended starts a line of its own instead of being glued onto a torn one.
TEST_F(CatalogueTest, AppendCutShortLeavesNoPartOfTheEntry) {
  catalogueWith("A.ZIP a\n");
  Catalogue catalogue(path_, {});
  std::string description = "a description that runs past the file size limit";
  {
    // The catalogue holds 8 bytes, and a 20-byte limit lets in only part of the new line.
    // appendEntry fails and the file is cut back to its old length.
    const test::FileSizeLimit fullDisk(20);
    EXPECT_EQ(catalogue.appendEntry("B.ZIP", description, 0, "", 0, 0), AppendResult::Failed);
  }
  EXPECT_EQ(readFile(path_), "A.ZIP a\n");
  std::string more = "c";
  EXPECT_EQ(catalogue.appendEntry("C.ZIP", more, 0, "", 0, 0), AppendResult::Written);
  // The old LF ending stays as it was, and the new entry starts right after it.
  EXPECT_EQ(readFile(path_), "A.ZIP a\nC.ZIP" + std::string(8, ' ') + "c\r\n");
}

TEST_F(CatalogueTest, AppendToAnUnreachablePathFails) {
  Catalogue catalogue(dir_ / "NO/SUCH/DIR/FILES.BBS", {});
  std::string description = "x";
  // The missing directories are not created, and the append fails.
  EXPECT_EQ(catalogue.appendEntry("A.ZIP", description, 0, "", 0, 0), AppendResult::Failed);
}

// A last line saved without its line end: the appended entry must start a line of its own, or
// it would be glued to that line and appended again on every run.
TEST_F(CatalogueTest, AppendAfterAnUnfinishedLastLineStartsALineOfItsOwn) {
  catalogueWith("A.ZIP a");
  Catalogue catalogue(path_, {});
  std::string description = "b";
  ASSERT_EQ(catalogue.appendEntry("B.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  // A CR LF is written first to end the unfinished line.
  EXPECT_EQ(readFile(path_), "A.ZIP a\r\nB.ZIP" + std::string(8, ' ') + "b\r\n");
  CatalogueEntry entry;
  EXPECT_EQ(catalogue.findEntry("B.ZIP", entry), FindResult::Found);
  EXPECT_EQ(entry.description, "b");
}

// What appendEntry says the catalogue reads back is what reading it finds: findEntry and a whole
// readEntry pass over the file, for descriptions a reader treats specially.
TEST_F(CatalogueTest, AnAppendedEntryReadsBackAsAppendEntrySays) {
  const std::string longLine(1100, 'w');
  std::string manyLines;
  // Sixty lines of 90 characters, far past the description size, so readBack must show the same
  // cut that reading does.
  for (int i = 0; i < 60; ++i) manyLines += std::string(90, static_cast<char>('a' + i % 26)) + "\n";
  const struct {
    const char* what;
    int dateStyle;
    char continuationChar;
    int continuationIndent;
    std::string name;
    std::string description;
    uint16_t flags;
    std::string prefix;
    uint32_t fileDate;
    uint32_t size;
  } cases[] = {
      {"leading blanks", NoDateColumns, ' ', NoContinuation, "A.ZIP", "   spaced", 0, "", 0, 0},
      {"control characters", NoDateColumns, ' ', NoContinuation, "A.ZIP",
       "tab\there\x01x\x1a z\r\x7f", 0, "", 0, 0},
      {"empty", NoDateColumns, ' ', NoContinuation, "A.ZIP", "", 0, "", 0, 0},
      {"flags of its own", NoDateColumns, ' ', NoContinuation, "A.ZIP", "/tmp and /b are words",
       0, "", 0, 0},
      {"prefix read as flags", NoDateColumns, ' ', NoContinuation, "A.ZIP", "text", EntryFlagT,
       "/b [new] ", 0, 0},
      {"quotes", NoDateColumns, ' ', NoContinuation, "A.ZIP", "\"quoted\" \"\"", 0, "", 0, 0},
      {"more lines, none kept", NoDateColumns, ' ', NoContinuation, "A.ZIP", "one\ntwo", 0, "",
       0, 0},
      {"blank continuation", NoDateColumns, ' ', 31, "A.ZIP",
       "first\n  indented\n\n\tTabbed\nlast\n", 0, "", 0, 0},
      {"bar continuation", NoDateColumns, '|', 31, "A.ZIP", "a\n| bar\n  blanks\n", 0, "", 0,
       0},
      {"bar at column 0", NoDateColumns, '|', 0, "A.ZIP", "a\n b", 0, "", 0, 0},
      {"blank at column 0", NoDateColumns, ' ', 0, "A.ZIP", "a\n b\n", 0, "", 0, 0},
      {"indent lowered", NoDateColumns, ' ', 100, "A.ZIP", "a\nb", 0, "", 0, 0},
      {"past the description size", NoDateColumns, '|', 31, "A.ZIP", manyLines, 0, "", 0, 0},
      {"columns", 0, ' ', NoContinuation, "A.ZIP", "dated", 0, "", Jan31of1995, 12345},
      {"no date", 0, ' ', NoContinuation, "A.ZIP", "undated", 0, "", 0, 12345},
      {"size not known", 1, ' ', NoContinuation, "A.ZIP", "huge", 0, "", Jan31of1995,
       SizeNotKnown},
      {"six-digit date", 3, ' ', 31, "A.ZIP", "x\ny", EntryFlagB, "", Jan31of1995, 7},
      {"columns past the line size", 2, ' ', NoContinuation, "ABCDEFGH.ZIP", longLine, 0, "",
       Jan31of1995, 1},
      {"long name", NoDateColumns, ' ', NoContinuation, std::string(143, 'N'), "long", 0, "", 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    catalogueWith("OLD.ZIP An older line\r\n");
    CatalogueSettings settings;
    settings.dateStyle = c.dateStyle;
    settings.continuationChar = c.continuationChar;
    settings.continuationIndent = c.continuationIndent;
    Catalogue catalogue(path_, settings);
    std::string description = c.description;
    CatalogueEntry readBack;
    // The optional last argument receives the entry as a reader will parse the written text, after
    // every cut, blank and change the append made.
    ASSERT_EQ(catalogue.appendEntry(c.name, description, c.flags, c.prefix, c.fileDate, c.size,
                                    &readBack),
              AppendResult::Written);
    // readBack.name is empty only when the written line reads as no entry, as with the "-" name
    // below.
    ASSERT_FALSE(readBack.name.empty());

    CatalogueEntry found;
    ASSERT_EQ(catalogue.findEntry(c.name, found), FindResult::Found);
    std::vector<CatalogueEntry> reread = {found};
    // A blank at column 0 continues every line after the first entry: a whole pass reads the
    // appended line as part of the older one.
    if (c.continuationChar != ' ' || c.continuationIndent != 0) {
      const std::vector<Read> reads = readAll(catalogue);
      // OLD.ZIP, the appended entry and End.
      ASSERT_EQ(reads.size(), 3u);
      ASSERT_EQ(reads[1].result, ReadResult::Entry);
      reread.push_back(reads[1].entry);
    }
    for (const CatalogueEntry& read : reread) {
      EXPECT_EQ(readBack.name, read.name);
      EXPECT_EQ(readBack.description, read.description);
      EXPECT_EQ(readBack.flags, read.flags);
      EXPECT_EQ(readBack.date, read.date);
      EXPECT_EQ(readBack.size, read.size);
    }
  }
  // A name that starts a comment line ("-" and a blank) reads back as no entry at all.
  Catalogue catalogue(path_, {});
  std::string description = "text";
  CatalogueEntry readBack;
  ASSERT_EQ(catalogue.appendEntry("-", description, 0, "", 0, 0, &readBack),
            AppendResult::Written);
  EXPECT_EQ(readBack.name, "");
  EXPECT_EQ(catalogue.findEntry("-", readBack), FindResult::NotFound);
}

TEST_F(CatalogueTest, DamageIsTextAfterCtrlZOrACrWithoutLineFeed) {
  const struct {
    std::string text;
    DamageKind kind;
    uint32_t line;
  } cases[] = {
      {"A.ZIP a\r\nB.ZIP b\r\n", DamageKind::None, 0},
      {"A.ZIP a\r\n\x1a", DamageKind::None, 0},
      {"A.ZIP a\r\n\x1a\x1a\x1a\r\n \t", DamageKind::None, 0},  // padding after the end
      {"A.ZIP a\r\r\nB.ZIP b", DamageKind::None, 0},             // CR CR LF reads as one end
      {"A.ZIP a\r", DamageKind::None, 0},  // an append ends the line first
      {"A.ZIP a\r\nB.ZIP b\x1a more\r\nC.ZIP c\r\n", DamageKind::TextAfterCtrlZ, 2},
      {"A.ZIP a\x1a\r\nC.ZIP c\r\n", DamageKind::TextAfterCtrlZ, 1},
      {"A.ZIP a\r\nB.ZIP b\rC.ZIP c\r", DamageKind::BareCarriageReturn, 2},
      {"A.ZIP a\rB.ZIP b\x1a", DamageKind::BareCarriageReturn, 1},
      {"A.ZIP a\n\nB.ZIP b\rC\x1a" "D", DamageKind::BareCarriageReturn, 3},
  };
  for (const auto& c : cases) {
    catalogueWith(c.text);
    Catalogue catalogue(path_, {});
    const CatalogueDamage damage = catalogue.findDamage();
    EXPECT_EQ(damage.kind, c.kind) << testing::PrintToString(c.text);
    EXPECT_EQ(damage.line, c.line) << testing::PrintToString(c.text);
  }
  Catalogue missing(dir_ / "NONE.BBS", {});
  // A missing catalogue reports no damage.
  EXPECT_EQ(missing.findDamage().kind, DamageKind::None);
}

// The owner of a download directory links FILES.BBS to a file of root's: its text must reach no
// list and no catalogue line may be added to it. The sysop's own link keeps working.
TEST_F(CatalogueTest, APlantedLinkIsNeitherReadNorAppendedToAPlacedOneIs) {
  // Giving a link to another user with lchown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "giving links away needs root";
  const std::string victim = dir_ / "shadow";
  writeFile(victim, "root:secret-hash:19000::::::\n");
  fs::create_symlink(victim, path_);
  // The link belongs to user 4242 and leads to a root-owned file. Reading, searching and appending
  // through it are all refused, and findDamage reports nothing.
  ASSERT_EQ(lchown(path_.c_str(), 4242, static_cast<gid_t>(-1)), 0);
  Catalogue planted(path_, {});
  CatalogueEntry entry;
  EXPECT_EQ(planted.readEntry(true, entry), ReadResult::Error);
  EXPECT_EQ(planted.findEntry("root:secret-hash:19000::::::", entry), FindResult::Error);
  std::string description = "an upload";
  EXPECT_EQ(planted.appendEntry("UP.ZIP", description, 0, "", 0, 0), AppendResult::Failed);
  EXPECT_EQ(planted.findDamage().kind, DamageKind::None);
  EXPECT_EQ(readFile(victim), "root:secret-hash:19000::::::\n");

  // Once the target belongs to the link's owner too, the same link is read and appended through,
  // and it stays a link.
  ASSERT_EQ(chown(victim.c_str(), 4242, static_cast<gid_t>(-1)), 0);
  writeFile(victim, "A.ZIP a\r\n");
  Catalogue placed(path_, {});
  EXPECT_EQ(placed.readEntry(true, entry), ReadResult::Entry);
  EXPECT_EQ(entry.name, "A.ZIP");
  ASSERT_EQ(placed.appendEntry("UP.ZIP", description, 0, "", 0, 0), AppendResult::Written);
  EXPECT_EQ(readFile(victim), "A.ZIP a\r\nUP.ZIP       an upload\r\n");
  EXPECT_TRUE(fs::is_symlink(path_));
}

}  // namespace
}  // namespace zub
