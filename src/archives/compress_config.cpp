// Reading the compress configuration: "Archiver" blocks with their Ident, Extension, Add and
// Extract lines, "OS2" lines skipped and the "DOS" prefix dropped. Nothing is reported; lines
// that are not understood are skipped.
#include "archives/compress_config.h"

#include <limits>
#include <memory>

#include "base/ascii_case.h"
#include "base/tokenizer.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Longest line kept; the rest of a longer line is read and thrown away.
constexpr size_t MaxLineChars = 255;
constexpr int OpenRetries = 15;

// The decimal number with optional sign at the start of `text`; reading stops at the first
// character that is not part of it, and no digits give 0. Held to the 32-bit range.
int32_t leadingNumber(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The value of hexadecimal digit `c`, or -1.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Applies the Ident argument "offset,hex" to `archiver`. The line is skipped (the archiver keeps
// its Ident) without a comma, with an odd number of hex characters, with a character that is not
// a hex digit, or with more than IdentMax bytes.
void readIdent(Archiver& archiver, std::string_view argument) {
  const size_t comma = argument.find(',');
  if (comma == std::string_view::npos) return;
  const std::string_view hex = argument.substr(comma + 1);
  if (hex.size() % 2 != 0 || hex.size() / 2 > IdentMax) return;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return;
    bytes += static_cast<char>(high * 16 + low);
  }
  archiver.identOffset = leadingNumber(argument.substr(0, comma));
  archiver.ident = std::move(bytes);
}

// Sets `command` to the text argument at `cursor`; an empty argument leaves it unchanged.
void readCommand(std::optional<std::string>& command, std::string_view cursor) {
  std::string text = readText(cursor);
  if (!text.empty()) command = std::move(text);
}

// Handles one line of an archiver block. Returns false when the line ends the block.
bool readBlockLine(Archiver& archiver, std::string_view keyword, std::string_view cursor) {
  if (equalIgnoringCase(keyword, "End")) return false;
  if (equalIgnoringCase(keyword, "Extension")) {
    std::string extension = readToken(cursor);
    if (!extension.empty()) archiver.extension = std::move(extension);
  } else if (equalIgnoringCase(keyword, "Ident")) {
    readIdent(archiver, readToken(cursor));
  } else if (equalIgnoringCase(keyword, "Add")) {
    readCommand(archiver.addCommand, cursor);
  } else if (equalIgnoringCase(keyword, "Extract")) {
    readCommand(archiver.extractCommand, cursor);
  }
  return true;
}

}  // namespace

ArchiverList readCompressConfig(std::string_view path) {
  ArchiverList archivers;
  std::unique_ptr<SharedFile> file = openShared(path, "rt", Sharing::DenyWrite, OpenRetries);
  if (!file) return archivers;

  // Archivers are collected in file order and turned round at the end.
  bool inBlock = false;
  std::string line;
  while (file->readLine(line, MaxLineChars)) {
    cleanLine(line);
    std::string_view cursor = line;
    std::string keyword = readToken(cursor);
    if (keyword.empty() || equalIgnoringCase(keyword, "OS2")) continue;
    if (equalIgnoringCase(keyword, "DOS")) {
      keyword = readToken(cursor);
      if (keyword.empty()) continue;
    }
    if (inBlock) {
      inBlock = readBlockLine(archivers.back(), keyword, cursor);
    } else if (equalIgnoringCase(keyword, "Archiver")) {
      std::string name = readToken(cursor);
      if (name.empty()) continue;
      archivers.push_back(Archiver{});
      archivers.back().name = std::move(name);
      inBlock = true;
    }
  }
  file->close();
  return ArchiverList(archivers.rbegin(), archivers.rend());
}

}  // namespace zub
