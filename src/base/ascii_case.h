// Comparing keywords, tags and names without regard to ASCII letter case, as DOS and the board do.
#pragma once

#include <string_view>

namespace zub {

// The ASCII upper-case form of `c`; other characters unchanged.
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` have the same length and letters, ASCII case ignored.
constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace zub
