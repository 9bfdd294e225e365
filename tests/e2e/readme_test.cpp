// The README shows what the program writes: its list extract is the demo board's own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e_board.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// The lines of `text` from the first that holds `from` (and the one before it, the box's top
// border) to the first after it that holds `to`, each ended by "\n".
std::string excerpt(const std::string& text, const std::string& from, const std::string& to) {
  const size_t found = text.find(from);
  if (found == std::string::npos) return {};
  const size_t lineStart = text.rfind('\n', found);
  const size_t start = lineStart == std::string::npos ? 0 : text.rfind('\n', lineStart - 1) + 1;
  const size_t last = text.find(to, found);
  if (last == std::string::npos) return {};
  return text.substr(start, text.find('\n', last) + 1 - start);
}

// `list` (CR LF line ends) as the README shows it, with LF line ends.
std::string withoutCr(const std::string& list) {
  std::string text;
  for (const char c : list) {
    if (c != '\r') text += c;
  }
  return text;
}

TEST(Readme, ListExtractIsTheDemoBoardsOwnOutput) {
  const fs::path source(ZUB_SOURCE_DIR);
  const std::string readme = test::readFile(source / "README.md");
  const std::string marker = "<!-- demo list extract: lists/sysop-all.txt, area util.dos -->\n```\n";
  const size_t block = readme.find(marker);
  ASSERT_NE(block, std::string::npos) << "the README's extract lost its marker";
  const size_t start = block + marker.size();
  const std::string shown = readme.substr(start, readme.find("```\n", start) - start);

  // The demo run of tools/run-demo: its board, its configuration, its date.
  const test::E2eBoard board(source / "demo" / "board.txt");
  const test::ProcessResult run = board.runZub({"-czub.cfg"}, "2026-12-01 12:00:00");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The demo's sysop lists are written in UTF-8 (ListCharset UTF-8), as the README shows them.
  const std::string list = withoutCr(test::readFile(board.root() / "lists" / "sysop-all.txt"));
  EXPECT_EQ(shown, excerpt(list, "Area: util.dos", "files in this area"));
}

}  // namespace
}  // namespace zub
