// The area scan: the one pass over the board's file areas that feeds the lists, maintains the
// catalogues and notes the files to announce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "announce/collector.h"
#include "lists/section_lists.h"
#include "scan/scan_context.h"

namespace zub {

// Walks every record of the file-area data: divisions go to the AllFiles lists, each area's
// catalogue is read against its directory, maintained as configured and written into the lists
// of the sections that take it. Returns the files noted for announcement, in the order found.
// Ends the run with exit code 253 when the area data cannot be opened.
AnnounceItems scanAreas(ScanContext& context, std::vector<SectionLists>& sections);

enum class EntryFound { Found, Missing };

// Finds the file of the catalogue name `catalogueName` in the current area: sets the context's
// current entry (a directory record, now claimed, or the scratch entry) and entry path. Only
// AreaDirDates areas have missing entries; a missing or undated entry has size and dates 0.
EntryFound resolveEntry(ScanContext& context, std::string_view catalogueName);

// The per-file step for the current entry, listed as `name` (the name as the catalogue writes
// it, so that the letter case on disk does not show): builds its list line into `line` (the
// missing, undated or dated form), counts it in the area's totals and offers it for announcement
// (`force` notes it whatever its date); inserts it into the file base when one is compiled.
void processEntry(ScanContext& context, std::string& line, std::string_view name,
                  std::string_view description, uint16_t entryFlags, bool force);

}  // namespace zub
