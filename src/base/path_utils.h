// Path-text and name-pattern helpers: splitting DOS path text, extensions, and the single-pass
// wildcard match used for every file-name and area-name pattern.
//
// Both "\" and "/" separate path components here, as in the platform layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zub {

// A list of texts: patterns, commands, header files.
using StringList = std::vector<std::string>;

// True when `name` matches `pattern` ("*" and "?"), letters compared without regard to ASCII
// case, in one forward pass that never backtracks.
bool wildMatch(std::string_view name, std::string_view pattern);

// True when some pattern of `patterns` matches `name`. A name that begins with "<" (a token such
// as "<CDROM>") is compared whole, without regard to case, never with wildcards.
bool matchesAny(std::string_view name, const StringList& patterns);

// `path` with `extension` (dot included) appended when it has none.
std::string defaultExtension(std::string_view path, std::string_view extension);

// `path` with its extension replaced by `extension`, or `extension` appended when it has none.
std::string replaceExtension(std::string_view path, std::string_view extension);

// The leading directory text up to and including the last separator; without one, up to and
// including the first colon; else empty.
std::string_view directoryPart(std::string_view path);

// The file name: the text after directoryPart.
std::string_view fileNamePart(std::string_view path);

// True when `name` holds a control character (bytes 0 to 31 and 127, the line feed among them):
// no catalogue, list or request list may carry it.
bool holdsControlCharacter(std::string_view name);

}  // namespace zub
