// zub --check on the demo board: a sound configuration passes, a faulty one has every problem
// reported with its place, and neither check changes anything in the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e_board.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// Every test builds its own board from this description, so what one test writes into its board
// cannot show up in another test's snapshots.
const fs::path DemoBoard = fs::path(ZUB_SOURCE_DIR) / "demo" / "board.txt";
constexpr const char* FakeNow = "2026-12-01 12:00:00";

TEST(EndToEndCheck, TheDemoConfigurationPassesAndNothingIsWritten) {
  const test::E2eBoard board(DemoBoard);
  // This snapshot is compared with a second one taken after the run; an empty list of changes is
  // what shows that --check wrote nothing into the board.
  const test::Tree before = test::snapshot(board.root());
  const test::ProcessResult check = board.runZub({"--check"}, FakeNow);
  EXPECT_EQ(check.out, "zub.cfg: no problems found\n");
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty());
}

TEST(EndToEndCheck, EveryProblemIsReportedWithItsPlaceAndNothingIsWritten) {
  const test::E2eBoard board(DemoBoard);
  const std::string root = board.root().string();
  test::writeFile(board.root() / "bad.cfg",
                  "; every line below but the comments has something to say\n"
                  "StatusLog " + root + "/nodir/zub.log\n"
                  "DriveMap C: " + root + "/c\n"
                  "DriveMap D: " + root + "/nowhere\n"
                  "MaxPrm C:\\MAX\\MAX\n"
                  "CompressCfg " + root + "/none.cfg\n"
                  "FBCompil\n"
                  "WrapCol 40 40\n"
                  "ListPriv Nobody\n"
                  "ListPriv Normal\n"
                  "ListArea *\n"
                  "AllFiles " + root + "/lists/normal.txt\n"
                  "ListPriv 45\n"
                  "ListAreas *\n"
                  "MsgSize 9000\n"
                  "FromNode 2:331/100\n"
                  "AreaPath C:\\NOPE\\MSG\\ANN\n"
                  "Announce *\n");
  const test::Tree before = test::snapshot(board.root());
  const test::ProcessResult check = board.runZub({"-c", "bad.cfg", "--check"}, FakeNow);
  EXPECT_EQ(check.out,
            "bad.cfg:2: StatusLog " + root + "/nodir/zub.log: its directory does not exist\n"
            "bad.cfg:4: DriveMap D: " + root + "/nowhere: No such file or directory\n"
            "bad.cfg:7: Unknown or out of sequence config line: FBCompil\n"
            "bad.cfg:8: Error in global WrapCol statement: Cannot use right margin lower than "
            "left margin !\n"
            "bad.cfg:9: Invalid ACS \"Nobody\" in ListPriv !\n"
            "bad.cfg:11: Unknown or out of sequence config line: ListArea *\n"
            "bad.cfg:13: ListPriv 45 names no access class of the board\n"
            "bad.cfg:15: Unknown or out of sequence config line: MsgSize 9000\n"
            "C:\\MAX\\FAREA: area cdrom: download directory D:\\UTILS\\ does not exist: " + root +
                "/nowhere/UTILS/: No such file or directory\n"
            "bad.cfg:9: the list section takes no file area (ListAreas, NoListAreas, ListPriv)\n"
            "bad.cfg:10: the list section takes no file area (ListAreas, NoListAreas, ListPriv)\n"
            "CompressCfg " + root + "/none.cfg: " + root + "/none.cfg: No such file or directory\n"
            "bad.cfg:17: announcement area C:\\NOPE\\MSG\\ANN\\: MSGAPI Error: File/Message not "
            "found !\n"
            "bad.cfg: 13 problems found\n");
  // A check that finds problems ends with exit code 1, where a sound configuration ends with 0.
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty());
}

// The files a run writes for its list sections need directories it may write in: without them
// the run ends with exit code 252.
TEST(EndToEndCheck, ListsWithoutADirectoryAreProblems) {
  const test::E2eBoard board(DemoBoard);
  const std::string root = board.root().string();
  // lists/ already exists in the board, so AllFiles passes, while gone/ and web/ do not exist.
  test::writeFile(board.root() / "lists.cfg",
                  "DriveMap C: " + root + "/c\n"
                  "DriveMap D: " + root + "/cdrom\n"
                  "MaxPrm C:\\MAX\\MAX\n"
                  "ListPriv Normal\n"
                  "ListAreas *\n"
                  "AllFiles " + root + "/lists/all.txt\n"
                  "NewFiles " + root + "/gone/new.txt\n"
                  "HtmlFiles " + root + "/web\n");
  const test::Tree before = test::snapshot(board.root());
  // The file name is joined to -c with no space, so both forms of the option are exercised across
  // these tests.
  const test::ProcessResult check = board.runZub({"-clists.cfg", "--check"}, FakeNow);
  EXPECT_EQ(check.out, "lists.cfg:4: NewFiles " + root + "/gone/new.txt: " + root +
                           "/gone/: No such file or directory\n"
                           "lists.cfg:4: HtmlFiles " + root + "/web: " + root +
                           "/web: No such file or directory\n"
                           "lists.cfg: 2 problems found\n");
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty());
}

TEST(EndToEndCheck, AMissingConfigurationEndsAsARunWould) {
  const test::E2eBoard board(DemoBoard);
  // --check comes before -c here, and the named configuration is still the one looked for.
  const test::ProcessResult check = board.runZub({"--check", "-cnone.cfg"}, FakeNow);
  // The message is framed by blank lines and ends with exit code 4, the same text and code as a
  // run without --check.
  EXPECT_EQ(check.out, "\nnone.cfg not found !\n\n");
  EXPECT_EQ(check.exitCode, 4);
}

}  // namespace
}  // namespace zub
