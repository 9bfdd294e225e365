// Creating, finishing and publishing the list files: header files, the generated-by line and
// title, the closing summary, grand totals and trailer. A list is written as a new file beside the
// old one and takes its place in one rename once every list of the run is finished, so callers
// never see a list half written and a run that ends early leaves the old lists as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/path_utils.h"
#include "config/settings.h"

namespace zub {

class ReplacementFile;
class SharedFile;
class ListTracker;
struct SectionLists;

enum class ListKind { AllFiles, NewFiles };

// Makes `list` write in `charset`: the lists are composed in code page 437, and with UTF-8 each
// byte from 128 up becomes the character it stands for (the boxes box-drawing characters), so
// lines keep their widths in characters; control characters stay as they are.
void useListCharset(SharedFile& list, ListCharset charset);

// Reports "Creating <path>", creates the new file of the list `path` (beside the file that a
// link at `path` leads to, so the link stays) and copies the header files into it, in `charset`.
// Ends the run with exit code 252 ("Error: Can't open <path>") when it cannot be created.
// Returns the open list; the list takes the old one's place only through publishList, and is
// removed with the object otherwise.
std::unique_ptr<ReplacementFile> createListFile(std::string_view path, const StringList& headers,
                                                ListCharset charset = ListCharset::Cp437);

// Creates an AllFiles or NewFiles list: createListFile, then the generated-by line and the title
// with `newDays`.
std::unique_ptr<ReplacementFile> createList(std::string_view path, const StringList& headers,
                                            ListKind kind, int newDays,
                                            ListCharset charset = ListCharset::Cp437);

// Finishes the section's lists: the summaries, grand totals and trailers of the AllFiles and
// NewFiles lists (their trackers are freed), then every list of the section is completed, not yet
// put in place. Returns false when a list could not be written whole: each such list is reported
// ("Error writing <path>") and its new file removed.
bool finishSectionLists(SectionLists& lists);

// Puts a completed list in the place of the old one, in one rename. False (reported as "Error
// writing <path>", the old list left in place) when that fails.
bool publishList(ReplacementFile& list, std::string_view path);

}  // namespace zub
