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

// `list` (code page 437 with CR LF) as the README shows it: UTF-8, LF line ends. The lists use
// only the box-drawing characters below beyond ASCII.
std::string readable(const std::string& list) {
  std::string text;
  for (const char c : list) {
    switch (static_cast<unsigned char>(c)) {
      case '\r': break;
      case 0xB6: text += "╢"; break;
      case 0xBA: text += "║"; break;
      case 0xBB: text += "╗"; break;
      case 0xBC: text += "╝"; break;
      case 0xC4: text += "─"; break;
      case 0xC7: text += "╟"; break;
      case 0xC8: text += "╚"; break;
      case 0xC9: text += "╔"; break;
      case 0xCD: text += "═"; break;
      default:
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a character the README cannot show";
        text += c;
    }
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
  const std::string list = readable(test::readFile(board.root() / "lists" / "sysop-all.txt"));
  EXPECT_EQ(shown, excerpt(list, "Area: util.dos", "files in this area"));
}

}  // namespace
}  // namespace zub
