// FidoNet-style addresses: zone:net/node with an optional .point, as the configuration and the
// Squish configuration write them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zub {

struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;

  bool operator==(const NetAddress&) const = default;
};

// Result of parseNetAddress when the text is not an address.
constexpr int NotAnAddress = -1;

// Reads zone:net/node[.point] after leading blanks and tabs; each number decimal, starting with a
// digit, cut to 16 bits; the point is 0 when absent. The address must be followed by a blank, a
// tab, "@" (a domain, not read), a newline or the end of `text`. Returns the number of characters
// read, blanks included, or NotAnAddress with `address` unchanged.
int parseNetAddress(std::string_view text, NetAddress& address);

}  // namespace zub
