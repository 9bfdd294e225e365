// Tests of the area scan's decisions: which maintenance an area gets, how a catalogue name finds
// its file, the forms of the list lines, and which orphan names may be touched.
#include "scan/area_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/dates.h"
#include "filebase/catalogue.h"
#include "maxdata/area_data.h"
#include "scan/area_maintenance.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Each row holds six pattern lists, whether the area's medium is read-only, and the three expected
// decisions, all for the area "util.dos".
struct MaintenanceCase {
  const char* what;
  StringList adopt, noAdopt, killOrphans, noKillOrphans, remMis, noRemMis;
  bool readOnly;
  bool adoptWanted, killWanted, removeWanted;
};

class Maintenance : public testing::TestWithParam<MaintenanceCase> {};

// Each GlobalSettings list is copied in from the row; only the area name and the medium vary the
// outcome.
TEST_P(Maintenance, DecidesFromTheAreaNameAndTheMedium) {
  const MaintenanceCase& c = GetParam();
  GlobalSettings settings;
  settings.adopt = c.adopt;
  settings.noAdopt = c.noAdopt;
  settings.killOrphans = c.killOrphans;
  settings.noKillOrphans = c.noKillOrphans;
  settings.remMis = c.remMis;
  settings.noRemMis = c.noRemMis;
  const MaintenanceDecisions got = decideMaintenance(settings, "util.dos", c.readOnly);
  EXPECT_EQ(got.adopt, c.adoptWanted) << c.what;
  EXPECT_EQ(got.kill, c.killWanted) << c.what;
  EXPECT_EQ(got.removeMissing, c.removeWanted) << c.what;
}

// Traced: patterns match the whole name in any letter case, so "util" alone and "u*.x" miss. Each
// No... list beats its positive list. On a read-only medium kill is always off. "<CDROM>" in any
// case in NoAdopt or NoRemMis turns that decision off, but only on a read-only medium. "?CDROM?"
// and "*x" are wildcards, not that marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, Maintenance,
    testing::Values(
        MaintenanceCase{"nothing configured", {}, {}, {}, {}, {}, {}, false, false, false, false},
        MaintenanceCase{"all on", {"*"}, {}, {"UTIL.*"}, {}, {"util.dos"}, {}, false,
                        true, true, true},
        MaintenanceCase{"each No... list wins", {"*"}, {"util.*"}, {"*"}, {"*.DOS"}, {"*"},
                        {"util.dos"}, false, false, false, false},
        MaintenanceCase{"patterns that do not match", {"games.*"}, {}, {"util"}, {}, {"u*.x"},
                        {}, false, false, false, false},
        MaintenanceCase{"read-only: never killed in, adopted and cleaned still", {"*"}, {},
                        {"*"}, {}, {"*"}, {}, true, true, false, true},
        MaintenanceCase{"read-only with <CDROM> in NoAdopt and NoRemMis", {"*"}, {"<cdrom>"},
                        {"*"}, {}, {"*"}, {"<CDROM>"}, true, false, false, false},
        MaintenanceCase{"<CDROM> does not matter on a writable medium", {"*"}, {"<CDROM>"}, {"*"},
                        {}, {"*"}, {"<CDROM>"}, false, true, true, true},
        MaintenanceCase{"a wildcard is no <CDROM>", {"*"}, {"*x"}, {}, {}, {"*"}, {"?CDROM?"},
                        true, true, false, true}));

// An existing catalogue counts as writable when the file itself is. A missing one counts when its
// directory is writable. A read-only file, a directory without write permission, or a missing
// directory all give false, with an empty refusal.
TEST(CatalogueWritable, NeedsAWritableFileOrAWritableDirectoryForANewOne) {
  test::TempDir dir;
  test::writeFile(dir / "files/FILES.BBS", "A.ZIP  a\r\n");
  test::writeFile(dir / "ro/FILES.BBS", "A.ZIP  a\r\n");
  fs::permissions(dir / "ro/FILES.BBS", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "rodir");
  fs::permissions(dir / "rodir", fs::perms::owner_read | fs::perms::owner_exec);

  // Read-only (the sysop's choice) and missing are not writable, and nothing is to be told.
  const struct {
    const char* catalogue;
    bool writable;
  } cases[] = {{"files/FILES.BBS", true},
               {"ro/FILES.BBS", false},
               {"empty/FILES.BBS", true},
               {"rodir/FILES.BBS", false},
               {"nowhere/FILES.BBS", false}};
  for (const auto& c : cases) {
    const CatalogueAccess access = catalogueAccess(dir / c.catalogue);
    EXPECT_EQ(access.writable, c.writable) << c.catalogue;
    EXPECT_EQ(access.refusal, "") << c.catalogue;
  }
  // Write permission is given back to rodir so the temporary directory can be deleted.
  fs::permissions(dir / "rodir", fs::perms::owner_all);

  // Another user may write neither root's catalogue nor root's directory, though neither is
  // read-only: that is told, with the system's reason.
  if (geteuid() != 0) return;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  EXPECT_TRUE(test::trueForAnotherUser([&dir] {
    const CatalogueAccess file = catalogueAccess(dir / "files/FILES.BBS");
    const CatalogueAccess directory = catalogueAccess(dir / "empty/FILES.BBS");
    return !file.writable && file.refusal == "Permission denied" && !directory.writable &&
           directory.refusal == "Permission denied";
  }));
}

// Traced: 143 characters is the longest name accepted. "-" alone, names with a space or quote,
// path separators, a drive colon, "*" or "?", and the empty name are refused, while "[a]" is
// accepted. Only tab, newline, ESC and DEL count as control characters; a byte above 127 does not.
TEST(OrphanNames, OnlyNamesALineReadsBackAreCataloguedAndNoListCarriesControls) {
  struct Case {
    std::string name;
    bool catalogueable;
    bool control;
  };
  const Case cases[] = {
      {"FOO.ZIP", true, false},
      {"-INFO.TXT", true, false},
      {"-", false, false},  // "-" and a blank start a comment line
      {"..\\outside\\X.ZIP", false, false},
      {"C:X.ZIP", false, false},
      {"a/b", false, false},
      {"*.zip", false, false},
      {"WHAT?.ZIP", false, false},
      {"[a].zip", true, false},
      {"my file.zip", false, false},
      {"tab\tname", false, true},
      {"\"quoted\"", false, false},
      {"\xC4rger.zip", false, false},  // read back as a comment line
      {"caf\xE9.zip", true, false},
      {"A\nB.ZIP", false, true},
      {"ESC\x1B[2J.ZIP", false, true},
      {"DEL\x7F.ZIP", false, true},
      {std::string(143, 'N'), true, false},
      {std::string(144, 'N'), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogueCanName(c.name), c.catalogueable) << c.name;
    EXPECT_EQ(holdsControlCharacter(c.name), c.control) << c.name;
  }
}

// Both patterns match without regard to letter case, and a name needs to match only one of them.
TEST(FilePatterns, ExclusionListsMatchByWildcardOnly) {
  const StringList patterns{"FILES.*", "*.BBS"};
  EXPECT_TRUE(matchesFilePattern("files.bbs", patterns));
  EXPECT_TRUE(matchesFilePattern("FILES.DAT", patterns));
  EXPECT_TRUE(matchesFilePattern("LINUX.BBS", patterns));
  EXPECT_FALSE(matchesFilePattern("README.TXT", patterns));
  // A name that begins with "<" is matched like any other.
  EXPECT_TRUE(matchesFilePattern("<odd>", StringList{"<*"}));
}

// A scan context over one area directory, as the scan sets it up before the catalogue pass.
class ScanEntry : public testing::Test {
 protected:
  // TZ is set to UTC so that file times turn into the same dates on any host. Setting the selected
  // slot to AnnouncingDisabled means that nothing is offered for announcement unless a test
  // selects a slot.
  ScanEntry()
      : context_(ScanInputs{settings_, dates_, false, listed_, classes_, "", BoardLayout::Dos,
                            false}) {
    setenv("TZ", "UTC", 1);
    tzset();
    setGlobalDateStyle(DateFormatUsa);
    dates_.selectedSlot = AnnouncingDisabled;
  }

  // Reads the directory `relative` of the temporary directory as the area's directory.
  void useDirectory(const std::string& relative, uint16_t attributes) {
    context_.area.name = "util";
    // The area path ends in "/", and hasDirectory is true only when the attributes carry
    // AreaDirDates.
    context_.area.downloadPath = dir_ / relative + "/";
    context_.effectiveAttributes = attributes;
    context_.directory = buildDirCatalogue(context_.area.downloadPath);
    context_.hasDirectory = (attributes & AreaDirDates) != 0;
  }

  void setTime(const std::string& relative, std::time_t when) {
    // The time_t goes through system_clock into the file clock, so a fileDate read back in seconds
    // equals it exactly.
    fs::last_write_time(dir_ / relative,
                        fs::file_time_type::clock::from_sys(
                            std::chrono::system_clock::from_time_t(when)));
  }

  test::TempDir dir_;
  GlobalSettings settings_;
  AnnounceDates dates_;
  ListedAreas listed_;
  AccessClassTable classes_;
  ScanContext context_;
};

constexpr std::time_t June1 = 1780272000;  // 2026-06-01 00:00:00 UTC

// The lookup ignores letter case and takes the name as spelled on disk, along with its size and
// modification time. It marks the entry claimed, and entryPath stays empty for a name in the area
// directory.
TEST_F(ScanEntry, PlainNamesAreClaimedOnceInTheAreaDirectory) {
  test::writeFile(dir_ / "area/Foo.Zip", std::string(1234, 'x'));
  setTime("area/Foo.Zip", June1);
  useDirectory("area", AreaDirDates);

  EXPECT_EQ(resolveEntry(context_, "FOO.ZIP"), EntryFound::Found);
  EXPECT_EQ(context_.current->name, "Foo.Zip");
  EXPECT_EQ(context_.current->size, 1234u);
  EXPECT_EQ(context_.current->fileDate, static_cast<uint32_t>(June1));
  EXPECT_EQ(context_.current->claimed, 1);
  EXPECT_TRUE(context_.entryPath.empty());

  // A second line for the same file finds it claimed: missing, with no size or dates.
  EXPECT_EQ(resolveEntry(context_, "foo.zip"), EntryFound::Missing);
  // Once the entry is claimed, the lookup falls back to the scratch entry, named as the line
  // spells it.
  EXPECT_EQ(context_.current, &context_.scratch);
  EXPECT_EQ(context_.scratch.name, "foo.zip");
  EXPECT_EQ(context_.scratch.size, 0u);
  EXPECT_EQ(context_.scratch.fileDate, 0u);
}

// With a directory part, the file is looked up on disk and copied into the scratch entry.
// entryPath keeps the directory part with its trailing slash, and the arrival date stays 0.
TEST_F(ScanEntry, NamesWithADirectoryAreLookedUpOnDiskAndClaimNothingHere) {
  test::writeFile(dir_ / "area/FILE.ZIP", "local");
  test::writeFile(dir_ / "other/FILE.ZIP", std::string(77, 'x'));
  setTime("other/FILE.ZIP", June1);
  fs::create_directories(dir_ / "other/SUB.ZIP");
  useDirectory("area", AreaDirDates);
  const std::string otherDirectory = dir_ / "other/";

  EXPECT_EQ(resolveEntry(context_, otherDirectory + "FILE.ZIP"), EntryFound::Found);
  EXPECT_EQ(context_.current, &context_.scratch);
  EXPECT_EQ(context_.scratch.name, "FILE.ZIP");
  EXPECT_EQ(context_.entryPath, otherDirectory);
  EXPECT_EQ(context_.scratch.size, 77u);
  EXPECT_EQ(context_.scratch.fileDate, static_cast<uint32_t>(June1));
  EXPECT_EQ(context_.scratch.arrivalDate, 0u);
  // The area's own FILE.ZIP is still unclaimed: it stays an orphan.
  EXPECT_EQ(context_.directory.nextDirEntry(true)->claimed, 0);

  // Missing, and a directory in place of a file, are both missing.
  EXPECT_EQ(resolveEntry(context_, otherDirectory + "GONE.ZIP"), EntryFound::Missing);
  EXPECT_EQ(context_.scratch.size, 0u);
  // A directory standing under the listed name counts as no file.
  EXPECT_EQ(resolveEntry(context_, otherDirectory + "SUB.ZIP"), EntryFound::Missing);

  // Without a backslash or slash the directory part ends at the first colon.
  EXPECT_EQ(resolveEntry(context_, "Q:FILE.ZIP"), EntryFound::Missing);
  // Split at the colon, "Q:FILE.ZIP" gives entryPath "Q:" and the name "FILE.ZIP", and nothing is
  // found there.
  EXPECT_EQ(context_.entryPath, "Q:");
  EXPECT_EQ(context_.scratch.name, "FILE.ZIP");
}

// Without AreaDirDates, every name resolves as Found into the scratch entry without touching the
// disk. So even the five-byte FILE.ZIP shows size and date 0.
TEST_F(ScanEntry, AreasWithoutDirectoryDatesHaveNoMissingEntries) {
  test::writeFile(dir_ / "area/FILE.ZIP", "12345");
  useDirectory("area", AreaNoDates);

  for (const std::string& name : {std::string("FILE.ZIP"), std::string("GONE.ZIP"), dir_ / "nowhere/X.ZIP"}) {
    EXPECT_EQ(resolveEntry(context_, name), EntryFound::Found) << name;
    EXPECT_EQ(context_.current, &context_.scratch);
    EXPECT_EQ(context_.scratch.size, 0u);
    EXPECT_EQ(context_.scratch.fileDate, 0u);
  }
}

// Names are padded to 12 columns and sizes right-aligned in 8, so "PKZ204G.EXE" is followed by
// three spaces and a 20-character name by two. "(missing)", "(nodate)" and the dashes fill the
// size and date columns. Only the four lines not marked missing count: areaFiles is 4 and
// areaBytes four times the size, the undated area's line included.
TEST_F(ScanEntry, LinesTakeTheMissingUndatedOrDatedFormAndOnlyListedOnesCount) {
  context_.effectiveAttributes = AreaDirDates;
  context_.current = &context_.scratch;
  context_.scratch.size = 202574;
  context_.scratch.fileDate = June1;
  std::string line;

  processEntry(context_, line, "GONE.ZIP", "An old viewer", EntryFromLine | EntryFileMissing,
               false);
  EXPECT_EQ(line, "GONE.ZIP            (missing)  An old viewer\n");
  EXPECT_EQ(context_.areaFiles, 0u);

  processEntry(context_, line, "PKZ204G.EXE", "PKZIP\nself-extracting", EntryFromLine, false);
  EXPECT_EQ(line, "PKZ204G.EXE   202574 06-01-26  PKZIP\nself-extracting\n");

  processEntry(context_, line, "A-VERY-LONG-NAME.ZIP", "", EntryFromLine, false);
  EXPECT_EQ(line, "A-VERY-LONG-NAME.ZIP  202574 06-01-26  \n");

  context_.scratch.fileDate = 0;
  processEntry(context_, line, "X.ZIP", "d", EntryFromLine, false);
  EXPECT_EQ(line, "X.ZIP         202574 (nodate)  d\n");

  context_.effectiveAttributes = AreaNoDates;
  processEntry(context_, line, "TETRIS.ZIP", "Falling blocks", EntryFromLine, false);
  EXPECT_EQ(line, "TETRIS.ZIP   ------- --------  Falling blocks\n");

  EXPECT_EQ(context_.areaFiles, 4u);
  EXPECT_EQ(context_.areaBytes, 4u * 202574u);
}

// An entry is offered only when its arrival date is at least lastDates of the selected slot, or
// when it is forced. So "OLD.ZIP" is left out and "NEW.ZIP", arriving at that very second, is
// taken. A missing entry, or one in an area without directory dates, is never offered, even
// forced.
TEST_F(ScanEntry, DatedEntriesAreOfferedForAnnouncementByArrivalDate) {
  dates_.selectedSlot = 3;
  dates_.lastDates[3] = June1;
  context_.area.name = "util";
  context_.effectiveAttributes = AreaDirDates;
  context_.current = &context_.scratch;
  context_.scratch.size = 10;
  std::string line;

  context_.scratch.arrivalDate = June1 - 1;
  processEntry(context_, line, "OLD.ZIP", "old", EntryFromLine, false);
  processEntry(context_, line, "FORCED.ZIP", "adopted", 0, true);
  context_.scratch.arrivalDate = June1;
  processEntry(context_, line, "NEW.ZIP", "new", EntryFromLine, false);
  processEntry(context_, line, "GONE.ZIP", "missing", EntryFromLine | EntryFileMissing, false);
  context_.effectiveAttributes = AreaNoDates;
  processEntry(context_, line, "UNDATED.ZIP", "undated", EntryFromLine, true);

  ASSERT_EQ(context_.announcements.size(), 2u);
  EXPECT_EQ(context_.announcements[0].fileName, "FORCED.ZIP");
  EXPECT_EQ(context_.announcements[1].fileName, "NEW.ZIP");
  EXPECT_EQ(context_.announcements[1].areaName, "util");
}

}  // namespace
}  // namespace zub
