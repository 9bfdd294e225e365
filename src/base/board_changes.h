// The changes a dry run would make to the board, counted as each is reported, for the summary
// that ends the dry run.
#pragma once

#include <cstdint>
#include <string>

namespace zub {

enum class BoardChange { Adoption, Removal, Erasure, Announcement };

// Counts `count` changes of the kind `change`.
void countBoardChange(BoardChange change, uint32_t count = 1);

// The summary of the changes counted: "Dry run: would adopt 2 files, remove 1 catalogue line,
// erase 0 files and announce 3 files; nothing was changed".
std::string boardChangeSummary();

}  // namespace zub
