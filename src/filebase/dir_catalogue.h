// The directory catalogue: one download directory read into memory once, as FileEntry records
// sorted by name, looked up by binary search and walked in name order, each record remembering
// whether a catalogue entry has claimed it. Also entryForPath, the FileEntry of a catalogue name
// that carries its own directory part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/file_entry.h"

namespace zub {

// Name order: A-Z folded to a-z, then unsigned bytes; a prefix comes first, so "_" sorts before
// the letters. Names equal but for letter case (possible on Linux) follow in byte order. Returns
// <0, 0 or >0 for the folded comparison only.
int compareNames(std::string_view a, std::string_view b);

class DirCatalogue {
 public:
  DirCatalogue() = default;

  // The record of `name` in name order (the exact spelling when several names differ only in
  // letter case, else the first of them in byte order), now marked claimed. None when there is
  // no such file, or when it was already claimed and `unclaimedOnly` is set.
  FileEntry* findDirEntry(std::string_view name, bool unclaimedOnly);
  // The next record in name order (the first with `restart`), none after the last. The walk
  // position belongs to this catalogue.
  FileEntry* nextDirEntry(bool restart);
  // Releases the records.
  void freeDirCatalogue();

  // The records whose names equal `name` without regard to letter case, in byte order: more
  // than one when the directory holds the name in several letter cases.
  std::vector<const FileEntry*> caseVariants(std::string_view name) const;
  // True when some name of the directory exists in more than one letter case.
  bool hasCaseVariants() const;

  size_t size() const { return entries_.size(); }
  // True when the directory could not be read: the catalogue is empty, but not because the
  // directory holds no files.
  bool searchFailed() const { return searchFailed_; }

 private:
  friend DirCatalogue buildDirCatalogue(std::string_view directory);

  std::vector<FileEntry> entries_;  // in name order
  size_t position_ = 0;
  bool searchFailed_ = false;
};

// Reports that the download directory `downloadPath` of the area `areaName` cannot be read:
// "Error: cannot access dir "<path>"" and a second line with the area, the host path and why.
void reportUnreadableDownloadDirectory(std::string_view areaName, std::string_view downloadPath);

// Reads the normal files of `directory` (regular files, not hidden ones, no subdirectories) into
// a sorted catalogue, possibly empty. Every name the directory holds is kept as it is, also one
// that no catalogue line can name (longer than MaxEntryNameLength, or holding a control
// character): such files are orphans, which the scan must still see.
DirCatalogue buildDirCatalogue(std::string_view directory);

enum class EntryLookup { FromDisk, WithoutDisk };

// What entryForPath makes of a catalogue name.
struct PathEntry {
  std::string directory;  // the directory part with its separator; empty when there is none
  FileEntry entry;        // name = the file-name part
  bool exists = true;     // false when looked up on disk and not a regular file
};

// Splits `catalogueName` at its last separator (or, without one, its first colon) and makes the
// entry of the file: claimed, with size and file date from disk (FromDisk) or zero
// (WithoutDisk). None when the directory part or the file name is 144 characters or longer.
std::optional<PathEntry> entryForPath(std::string_view catalogueName, EntryLookup lookup);

}  // namespace zub
