// zub --dry-run: the whole run happens and nothing of the board changes. What the dry run says it
// would do is what the real run then does, its lists are the real run's lists, and it ends with
// the exit code the real run ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e_board.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

const fs::path CasesDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e";
const fs::path DemoBoard = fs::path(ZUB_SOURCE_DIR) / "demo" / "board.txt";

// The lines of `text` that start with one of `prefixes`, in order.
std::vector<std::string> linesStartingWith(const std::string& text,
                                           const std::vector<std::string_view>& prefixes) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    for (std::string_view prefix : prefixes) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
  }
  return found;
}

// The catalogue changes and erasures a real run reported, said as a dry run says them.
std::vector<std::string> asDryRunWouldSay(const std::vector<std::string>& done) {
  std::vector<std::string> said;
  for (const std::string& line : done) {
    if (line.starts_with("Adopted ")) said.push_back("Would adopt " + line.substr(8));
    if (line.starts_with("Removed ")) said.push_back("Would remove " + line.substr(8));
    if (line.starts_with("Erased ")) said.push_back("Would erase " + line.substr(7));
  }
  return said;
}

TEST(EndToEndDryRun, ChangesNothingAndForetellsWhatTheRealRunDoes) {
  // Adoption, erasure and removal of missing lines, one area each.
  const test::E2eBoard board(CasesDir / "maintenance" / "board.txt");
  constexpr const char* FakeNow = "2026-06-15 12:00:00";
  const std::string config = "-c" + (board.root() / "zub.cfg").string();
  const test::TempDir shown;
  const test::Tree before = test::snapshot(board.root());

  const test::ProcessResult dry =
      board.runZub({config, "--dry-run=" + shown.path().string()}, FakeNow);
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty())
      << "the dry run changed the board";
  const std::string kill = (board.root() / "files" / "kill").string();
  const std::vector<std::string> foretold =
      linesStartingWith(dry.out, {"Would adopt", "Would remove", "Would erase"});
  EXPECT_EQ(foretold, (std::vector<std::string>{
                          "Would adopt ALPHA.ZIP in adopt.new: [new] (description missing)",
                          "Would adopt BETA.ZIP in adopt.new: [new] (description missing)",
                          "Would erase " + kill + "/JUNK.ZIP",
                          "Would remove GONE.ZIP from remmis: the file is gone",
                          "Would adopt ORPHAN.ZIP in ro: (description missing)"}))
      << dry.out;
  EXPECT_NE(dry.out.find("\nDry run: would adopt 3 files, remove 1 catalogue line, erase 1 file "
                         "and announce 0 files; nothing was changed\nDone !\n"),
            std::string::npos)
      << dry.out;

  const test::ProcessResult real = board.runZub({config}, FakeNow);
  EXPECT_EQ(real.exitCode, dry.exitCode);
  const std::vector<std::string> done =
      linesStartingWith(real.out, {"Adopted ", "Removed ", "Erased "});
  // Only the dry run shows the description an upload would be adopted with.
  std::vector<std::string> foretoldChanges;
  for (const std::string& line : foretold) {
    foretoldChanges.push_back(line.starts_with("Would adopt ") ? line.substr(0, line.find(':'))
                                                                : line);
  }
  EXPECT_EQ(asDryRunWouldSay(done), foretoldChanges) << real.out;

  // The dry run's lists are the lists the real run put in place, byte for byte.
  for (const char* list : {"all.txt", "none.txt"}) {
    EXPECT_EQ(test::readFile(shown.path() / list), test::readFile(board.root() / "lists" / list))
        << list;
  }
}

TEST(EndToEndDryRun, SaysWhatItWouldAnnounceAndPostsNothing) {
  // The demo board announces into a *.MSG directory, a local Squish area and an echo area (whose
  // tag would go into the echo-toss log), and rebuilds the file base.
  const test::E2eBoard board(DemoBoard);
  const test::Tree before = test::snapshot(board.root());
  const test::ProcessResult dry = board.runZub({"-n"}, "2026-12-01 12:00:00");
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty())
      << "the dry run changed the board";
  EXPECT_EQ(linesStartingWith(dry.out, {"Would announce", "Dry run:", "Announcing in"}),
            (std::vector<std::string>{
                "Would announce 4 files in util.dos to C:\\MAX\\MSG\\FILEANN\\",
                "Would announce 1 file in util.linux to C:\\MAX\\MSG\\FILEANN\\",
                "Would announce 1 file in games.arcade to C:\\MAX\\MSG\\FILEANN\\",
                "Would announce 1 file in uploads to C:\\MAX\\MSG\\SYSOP",
                "Would announce 4 files in util.dos to DEMO.FILES",
                "Would announce 1 file in util.linux to DEMO.FILES",
                "Would announce 1 file in games.arcade to DEMO.FILES",
                "Dry run: would adopt 2 files, remove 0 catalogue lines, erase 0 files and "
                "announce 7 files; nothing was changed"}))
      << dry.out;
}

// A change to the demo board that makes a run end early, and the exit code it ends with.
struct Failing {
  std::string what;
  std::function<void(const fs::path& root)> make;
  int exitCode;
};

TEST(EndToEndDryRun, EndsWithTheExitCodeOfTheRealRun) {
  constexpr const char* FakeNow = "2026-12-01 12:00:00";
  const std::vector<Failing> cases = {
      {"an announcement area in a directory that does not exist",
       [](const fs::path& root) {
         std::string config = test::readFile(root / "zub.cfg");
         const std::string area = "AreaPath C:\\MAX\\MSG\\FILEANN";
         config.replace(config.find(area), area.size(), "AreaPath C:\\NOPE\\FILEANN");
         test::writeFile(root / "zub.cfg", config);
       },
       251},
      {"no directory for the lists", [](const fs::path& root) { fs::remove_all(root / "lists"); },
       252},
      {"a directory where the announcement dates go",
       [](const fs::path& root) {
         fs::remove(root / "zub.Dat");
         fs::create_directory(root / "zub.Dat");
       },
       249},
      {"a directory where the file base's semaphore goes",
       [](const fs::path& root) { fs::create_directory(root / "c/MAX/FileBase.Bsy"); }, 5},
      {"no directory for the status log", [](const fs::path& root) { fs::remove_all(root / "logs"); },
       254},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.what);
    const test::E2eBoard board(DemoBoard);
    c.make(board.root());
    const test::Tree before = test::snapshot(board.root());
    const test::ProcessResult dry = board.runZub({"--dry-run"}, FakeNow);
    EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty());
    const test::ProcessResult real = board.runZub({}, FakeNow);
    EXPECT_EQ(real.exitCode, c.exitCode) << real.out;
    EXPECT_EQ(dry.exitCode, real.exitCode) << dry.out;
  }
}

// The lists of a dry run go where it is told, never over the board's own lists, and never into
// a directory that is not there.
TEST(EndToEndDryRun, ShowsItsListsOnlyOutsideTheBoardsListDirectory) {
  constexpr const char* FakeNow = "2026-12-01 12:00:00";
  const test::E2eBoard board(DemoBoard);
  const test::Tree before = test::snapshot(board.root());
  const test::ProcessResult intoLists =
      board.runZub({"--dry-run=" + (board.root() / "lists").string()}, FakeNow);
  EXPECT_EQ(intoLists.exitCode, 252);
  EXPECT_NE(intoLists.out.find("a dry run shows its lists elsewhere"), std::string::npos)
      << intoLists.out;
  EXPECT_TRUE(test::changes(before, test::snapshot(board.root())).empty());

  const test::ProcessResult nowhere =
      board.runZub({"--dry-run=" + (board.root() / "nowhere").string()}, FakeNow);
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_EQ(nowhere.out, "Error: " + (board.root() / "nowhere").string() +
                             " is not a directory\n");
}

}  // namespace
}  // namespace zub
