// The board's compiled parameter file (.PRM): loaded whole into memory, read for the few fields
// ZUB needs (board files, system directory, the default dating of file areas).
//
// Two layouts exist. Files compiled on DOS or OS/2 keep the string heap at offset 829 and the
// fields at the offsets below; files compiled by the board's Unix port keep the heap at 826 and
// every field from byte 511 on 3 bytes lower. The heap offset tells them apart (826 = Unix).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zub {

// How the board's compiler laid out its files; the file-area data follows the parameter file.
enum class BoardLayout { Dos, Unix };

// Bits of `boardFlags`.
enum BoardFlag : uint16_t {
  DefaultDirDates = 0x0200,  // areas without a dating bit take their dates from the directory
};

// The parameter file in memory. Created empty; `load` fills it once.
class ParameterFile {
 public:
  // Reads `path` (".PRM" appended when its file name has no extension) with deny-write sharing
  // and up to 15 retries. True on success. False when the file cannot be opened or read, its id
  // is not "M", its version not 9, or the heap or one of the strings ZUB reads lies outside the
  // file or is not terminated; the object is then empty. Reports nothing itself.
  bool load(std::string_view path);

  // True once `load` has succeeded.
  bool loaded() const { return !buffer_.empty(); }
  // The layout found by `load` (Dos while empty).
  BoardLayout layout() const { return layout_; }

  // The flag word; 0 while empty.
  uint16_t boardFlags() const { return boardFlags_; }
  // True when `boardFlags` carries DefaultDirDates.
  bool defaultDirDates() const { return (boardFlags_ & DefaultDirDates) != 0; }

  // Texts of the string heap, as the board stored them (DOS or Unix path text); views into the
  // loaded buffer, valid while this object lives and is not reloaded. Empty while not loaded.
  // The board's system directory; file names are appended to it directly.
  std::string_view systemPath() const { return systemPath_; }
  // Base name of the access-class file.
  std::string_view accessFileName() const { return accessFileName_; }
  // The board's echo-toss log; may be empty.
  std::string_view echoTossLogName() const { return echoTossLogName_; }
  // Base name of the file-area data (.DAT and .IDX).
  std::string_view areaFileName() const { return areaFileName_; }

 private:
  std::vector<uint8_t> buffer_;
  BoardLayout layout_ = BoardLayout::Dos;
  uint16_t boardFlags_ = 0;
  std::string_view systemPath_;
  std::string_view accessFileName_;
  std::string_view echoTossLogName_;
  std::string_view areaFileName_;
};

}  // namespace zub
