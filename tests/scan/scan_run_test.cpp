// Runs of the zub binary on small boards written by mkboard, for what the scan must never do to a
// board: erase or adopt anything outside an area's download directory, erase what is not a
// regular file, or drop catalogue lines because the directory could not be read; and for what it
// must do: erase an orphan by its exact name, whatever that name holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// A board with one area "files" (sizes and dates from the directory) and a directory "outside"
// next to it; `statements` go into zub.cfg before the list section.
std::string boardText(const std::string& statements) {
  return R"(board
  prmFile max/max.prm
  accessFile max/access.dat
  areaDataFile max/farea.dat
  systemPath ${BOARD}/max/
  accessFileName ${BOARD}/max/access
  areaFileName ${BOARD}/max/farea
class Normal 30
area files
  acs Normal
  description "Files"
  downloadPath ${BOARD}/files/
  dates dir
directory files
file KEEP.ZIP 100 2026-06-01
file orphan.zip 200 2026-06-02
catalogue files/FILES.BBS
KEEP.ZIP      Kept
GONE.ZIP      Gone from the disk
end
directory outside
file VICTIM.ZIP 300 2026-06-01
directory lists
textfile zub.cfg
MaxPrm ${BOARD}/max/max
)" + statements + R"(
ListPriv Normal
ListAreas *
AllFiles ${BOARD}/lists/all.txt
end
)";
}

// An orphan whose name holds backslashes, relative to the board.
constexpr const char* Escape = "files/x\\..\\..\\outside\\VICTIM.ZIP";

class ScanRun : public testing::Test {
 protected:
  // Writes the board with mkboard.
  void makeBoard(const std::string& statements) {
    test::writeFile(dir_ / "board.txt", boardText(statements));
    const test::ProcessResult made =
        test::runProcess(MKBOARD_BINARY, {dir_ / "board.txt", board()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Runs zub in the board with `prefix` (a program that then starts zub) in front.
  test::ProcessResult runZub(const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> words = prefix;
    words.push_back(ZUB_BINARY);
    words.push_back("-c" + (board() + "/zub.cfg"));
    const std::string program = words.front();
    words.erase(words.begin());
    return test::runProcess(program, words, test::zubOptions("2026-06-15 12:00:00", board()));
  }

  // The superuser reads everything; run without these capabilities it is refused like anyone.
  static std::vector<std::string> withoutOverrides() {
    if (geteuid() != 0) return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
  }

  std::string board() const { return dir_ / "board"; }
  std::string at(const std::string& relative) const { return board() + "/" + relative; }

  test::TempDir dir_;
};

TEST_F(ScanRun, KillingErasesTheExactEntryNeverAPathItsNameSpells) {
  makeBoard("KillOrphans *\nRemMis *");
  // A name that holds DOS separators would lead out of the directory if taken as a path: "x" is
  // a directory beside it, so files/x/../../outside/VICTIM.ZIP exists. The orphan is the file
  // of that name itself, and it goes.
  test::writeFile(at(Escape), "not a path");
  fs::create_directories(at("files/x"));
  fs::create_directories(at("files/SUBDIR"));

  const test::ProcessResult run = runZub();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_NE(run.out.find("Erased " + at("files/orphan.zip") + "\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Erased " + at(Escape) + "\n"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(at("files/orphan.zip")));
  EXPECT_FALSE(fs::exists(at(Escape)));
  EXPECT_TRUE(fs::exists(at("outside/VICTIM.ZIP")));
  EXPECT_TRUE(fs::is_directory(at("files/SUBDIR")));
  EXPECT_TRUE(fs::exists(at("files/KEEP.ZIP")));
  // The catalogue itself is never an orphan; the line of the missing file is dropped.
  EXPECT_EQ(test::readFile(at("files/FILES.BBS")), "KEEP.ZIP      Kept\r\n");
  EXPECT_EQ(run.out.find("Error erasing"), std::string::npos) << run.out;
}

TEST_F(ScanRun, AdoptionTakesOnlyNamesACatalogueLineCanHold) {
  makeBoard("Adopt *\nAdoptUpperCase\nDescStart \"[new] \" files");
  test::writeFile(at(Escape), "not a path");
  fs::create_directories(at("files/x"));
  test::writeFile(at("files/my file.zip"), "blank in the name");

  const test::ProcessResult run = runZub();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_EQ(test::readFile(at("files/FILES.BBS")),
            "KEEP.ZIP      Kept\r\n"
            "GONE.ZIP      Gone from the disk\r\n"
            "ORPHAN.ZIP   [new] (description missing)\r\n");
  const std::string list = test::readFile(at("lists/all.txt"));
  EXPECT_NE(list.find("ORPHAN.ZIP       200 06-02-26* [new] (description missing)\r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("GONE.ZIP            (missing)  Gone from the disk\r\n"),
            std::string::npos);
  EXPECT_NE(list.find("2 files in this area (0 KBytes)"), std::string::npos);
  // The sysop hears once of each name that cannot be catalogued.
  for (const std::string& name : {at(Escape), at("files/my file.zip")}) {
    const std::string report = "Warning: " + name + " cannot be catalogued\n";
    const size_t first = run.out.find(report);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(report, first + 1), std::string::npos) << run.out;
  }
}

TEST_F(ScanRun, AnUnreadableDirectoryGetsNoMaintenance) {
  makeBoard("KillOrphans *\nAdopt *\nRemMis *");
  const std::string catalogue = test::readFile(at("files/FILES.BBS"));
  // Searchable and writable, but its names cannot be read.
  fs::permissions(at("files"), fs::perms::owner_write | fs::perms::owner_exec);
  const test::ProcessResult run = runZub(withoutOverrides());
  fs::permissions(at("files"), fs::perms::owner_all);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_EQ(test::readFile(at("files/FILES.BBS")), catalogue);
  EXPECT_TRUE(fs::exists(at("files/orphan.zip")));
  EXPECT_EQ(run.out.find("Erased"), std::string::npos) << run.out;
  const std::string list = test::readFile(at("lists/all.txt"));
  EXPECT_NE(list.find("KEEP.ZIP            (missing)  Kept\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("GONE.ZIP            (missing)  Gone from the disk\r\n"),
            std::string::npos);
}

TEST_F(ScanRun, ACatalogueThatCannotBeReadClaimsNothingToEraseOrAdopt) {
  makeBoard("KillOrphans *\nAdopt *");
  fs::permissions(at("files/FILES.BBS"), fs::perms::owner_write);

  const test::ProcessResult run = runZub(withoutOverrides());
  fs::permissions(at("files/FILES.BBS"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_NE(run.out.find("Error accessing \"" + at("files/FILES.BBS") + "\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(at("files/KEEP.ZIP")));
  EXPECT_TRUE(fs::exists(at("files/orphan.zip")));
  EXPECT_EQ(test::readFile(at("files/FILES.BBS")),
            "KEEP.ZIP      Kept\r\nGONE.ZIP      Gone from the disk\r\n");
}

// Run as a user who may not write a catalogue that is not read-only (another user's): the
// catalogue is still read and listed as it is, the sysop is told why nothing is maintained, and
// of the upload that stays out of it; nothing of the catalogue changes.
TEST_F(ScanRun, ACatalogueThisUserMayNotWriteIsListedAsReadAndTheUploadReported) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the catalogue to another user needs root";
  makeBoard("KillOrphans none\nAdopt *\nRemMis *");
  const std::string catalogue = test::readFile(at("files/FILES.BBS"));
  ASSERT_EQ(chown(at("files/FILES.BBS").c_str(), test::OtherUser, test::OtherUser), 0);

  const test::ProcessResult run = runZub(withoutOverrides());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_NE(run.out.find("Error: " + at("files/FILES.BBS") +
                         ": Permission denied: nothing erased, adopted or removed in area files\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Error: cannot add orphan.zip to " + at("files/FILES.BBS") +
                         ": Permission denied\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(test::readFile(at("files/FILES.BBS")), catalogue);
  const std::string list = test::readFile(at("lists/all.txt"));
  EXPECT_NE(list.find("KEEP.ZIP         100 06-01-26* Kept\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("GONE.ZIP            (missing)  Gone from the disk\r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("1 files in this area"), std::string::npos) << list;
}

// The catalogue may be written but its directory may not, so no rewrite can be made beside it:
// the lines of missing files stay (the reason told), every entry is listed, uploads are still
// appended, and the file base, which cannot be made there either, leaves the area out.
TEST_F(ScanRun, ACatalogueThatCannotBeRewrittenIsStillListedAndAppendedTo) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the directory to another user needs root";
  makeBoard("Adopt *\nRemMis *\nFBCompile");
  ASSERT_EQ(chown(at("files").c_str(), test::OtherUser, test::OtherUser), 0);

  const test::ProcessResult run = runZub(withoutOverrides());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_NE(run.out.find("Error: cannot rewrite " + at("files/FILES.BBS") +
                         ": Permission denied\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Error: FB cannot write in " + at("files/") +
                         ", area files left out of the file base\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(test::readFile(at("files/FILES.BBS")),
            "KEEP.ZIP      Kept\r\nGONE.ZIP      Gone from the disk\r\n"
            "orphan.zip   (description missing)\r\n");
  const std::string list = test::readFile(at("lists/all.txt"));
  EXPECT_NE(list.find("KEEP.ZIP         100 06-01-26* Kept\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("GONE.ZIP            (missing)  Gone from the disk\r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("orphan.zip       200 06-02-26* (description missing)\r\n"),
            std::string::npos)
      << list;
  for (const auto& entry : fs::directory_iterator(at("files"))) {
    EXPECT_EQ(entry.path().filename().string().front() == '.', false) << entry.path();
  }
}

TEST_F(ScanRun, WithoutACatalogueEveryFileIsAnOrphan) {
  makeBoard("Adopt *");
  fs::remove(at("files/FILES.BBS"));

  const test::ProcessResult run = runZub();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_EQ(test::readFile(at("files/FILES.BBS")),
            "KEEP.ZIP     (description missing)\r\n"
            "orphan.zip   (description missing)\r\n");
}

TEST_F(ScanRun, AdoptionLeavesTheWorkingFileOfOtherProgramsAlone) {
  makeBoard("Adopt *\nCompressCfg ${BOARD}/no-such-compress.cfg");
  test::writeFile(at("File_Id.Diz"), "Left behind by another program\n");

  const test::ProcessResult run = runZub();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  EXPECT_EQ(test::readFile(at("File_Id.Diz")), "Left behind by another program\n");
  EXPECT_EQ(test::readFile(at("files/FILES.BBS")),
            "KEEP.ZIP      Kept\r\nGONE.ZIP      Gone from the disk\r\n"
            "orphan.zip   (description missing)\r\n");
}

}  // namespace
}  // namespace zub
