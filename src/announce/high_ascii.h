// Plain-ASCII stand-ins for the bytes 0x80 to 0xFF of the board's code page, for message areas
// whose readers cannot show them: accents dropped, box lines as "|", "-" and "+", shades as "X".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zub {

// Entry i replaces byte 0x80 + i.
extern const std::array<char, 128> HighAsciiTable;

// Appends `text` to `out` with every byte of 0x80 or above replaced through HighAsciiTable.
void appendLowAscii(std::string& out, std::string_view text);

}  // namespace zub
