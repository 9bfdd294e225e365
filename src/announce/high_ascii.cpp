// The high-ASCII replacement table and its use.
#include "announce/high_ascii.h"

namespace zub {

namespace {

// The replacements for 0x80 to 0xFE, in order; 0xFF becomes 0x7F.
constexpr std::string_view Replacements =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?++24!<>XXX|++++++|+++++++++-++++++++-+++++++++++++"
    "XXXXXabgpEouTOOOqooeU=+><()%=o../n2X";
static_assert(Replacements.size() == 127);

constexpr std::array<char, 128> buildTable() {
  std::array<char, 128> table{};
  for (std::size_t i = 0; i < Replacements.size(); ++i) table[i] = Replacements[i];
  table[127] = 0x7F;
  return table;
}

}  // namespace

const std::array<char, 128> HighAsciiTable = buildTable();

void appendLowAscii(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x80 ? HighAsciiTable[byte - 0x80] : c;
  }
}

}  // namespace zub
