// The board's compiled file-area data: the .DAT file of area and division records and the .IDX
// file that gives each record's offset. AreaDataReader hands out the records in file order or by
// record number; it reports nothing itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maxdata/parameter_file.h"

namespace zub {

class SharedFile;

// Bits of `FileArea::attributes`.
enum AreaAttribute : uint16_t {
  AreaNoDirDatabase = 0x0001,  // no file database when the area has no filesBbsPath
  AreaCdRom = 0x0004,          // read-only media even when the directory is writable
  AreaDirDates = 0x0010,       // sizes and dates from the directory
  AreaNoDates = 0x0020,        // no sizes or dates
  AreaListDates = 0x0040,      // sizes and dates from the catalogue lines, in dateStyle
  AreaNoIndex = 0x0400,        // left out of the master indexes
  AreaDivisionBegin = 0x4000,  // the record opens a division
  AreaDivisionEnd = 0x8000,    // the record closes a division
};
// The three dating bits; none set leaves the dating to the record's user.
constexpr uint16_t AreaDatingBits = AreaDirDates | AreaNoDates | AreaListDates;
// Either division bit marks a division record.
constexpr uint16_t AreaDivisionBits = AreaDivisionBegin | AreaDivisionEnd;

// One area or division record.
struct FileArea {
  uint16_t index = 0;          // record number, 0 for the first record, divisions counted
  std::string name;            // area tag (dotted inside divisions)
  std::string acs;             // access-control string
  std::string downloadPath;    // directory of the area's files; names are appended directly
  std::string filesBbsPath;    // catalogue file; empty: downloadPath + "FILES.BBS"
  std::string description;
  uint16_t attributes = 0;     // AreaAttribute bits
  int16_t dateStyle = 0;       // style of the catalogue dates of an AreaListDates area
  uint16_t divisionDepth = 0;  // nesting depth; a division-begin record has the depth before it

  // True for a division-begin or division-end record.
  bool isDivision() const { return (attributes & AreaDivisionBits) != 0; }
};

// Results of openAreaData.
enum AreaDataOpen : int {
  AreaDataOpened = 0,
  AreaDataCannotOpen = -1,    // the .DAT file cannot be opened or read
  AreaDataNoSignature = -2,   // the file is too short to hold its signature
  AreaDataBadSignature = -3,  // the signature is wrong
  AreaDataCutShort = -4,      // a record runs past the end of the file (the board rewriting it)
};

// Reader of one board's file-area data. Open, read forward or by index, close.
class AreaDataReader {
 public:
  AreaDataReader();
  ~AreaDataReader();
  AreaDataReader(const AreaDataReader&) = delete;
  AreaDataReader& operator=(const AreaDataReader&) = delete;

  // Opens `baseName` (".DAT" appended when it has no extension), deny-write with up to 30
  // retries, checks its signature and that the end of the file cuts no record short, as it does
  // while the board is rewriting the file (a record whose values are out of range ends the
  // sequence there instead, and what follows it is not looked at). `layout` is the parameter
  // file's: it fixes the size of the override entries. Any earlier open is closed first.
  AreaDataOpen openAreaData(std::string_view baseName, BoardLayout layout);

  // The next record after the current position, its index one above the last; with
  // `skipDivisions` division records are passed over (each still takes an index). None at the
  // end of the file, at the first record whose values are out of range, or when not open.
  std::optional<FileArea> nextArea(bool skipDivisions);

  // The record numbered `i`, found through the .IDX file (the base name's extension replaced by
  // ".IDX"); reading goes on after it. None when the entry or the record cannot be read, or the
  // record is a division.
  std::optional<FileArea> byIndex(uint16_t i);

  // The index of the record read last; 0xFFFF before the first.
  uint16_t currentIndex() const { return currentIndex_; }

  // Closes the file and frees its data. Idempotent.
  void closeAreaData();

 private:
  enum class RecordRead { Read, End, OutOfRange, CutShort };
  // Reads the record at the current position into `area` and moves past it.
  RecordRead readRecord(FileArea& area);

  std::string baseName_;
  std::unique_ptr<SharedFile> file_;  // held open for its deny-write lock
  std::vector<uint8_t> data_;         // the whole .DAT file
  size_t position_ = 0;               // offset of the next record
  size_t overrideSize_ = 8;
  uint16_t currentIndex_ = 0xFFFF;
};

}  // namespace zub
