// Loading the access-class file, parsing a class with keys, and evaluating access-control
// strings against a privilege level and key set.
#include "maxdata/access_classes.h"

#include <string>

#include "base/path_utils.h"
#include "maxdata/board_file.h"
#include "platform/little_endian.h"

namespace zub {

namespace {

constexpr uint32_t AccessSignature = 0x8F7C9321;
constexpr size_t HeaderSize = 12;
constexpr size_t FirstRecordAt = 4;
constexpr size_t CountAt = 6;
constexpr size_t RecordSizeAt = 8;
constexpr size_t HeapLengthAt = 10;
// Fields of a class record; a record must be large enough to hold the last of them.
constexpr size_t LevelAt = 0;
constexpr size_t KeyAt = 2;
constexpr size_t NameAt = 4;
constexpr size_t AliasAt = 8;
constexpr size_t MinRecordSize = AliasAt + 2;

// Lengths of the fixed buffers the texts are cut to.
constexpr size_t ClassPartLimit = 79;
constexpr size_t AlternativeLimit = 511;
constexpr size_t TermLimit = 159;

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `a` and `b` are equal without regard to ASCII letter case.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix` without regard to ASCII letter case.
bool startsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The bit of key `c` (already upper-cased), or 0 when `c` is no key.
KeySet keyBit(char c) {
  if (c >= '1' && c <= '8') return KeySet{1} << (c - '1');
  if (c >= 'A' && c <= 'X') return KeySet{1} << (c - 'A' + 8);
  return 0;
}

// The level named by `classPart`: a decimal number up to 65535, or a class name or alias.
std::optional<uint16_t> parseLevel(std::string_view classPart, const AccessClassTable& classes) {
  if (classPart.empty() || classPart[0] < '0' || classPart[0] > '9') {
    return classes.levelOf(classPart);
  }
  uint32_t value = 0;
  for (char c : classPart) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// The comparisons a term may ask for, named by its leading run of "=><!".
enum class Comparison { AtLeast, Equal, Above, Below, AtMost, NotEqual, Invalid };

Comparison comparisonOf(std::string_view run) {
  if (run.empty() || run == ">=") return Comparison::AtLeast;
  if (run == "=") return Comparison::Equal;
  if (run == ">") return Comparison::Above;
  if (run == "<") return Comparison::Below;
  if (run == "<=") return Comparison::AtMost;
  if (run == "<>" || run == "!=") return Comparison::NotEqual;
  return Comparison::Invalid;
}

bool compareLevels(Comparison comparison, uint16_t level, uint16_t termLevel) {
  switch (comparison) {
    case Comparison::AtLeast: return level >= termLevel;
    case Comparison::Equal: return level == termLevel;
    case Comparison::Above: return level > termLevel;
    case Comparison::Below: return level < termLevel;
    case Comparison::AtMost: return level <= termLevel;
    case Comparison::NotEqual: return level != termLevel;
    case Comparison::Invalid: break;
  }
  return false;
}

// True when the single term `term` grants access to `level` with `keys`.
bool termGrants(std::string_view term, uint16_t level, KeySet keys,
                const AccessClassTable& classes) {
  if (equalIgnoringCase(term, "NoAccess") || startsIgnoringCase(term, "name=") ||
      startsIgnoringCase(term, "alias=")) {
    return false;
  }
  size_t operatorEnd = term.find_first_not_of("=><!");
  if (operatorEnd == std::string_view::npos) operatorEnd = term.size();
  Comparison comparison = comparisonOf(term.substr(0, operatorEnd));
  if (comparison == Comparison::Invalid) return false;
  auto wanted = parseClassAndKeys(term.substr(operatorEnd), classes, true);
  if (!wanted) return false;
  return compareLevels(comparison, level, wanted->level) &&
         (keys & wanted->required) == wanted->required && (keys & wanted->forbidden) == 0;
}

// True when every "&"-separated term of `alternative` grants access; an empty term denies.
bool alternativeGrants(std::string_view alternative, uint16_t level, KeySet keys,
                       const AccessClassTable& classes) {
  for (;;) {
    size_t end = alternative.find('&');
    std::string_view term = alternative.substr(0, end);
    if (term.empty()) return false;
    if (!termGrants(term.substr(0, TermLimit), level, keys, classes)) return false;
    if (end == std::string_view::npos || end + 1 == alternative.size()) return true;
    alternative.remove_prefix(end + 1);
  }
}

}  // namespace

bool AccessClassTable::load(std::string_view baseName) {
  *this = AccessClassTable();
  std::vector<uint8_t> buffer;
  if (!readBoardFile(defaultExtension(baseName, ".DAT"), 15, buffer)) return false;
  Bytes data(buffer);
  if (data.size() < HeaderSize || *readU32(data, 0) != AccessSignature) return false;
  size_t first = *readU16(data, FirstRecordAt);
  size_t count = *readU16(data, CountAt);
  size_t recordSize = *readU16(data, RecordSizeAt);
  size_t heapLength = *readU16(data, HeapLengthAt);
  size_t heapStart = first + count * recordSize;
  if (data.size() < heapStart + heapLength) return false;
  if (count > 0 && recordSize < MinRecordSize) return false;

  Bytes heap = data.subspan(heapStart, heapLength);
  std::vector<AccessClass> classes;
  classes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Bytes record = data.subspan(first + i * recordSize, recordSize);
    auto name = heapText(heap, *readU16(record, NameAt));
    auto alias = heapText(heap, *readU16(record, AliasAt));
    if (!name || !alias) return false;
    classes.push_back({*readU16(record, LevelAt), static_cast<char>(*readU8(record, KeyAt)),
                       *name, *alias});
  }
  // The views stay valid when the vector is moved into place: its storage does not change.
  buffer_ = std::move(buffer);
  classes_ = std::move(classes);
  return true;
}

std::optional<uint16_t> AccessClassTable::levelOf(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  for (const AccessClass& accessClass : classes_) {
    if (equalIgnoringCase(accessClass.name, name) || equalIgnoringCase(accessClass.alias, name)) {
      return accessClass.level;
    }
  }
  return std::nullopt;
}

std::optional<ClassAndKeys> parseClassAndKeys(std::string_view text,
                                              const AccessClassTable& classes,
                                              bool allowForbidden) {
  ClassAndKeys result;
  size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    bool forbidNext = false;
    for (char c : text.substr(slash + 1)) {
      c = upperAscii(c);
      if (c == '!') {
        if (!allowForbidden) return std::nullopt;
        forbidNext = true;
        continue;
      }
      KeySet bit = keyBit(c);
      if (bit == 0) return std::nullopt;
      (forbidNext ? result.forbidden : result.required) |= bit;
      forbidNext = false;
    }
  }
  auto level = parseLevel(text.substr(0, slash).substr(0, ClassPartLimit), classes);
  if (!level) return std::nullopt;
  result.level = *level;
  return result;
}

bool checkAccess(std::string_view acs, uint16_t level, KeySet keys,
                 const AccessClassTable& classes) {
  if (acs.empty()) return false;
  for (;;) {
    size_t end = acs.find('|');
    std::string_view alternative = acs.substr(0, end);
    if (alternative.empty()) return false;
    if (alternativeGrants(alternative.substr(0, AlternativeLimit), level, keys, classes)) {
      return true;
    }
    if (end == std::string_view::npos || end + 1 == acs.size()) return false;
    acs.remove_prefix(end + 1);
  }
}

}  // namespace zub
