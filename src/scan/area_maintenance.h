// The catalogue maintenance of an area: whether orphan files are adopted or erased and lines of
// missing files removed, and which names a catalogue can carry.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"

namespace zub {

struct MaintenanceDecisions {
  bool adopt = false;
  bool kill = false;
  bool removeMissing = false;
  // Why the orphans that Adopt asks for cannot be catalogued (the system's reason): each is
  // then reported by name. Empty when they are adopted, or when nothing is asked.
  std::string adoptRefused;

  bool any() const { return adopt || kill || removeMissing; }
};

// Whether this run may write the catalogue at `cataloguePath`.
struct CatalogueAccess {
  bool writable = false;
  // Why this process may not write it although the sysop did not make it read-only (the
  // system's reason: "Permission denied"); empty when it may, or when it is read-only (the
  // sysop's way of keeping it as it is) or its directory is missing.
  std::string refusal;
};

// Whether the catalogue at `cataloguePath` can be written: it exists, is not read-only and this
// process may write it, or it does not exist and the same holds for the directory part of its
// path.
CatalogueAccess catalogueAccess(std::string_view cataloguePath);

// The decisions for the area `areaName` from Adopt, KillOrphans and RemMis with their No...
// lists. A read-only area is never killed in; it is adopted in and cleaned of missing lines
// unless the No... list holds "<CDROM>". REQUIRES: the area takes dates from its directory and
// its catalogue can be written (otherwise nothing is maintained).
MaintenanceDecisions decideMaintenance(const GlobalSettings& settings, std::string_view areaName,
                                       bool readOnlyArea);

// True when `name` matches one of `patterns` by wildcard (file-name exclusion lists, where a
// name beginning with "<" is a name like any other).
bool matchesFilePattern(std::string_view name, const StringList& patterns);

// True when a catalogue line written for `name` reads back as an entry of that file in its
// directory: at most MaxEntryNameLength characters, starting with a printable character other
// than the blank, not "-" alone, holding no blank, quote, control character, path separator,
// colon or DOS wildcard. Other names would be appended again on every run, or name some other path or a
// pattern.
bool catalogueCanName(std::string_view name);

}  // namespace zub
