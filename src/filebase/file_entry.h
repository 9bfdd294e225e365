// The record of one file while an area is processed: the area scan, the file lists, the
// announcements and the file-base compiler pass it around, and the directory catalogue keeps one
// for every file of a download directory.
#pragma once

#include <cstdint>
#include <string>

namespace zub {

// Longest file name a catalogue line and the file base hold: names live in 144-byte DOS
// buffers, terminator included. A directory file with a longer name can only be an orphan.
constexpr size_t MaxEntryNameLength = 143;

struct FileEntry {
  std::string name;          // the file name without directory, 1..143 characters in a catalogue
  int32_t claimed = 0;       // 1 once a catalogue entry has taken this directory file
  uint32_t size = 0;         // size in bytes
  uint32_t arrivalDate = 0;  // calendar time the file arrived; 0 = not known (use fileDate)
  uint32_t fileDate = 0;     // calendar time of the last write or the catalogue's date column
};

}  // namespace zub
