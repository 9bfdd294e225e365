// Files the library writes whole under a temporary name in an area's directory before it gives
// them their real name (a message, a new base), and the removal of those a killed run left.
//
// A temporary name is ".zub-<process id>-<count>.tmp". The leading dot keeps it out of listings
// that skip hidden files; it ends neither in ".msg" nor in ".sqd"/".sqi", so no tosser, scanner or
// reader takes it for a message or a base; and the exact pattern tells it apart from anything
// else that lives in a message directory. While its writer lives, a temporary file is locked: a
// whole-file flock(2) lock, or for the data file of a new base the record lock on byte 0 that a
// base's writers hold. A temporary file that nobody locks belongs to a writer that is gone.
#pragma once

#include <string>
#include <string_view>

#include "msgapi/posix_file.h"

namespace zub {

// How a temporary file shows that its writer lives.
enum class TemporaryLock {
  WholeFile,  // an flock(2) lock
  FirstByte,  // the record lock of a Squish base's data file (lockFirstByte)
};

// True when `name` (a file name without directory) has the form of a temporary name.
bool isTemporaryName(std::string_view name);

// Creates a new, empty temporary file in `directory`, opened for reading and writing, with an
// exclusive create that follows no link, and locks it with `lock`. Returns the descriptor and
// sets `path`; an invalid descriptor with `error` set on failure. The lock lasts until the
// descriptor is closed (or the record lock released).
UniqueFd createTemporaryFile(const std::string& directory, TemporaryLock lock, std::string& path,
                             MsgApiError& error);

// Removes from `directory` the temporary files that no live writer locks. A temporary name that
// shares its file with another name (a message or base that a killed run had linked into place
// before it could remove the temporary name) loses only that name. Only names are removed; no file
// is written. Failures are ignored: a leftover takes room but harms nothing.
void removeLeftoverTemporaryFiles(const std::string& directory);

}  // namespace zub
