/*
 * Turns the board's code page 437 texts and raw numbers into text for the web outputs: HTML and
 * XML escapes, JavaScript string literals, percent-encoded address segments, page file names,
 * readable sizes, the version and UTC times. Escaping is table driven: each kind builds one
 * 256-entry EscapeTable on first use as a function static, and appendThrough copies the unchanged
 * runs between replaced bytes.
 */
#include "lists/web_text.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "base/code_page.h"
#include "base/version.h"

namespace zub {
namespace {

// Upper-case digits indexed by each 4-bit half of a byte, shared by the percent encoding and the
// page names.
constexpr char HexDigits[] = "0123456789ABCDEF";

bool isAsciiAlphanumeric(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

}  // namespace

namespace {

// What each byte becomes, empty for the bytes that stay as they are: code page 437 bytes and
// control bytes the UTF-8 of their glyphs (a line feed stays), and the `special` characters
// their escapes.
struct EscapeTable {
  // Printable ASCII and the line feed keep an empty entry, meaning unchanged. The special pairs
  // are applied last, so they override a glyph or the line feed's empty entry.
  EscapeTable(std::initializer_list<std::pair<char, const char*>> special) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      if ((byte >= 0x20 && byte < 0x7F) || c == '\n') continue;
      appendCp437AsUtf8(text[byte], std::string_view(&c, 1), ControlBytes::AsGlyphs);
    }
    for (const auto& [c, escape] : special) text[static_cast<unsigned char>(c)] = escape;
  }
  std::string text[256];
};

// Appends `text` with each byte replaced as `table` says, copying the runs between unchanged.
void appendThrough(std::string& out, std::string_view text, const EscapeTable& table) {
  // Start of the pending run of unchanged bytes.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string& replacement = table.text[static_cast<unsigned char>(text[i])];
    if (replacement.empty()) continue;
    out.append(text, plain, i - plain);
    out += replacement;
    plain = i + 1;
  }
  // The tail after the last replacement, or the whole text when nothing was replaced.
  out.append(text, plain);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  static const EscapeTable html(
      {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}});
  appendThrough(out, text, html);
}

std::string escaped(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

void appendJsString(std::string& out, std::string_view text) {
  // "\x3C" keeps "</script" out of the literal, and the line feed entry overrides the table's
  // default of leaving it as it is.
  static const EscapeTable js({{'"', "\\\""}, {'\\', "\\\\"}, {'<', "\\x3C"}, {'\n', "\\n"}});
  out += '"';
  appendThrough(out, text, js);
  out += '"';
}

void appendPercentEncoded(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (isAsciiAlphanumeric(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += HexDigits[byte >> 4];
      out += HexDigits[byte & 15];
    }
  }
}

std::string areaPageName(std::string_view areaName, uint32_t page) {
  std::string name = "a-";
  for (size_t i = 0; i < areaName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(areaName[i]);
    // A dot at index 0 is encoded, so ".x" becomes "a-_2Ex.html".
    if (isAsciiAlphanumeric(byte) || byte == '-' || (byte == '.' && i > 0)) {
      name += static_cast<char>(byte);
    } else {
      name += '_';
      name += HexDigits[byte >> 4];
      name += HexDigits[byte & 15];
    }
  }
  // Page 1 takes no suffix; page 3 of area "X" is "a-X~3.html".
  if (page > 1) {
    name += '~';
    name += std::to_string(page);
  }
  return name + ".html";
}

std::string readableSize(uint64_t bytes) {
  static const char* const Units[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Division stops at TB. For example, 1500000 bytes is 1464.8 KB, then 1.43 MB, written "1.4 MB".
  while (value >= 1024 && unit + 1 < std::size(Units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // One decimal below 100, none from 100 on, so 153600 bytes gives "150 KB".
  std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, Units[unit]);
  return text;
}

std::string versionText() {
  // The minor number is padded to two digits: minor 4 gives "1.04".
  return std::to_string(VersionMajor) + "." + (VersionMinor < 10 ? "0" : "") +
         std::to_string(VersionMinor);
}

std::string rfc3339(uint32_t calendar) {
  const std::time_t time = calendar;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&time));
  return text;
}

}  // namespace zub
