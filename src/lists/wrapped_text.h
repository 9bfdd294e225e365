// Writing an entry text between the margins of a list section.
#pragma once

#include <string_view>

namespace zub {

class SharedFile;

// Writes `text` (lines separated by "\n", ending with one) wrapped between `left` and `right`:
// the first line may use `right` characters, every further line starts with `left` blanks and
// may use right - left characters; lines break at the last run of blanks that fits, or are cut
// hard when no blank does. A `left` of -1 writes the text unchanged.
void writeWrapped(SharedFile& out, std::string_view text, int left, int right);

}  // namespace zub
