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

namespace code_page_detail {
// For each byte: 0 when it spells no word, else its lower-case form (see cp437WordLower).
struct WordBytes {
  unsigned char lower[256] = {};
  constexpr WordBytes() {
    for (int b = '0'; b <= '9'; ++b) lower[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) lower[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b) lower[b] = static_cast<unsigned char>(b - 'A' + 'a');
    for (int b = 0x80; b <= 0x9A; ++b) lower[b] = static_cast<unsigned char>(b);
    for (int b = 0xA0; b <= 0xA5; ++b) lower[b] = static_cast<unsigned char>(b);
    lower[0xE1] = 0xE1;
    // The capitals that have a small letter in the code page.
    lower[0x80] = 0x87;  // Ç ç
    lower[0x8E] = 0x84;  // Ä ä
    lower[0x8F] = 0x86;  // Å å
    lower[0x90] = 0x82;  // É é
    lower[0x92] = 0x91;  // Æ æ
    lower[0x99] = 0x94;  // Ö ö
    lower[0x9A] = 0x81;  // Ü ü
    lower[0xA5] = 0xA4;  // Ñ ñ
  }
};
inline constexpr WordBytes Words;
}  // namespace code_page_detail

// For a byte that spells words (ASCII letters and digits, and the letters of code page 437: 0x80
// to 0x9A, 0xA0 to 0xA5 and 0xE1, the sharp s): its lower-case form (0x8E Ä gives 0x84 ä; ASCII
// as usual). 0 for every other byte.
constexpr unsigned char cp437WordLower(unsigned char byte) {
  return code_page_detail::Words.lower[byte];
}

}  // namespace zub
