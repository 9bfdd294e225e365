// Descriptions of adopted files read from the archive in process, with libarchive: no program
// runs and nothing is written to disk. The formats read are zip, 7z, rar (up to 4 and 5), lha/lzh,
// cab and tar, the tar also compressed with gzip, bzip2 or xz.
//
// The reader walks the archive's entries and takes the first FILE_ID.DIZ at the top level, in any
// letter case, else the first DESC.SDI, reading it as an extracted FILE_ID.DIZ is read (DOS text,
// at most DescriptionTextMax characters; see diz_text.h). Only regular files count: links,
// directories, devices and encrypted entries are passed over, an entry inside a directory is not
// at the top level, and an archive inside the archive is not opened. Reading stops at the limits
// of ArchiveReadLimits, so that no upload can stall the run or exhaust its memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub {

// How far the reader goes into one archive. The defaults leave every ordinary upload whole.
struct ArchiveReadLimits {
  uint32_t entries = 10000;                  // entry headers read
  uint64_t archiveBytes = 64 * 1024 * 1024;  // bytes read from the archive file
  uint32_t entryBytes = 64 * 1024;           // bytes read from one description entry
  std::chrono::milliseconds time{5000};      // wall-clock time for the whole archive
};

// The description packed into the archive `archivePath` (a DOS or host path), with
// `keepLineFeeds` false (MultiLineDesc off) its line feeds turned into blanks. None when
// libarchive does not recognise the file as an archive of the formats above, or the file cannot
// be opened: another route may try it then. An empty text when the archive is recognised but
// yields no description (none inside, only damaged or encrypted ones, a limit reached first).
std::optional<std::string> readBuiltinDescription(std::string_view archivePath,
                                                  bool keepLineFeeds,
                                                  const ArchiveReadLimits& limits = {});

}  // namespace zub
