// Builders of the board's compiled files for the tests, in the DOS layout (and the Unix sizes
// where a test asks for them), written byte by byte from the record layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zub::test {

// Fields of a parameter file; the strings go into its heap.
struct ParameterSpec {
  uint16_t boardFlags = 0;
  std::string systemPath;
  std::string accessFileName;
  std::string echoTossLogName;
  std::string areaFileName;
};

// Where the parameter file's fields lie in the DOS layout.
constexpr size_t DosHeapOffset = 829;
constexpr size_t DosBoardFlagsAt = 503;
constexpr size_t DosSystemPathAt = 553;
constexpr size_t DosAccessFileNameAt = 615;
constexpr size_t DosEchoTossLogNameAt = 637;
constexpr size_t DosAreaFileNameAt = 825;

// A DOS-layout parameter file: id "M", version 9, heap at 829 beginning with a NUL byte.
std::string dosParameterFile(const ParameterSpec& spec);

// One record of the file-area data.
struct AreaSpec {
  std::string name;
  std::string acs;
  std::string downloadPath;
  std::string filesBbsPath;
  std::string description;
  uint16_t attributes = 0;
  int16_t dateStyle = 0;
  uint16_t divisionDepth = 0;
  uint16_t fixedLength = 64;    // above 64: the extra bytes are filled with 0xEE
  uint16_t overrideCount = 0;   // entries filled with 0xDD
};

// The .DAT file holding `areas` with override entries of `overrideSize` bytes; `offsets`
// receives each record's offset.
std::string areaDataFile(const std::vector<AreaSpec>& areas, size_t overrideSize,
                         std::vector<uint32_t>& offsets);

// The .IDX file for the record offsets `offsets` (24-byte entries, offset at byte 20).
std::string areaIndexFile(const std::vector<uint32_t>& offsets);

// One privilege class.
struct ClassSpec {
  uint16_t level = 0;
  char key = 0;
  std::string name;
  std::string alias;
};

// An access-class file with records of `recordSize` bytes (46 in the DOS layout), the first at
// offset 12.
std::string accessClassFile(const std::vector<ClassSpec>& classes, uint16_t recordSize = 46);

// A change to a valid board file that must make its load fail, named in test output.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};
inline void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

// Overwrites the little-endian 16-bit word at `at` of `file`.
inline void putWord(std::string& file, size_t at, uint16_t value) {
  file[at] = static_cast<char>(value & 0xFF);
  file[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace zub::test
