// Creating and finishing the list files: header files, the generated-by line and title, and the
// closing summary, grand totals and trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/path_utils.h"
#include "config/settings.h"

namespace zub {

class SharedFile;
class ListTracker;

enum class ListKind { AllFiles, NewFiles };

// Makes `list` write in `charset`: the lists are composed in code page 437, and with UTF-8 each
// byte from 128 up becomes the character it stands for (the boxes box-drawing characters), so
// lines keep their widths in characters; control characters stay as they are.
void useListCharset(SharedFile& list, ListCharset charset);

// Reports "Creating <path>", creates the list file and copies the header files into it, in
// `charset`. Ends the run with exit code 252 when the file cannot be created. Returns the open
// file.
std::unique_ptr<SharedFile> createListFile(std::string_view path, const StringList& headers,
                                           ListCharset charset = ListCharset::Cp437);

// Creates an AllFiles or NewFiles list: createListFile, the generated-by line and the title with
// `newDays`; the file is closed again.
void createList(std::string_view path, const StringList& headers, ListKind kind, int newDays,
                ListCharset charset = ListCharset::Cp437);

// Opens `path` for appending as the lists are written (deny write, 60 retries), writing in
// `charset`; null on failure.
std::unique_ptr<SharedFile> openListForAppend(std::string_view path,
                                              ListCharset charset = ListCharset::Cp437);

// Finishes a list: the summary of `tracker`, the grand totals and the trailer, then closes the
// file. `stream` is reopened from `path` when it is not open; a list that cannot be reopened
// gets nothing more. A write that failed on the way is reported ("Error writing <path>").
void finishList(std::unique_ptr<SharedFile>& stream, std::string_view path,
                const ListTracker& tracker, uint32_t filesTotal, uint32_t kilobytesTotal,
                ListCharset charset = ListCharset::Cp437);

}  // namespace zub
