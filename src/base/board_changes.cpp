/*
 * Keeps one running total per kind of board change, which countBoardChange adds to and
 * boardChangeSummary reads; nothing here resets the totals.
 */
#include "base/board_changes.h"

#include <array>

namespace zub {
namespace {

// Indexed by the BoardChange value, one slot for each of its four kinds.
std::array<uint32_t, 4> counted{};

// "<count> <noun>" with the noun's plural when the count is not 1.
std::string counting(uint32_t count, const char* noun, const char* plural) {
  // For example, 1 gives "1 catalogue line", while 0 gives "0 catalogue lines".
  return std::to_string(count) + " " + (count == 1 ? noun : plural);
}

}  // namespace

void countBoardChange(BoardChange change, uint32_t count) {
  counted[static_cast<size_t>(change)] += count;
}

std::string boardChangeSummary() {
  const auto of = [](BoardChange change) { return counted[static_cast<size_t>(change)]; };
  return "Dry run: would adopt " + counting(of(BoardChange::Adoption), "file", "files") +
         ", remove " + counting(of(BoardChange::Removal), "catalogue line", "catalogue lines") +
         ", erase " + counting(of(BoardChange::Erasure), "file", "files") + " and announce " +
         counting(of(BoardChange::Announcement), "file", "files") + "; nothing was changed";
}

}  // namespace zub
