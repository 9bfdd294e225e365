// End-to-end runs of zub on boards written by mkboard: the file lists and the maintained
// catalogues are compared byte for byte with the expected files of tests/e2e/<case>/expected, and
// everything else in the board must be left exactly as mkboard wrote it.
//
// Expected files are kept with LF line ends and stand for CR LF. A list's box rows are written as
// "#top", "#rule" and "#bottom" (the three borders) and "#|<77 characters>|" (a text row between
// the two double bars); README.md beside this file describes the convention.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// The clock of every run: a Monday, in UTC. File times in the descriptions are UTC too.
constexpr const char* FakeNow = "2026-06-15 12:00:00";
// The same moment in seconds since 1970.
constexpr uint32_t FakeNowSeconds = 1781524800;

const fs::path CasesDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e";

// A border row of a box: the corners and 77 fill characters between them, all code page 437.
std::string border(char left, char fill, char right) {
  return std::string(1, left) + std::string(77, fill) + std::string(1, right);
}

// The bytes an expected file stands for: box rows drawn in code page 437 and every LF turned into
// CR LF. A text row that is not exactly 77 characters wide fails the test (the expected file is
// wrong then).
std::string expandExpected(const std::string& text, const std::string& name) {
  std::string bytes;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line == "#top") {
      line = border('\xC9', '\xCD', '\xBB');
    } else if (line == "#rule") {
      line = border('\xC7', '\xC4', '\xB6');
    } else if (line == "#bottom") {
      line = border('\xC8', '\xCD', '\xBC');
    } else if (line.rfind("#|", 0) == 0) {
      if (line.size() != 2 + 77 + 1 || line.back() != '|') {
        ADD_FAILURE() << name << ":" << number << ": a box row must hold 77 characters";
      }
      line = "\xBA" + line.substr(2, 77) + "\xBA";
    }
    bytes += line + "\r\n";
  }
  if (!text.empty() && text.back() != '\n') ADD_FAILURE() << name << ": last line has no end";
  return bytes;
}

// A line made readable: box bytes and other bytes outside printable ASCII as \xNN.
std::string printable(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The lines of `bytes` split at CR LF (a line end of another kind stays inside the line, where
// the message shows it).
std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Empty when equal; otherwise the first differing line with both versions.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  const std::vector<std::string> want = crlfLines(expected);
  const std::vector<std::string> got = crlfLines(actual);
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream message;
  message << "first difference at line " << i + 1 << "\n  expected: "
          << (i < want.size() ? "\"" + printable(want[i]) + "\"" : "<end of file>")
          << "\n  got:      "
          << (i < got.size() ? "\"" + printable(got[i]) + "\"" : "<end of file>");
  if (i >= want.size() && i >= got.size()) message << "\n  (the files differ in their line ends)";
  return message.str();
}

// The changes a case allows: the lines of its changes.txt that are not empty or comments.
std::set<std::string> allowedChanges(const fs::path& file) {
  std::set<std::string> result;
  std::istringstream lines(test::readFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#') result.insert(line);
  }
  return result;
}

// One end-to-end case: its folder under tests/e2e, and which expected file (relative to
// tests/e2e) must equal which file of the board after the run.
struct Case {
  std::string folder;
  std::vector<std::pair<std::string, std::string>> compared;
};

// A board written by mkboard from the case's board.txt.
test::E2eBoard caseBoard(const std::string& folder) {
  return test::E2eBoard(CasesDir / folder / "board.txt");
}

// Runs zub on the board and checks the compared files and that nothing else changed; returns the
// run's result.
test::ProcessResult runAndCompare(const Case& spec, const test::E2eBoard& board) {
  const test::Tree before = test::snapshot(board.root());
  test::ProcessResult run =
      board.runZub({"-c" + (board.root() / "zub.cfg").string()}, FakeNow);
  EXPECT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
  if (run.exitCode != 0) return run;

  for (const auto& [expectedName, outputName] : spec.compared) {
    const std::string expected =
        expandExpected(test::readFile(CasesDir / expectedName), expectedName);
    const fs::path output = board.root() / outputName;
    if (!fs::exists(output)) {
      ADD_FAILURE() << outputName << " was not written";
      continue;
    }
    const std::string difference = firstDifference(expected, test::readFile(output));
    EXPECT_TRUE(difference.empty()) << outputName << " against " << expectedName << ": "
                                    << difference;
  }

  EXPECT_EQ(test::changes(before, test::snapshot(board.root())),
            allowedChanges(CasesDir / spec.folder / "changes.txt"))
      << "the run changed the board other than its changes.txt allows";

  // The announcement dates are saved beside zub.cfg: the default slot 0 holds the start of the
  // run (the fixed clock), the nine others were never set.
  std::string dates(1, '\x02');
  for (int shift = 0; shift < 32; shift += 8) dates += static_cast<char>(FakeNowSeconds >> shift);
  dates += std::string(9 * 4, '\xFF');
  EXPECT_EQ(test::readFile(board.root() / "zub.Dat"), dates);
  return run;
}

TEST(EndToEndLists, TwoSectionsOverDivisionsWithEveryDatingKind) {
  const Case spec{"sections",
                  {{"sections/expected/lists/normal-all.txt", "lists/normal-all.txt"},
                   {"sections/expected/lists/normal-new.txt", "lists/normal-new.txt"},
                   {"sections/expected/lists/sysop-all.txt", "lists/sysop-all.txt"}}};
  const test::E2eBoard board = caseBoard(spec.folder);
  runAndCompare(spec, board);
}

TEST(EndToEndLists, DosPathsThroughDriveMapAndOtherLetterCaseGiveTheSameLists) {
  const Case spec{"sections-dos",
                  {{"sections/expected/lists/normal-all.txt", "c/Lists/normal-all.txt"},
                   {"sections/expected/lists/normal-new.txt", "c/Lists/normal-new.txt"},
                   {"sections/expected/lists/sysop-all.txt", "c/Lists/sysop-all.txt"}}};
  const test::E2eBoard board = caseBoard(spec.folder);
  runAndCompare(spec, board);
}

TEST(EndToEndLists, MaintenanceAdoptsErasesAndDropsOnlyInsideItsAreas) {
  const Case spec{"maintenance",
                  {{"maintenance/expected/lists/all.txt", "lists/all.txt"},
                   {"maintenance/expected/lists/none.txt", "lists/none.txt"},
                   {"maintenance/expected/files/adopt/FILES.BBS", "files/adopt/FILES.BBS"},
                   {"maintenance/expected/files/remmis/files.bbs", "files/remmis/files.bbs"},
                   {"maintenance/expected/cat/ro.bbs", "cat/ro.bbs"}}};
  const test::E2eBoard board = caseBoard(spec.folder);
  // Orphans of the kill area that are not regular files: a FIFO, and a symbolic link to a file
  // outside the area. Neither may be erased, and the link's target must stay too.
  const fs::path killDir = board.root() / "files" / "kill";
  ASSERT_EQ(test::runProcess("mkfifo", {(killDir / "PIPE.ZIP").string()}).exitCode, 0);
  fs::create_symlink("../../other/STRAY.ZIP", killDir / "LINK.ZIP");

  const test::ProcessResult run = runAndCompare(spec, board);
  EXPECT_NE(run.out.find("Erased " + (killDir / "JUNK.ZIP").string() + "\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zub
