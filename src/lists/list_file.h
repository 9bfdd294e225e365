// Creating and finishing the list files: header files, the generated-by line and title, and the
// closing summary, grand totals and trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/path_utils.h"

namespace zub {

class SharedFile;
class ListTracker;

enum class ListKind { AllFiles, NewFiles };

// Reports "Creating <path>", creates the list file and copies the header files into it. Ends the
// run with exit code 252 when the file cannot be created. Returns the open file.
std::unique_ptr<SharedFile> createListFile(std::string_view path, const StringList& headers);

// Creates an AllFiles or NewFiles list: createListFile, the generated-by line and the title with
// `newDays`; the file is closed again.
void createList(std::string_view path, const StringList& headers, ListKind kind, int newDays);

// Opens `path` for appending as the lists are written (deny write, 60 retries); null on failure.
std::unique_ptr<SharedFile> openListForAppend(std::string_view path);

// Finishes a list: the summary of `tracker`, the grand totals and the trailer, then closes the
// file. `stream` is reopened from `path` when it is not open; a list that cannot be reopened
// gets nothing more. A write that failed on the way is reported ("Error writing <path>").
void finishList(std::unique_ptr<SharedFile>& stream, std::string_view path,
                const ListTracker& tracker, uint32_t filesTotal, uint32_t kilobytesTotal);

}  // namespace zub
