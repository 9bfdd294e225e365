// The OkFile request list of a list section: the header files, one line per magic name (an alias
// for the newest file matching a specification), the master-index line, and one line per area.
#pragma once

#include <memory>
#include <string_view>

#include "config/settings.h"
#include "lists/section_lists.h"

namespace zub {

// Creates the section's OkFile as a new list (createListFile): "Creating <path>", the OkHeader
// files, the magic-name lines of every MagicFile, the index line "*<systemPath>UniFiles.Idx" in
// OkMaxFiles mode. Requires section.okFilePath. Ends the run with exit code 252 when the file
// cannot be created. Returns the open list.
std::unique_ptr<ReplacementFile> createRequestList(const ListSection& section,
                                                   std::string_view systemPath);

// Writes the per-area line of the section's okMode for an area with `downloadPath` into
// lists.okStream, which the caller has selected; OkMaxFiles writes none.
void writeRequestListAreaLine(SectionLists& lists, std::string_view downloadPath);

}  // namespace zub
