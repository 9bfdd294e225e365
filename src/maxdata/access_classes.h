// The board's privilege classes (the access-class file) and the access-control strings (ACS)
// that file areas and divisions carry: "Normal", ">=Clerk/A1&!=Sysop|name=Joe", "50".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zub {

// A set of keys: "1".."8" are bits 0..7, "A".."X" bits 8..31.
using KeySet = uint32_t;

// One privilege class; views into the loaded table.
struct AccessClass {
  uint16_t level = 0;
  char key = 0;  // the class's key letter
  std::string_view name;
  std::string_view alias;  // empty when the class has none
};

// The access-class file in memory. Created empty; `load` fills it once.
class AccessClassTable {
 public:
  AccessClassTable() = default;
  // Not copyable: the classes are views into the owned buffer (a move keeps them valid).
  AccessClassTable(const AccessClassTable&) = delete;
  AccessClassTable& operator=(const AccessClassTable&) = delete;
  AccessClassTable(AccessClassTable&&) = default;
  AccessClassTable& operator=(AccessClassTable&&) = default;

  // Reads `baseName` (".DAT" appended when it has no extension) with deny-write sharing and up
  // to 15 retries. True on success. False when the file cannot be read, is shorter than its
  // header, has a wrong signature, is shorter than its records and heap claim, has records too
  // small for their fields, or names a class or alias outside the heap or unterminated; the
  // table is then empty. Reports nothing itself.
  bool load(std::string_view baseName);

  // The number of classes (0 while empty).
  size_t size() const { return classes_.size(); }
  // Class `i` in file order; REQUIRES: i < size().
  const AccessClass& at(size_t i) const { return classes_[i]; }
  // The level of the first class, in file order, whose name or alias equals `name` without
  // regard to ASCII letter case; none when no class has it. An empty name never matches.
  std::optional<uint16_t> levelOf(std::string_view name) const;

 private:
  std::vector<uint8_t> buffer_;
  std::vector<AccessClass> classes_;
};

// A privilege: level with required keys, and the keys that must be absent.
struct ClassAndKeys {
  uint16_t level = 0;
  KeySet required = 0;
  KeySet forbidden = 0;
};

// Parses "<class or number>[/<keys>]". With `allowForbidden`, "!" before a key makes it a
// forbidden key; otherwise "!" is an error. None on any error: unknown class, number above
// 65535 or followed by other characters, a key outside "1".."8" and "A".."X".
std::optional<ClassAndKeys> parseClassAndKeys(std::string_view text,
                                              const AccessClassTable& classes,
                                              bool allowForbidden);

// True when the ACS `acs` grants access to privilege `level` holding `keys`. Malformed text
// denies access; nothing is reported.
bool checkAccess(std::string_view acs, uint16_t level, KeySet keys,
                 const AccessClassTable& classes);

}  // namespace zub
