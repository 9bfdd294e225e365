// Parsing of zone:net/node[.point] addresses.
#include "base/net_address.h"

#include <optional>

namespace zub {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number that must start at `pos`, cut to 16 bits; moves `pos` past it.
std::optional<uint16_t> readNumber(std::string_view text, size_t& pos) {
  if (pos >= text.size() || !isDigit(text[pos])) return std::nullopt;
  uint16_t value = 0;
  while (pos < text.size() && isDigit(text[pos])) {
    value = static_cast<uint16_t>(value * 10 + (text[pos] - '0'));
    ++pos;
  }
  return value;
}

// Expects `separator` at `pos` and moves past it.
bool expect(std::string_view text, size_t& pos, char separator) {
  if (pos >= text.size() || text[pos] != separator) return false;
  ++pos;
  return true;
}

}  // namespace

int parseNetAddress(std::string_view text, NetAddress& address) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;

  NetAddress parsed;
  auto zone = readNumber(text, pos);
  if (!zone || !expect(text, pos, ':')) return NotAnAddress;
  auto net = readNumber(text, pos);
  if (!net || !expect(text, pos, '/')) return NotAnAddress;
  auto node = readNumber(text, pos);
  if (!node) return NotAnAddress;
  parsed.zone = *zone;
  parsed.net = *net;
  parsed.node = *node;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    auto point = readNumber(text, pos);
    if (!point) return NotAnAddress;
    parsed.point = *point;
  }
  if (pos < text.size()) {
    const char next = text[pos];
    if (next != ' ' && next != '\t' && next != '@' && next != '\n') return NotAnAddress;
  }
  address = parsed;
  return static_cast<int>(pos);
}

}  // namespace zub
