// Code page 437, the character set of DOS screens and of the board's texts, as Unicode: the
// character each byte shows on a DOS screen, written out as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

// What becomes of the bytes below 32 and 127 (DEL).
enum class ControlBytes {
  Keep,      // stay the control characters they are (line ends, tabs of a text file)
  AsGlyphs,  // become the symbols a DOS screen shows for them (0x01 a smiling face, 0x7F a
             // house); NUL becomes a blank. Line feeds stay line feeds.
};

// The Unicode code point that the code page 437 byte `byte` shows on a DOS screen.
char32_t cp437Glyph(unsigned char byte);

// Appends `code` (at most U+FFFF) to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t code);

// Appends the code page 437 text `text` to `out` as UTF-8; every byte becomes one character.
void appendCp437AsUtf8(std::string& out, std::string_view text, ControlBytes controls);

// The lower-case form of a code page 437 letter: ASCII letters and the accented capitals that have
// a small form in the code page (0x8E Ä gives 0x84 ä); other bytes unchanged.
unsigned char cp437Lower(unsigned char byte);

// True for the bytes that spell words: ASCII letters and digits, and the letters of code page 437
// (0x80 to 0x9A, 0xA0 to 0xA5 and 0xE1, the sharp s).
bool isCp437WordByte(unsigned char byte);

}  // namespace zub
