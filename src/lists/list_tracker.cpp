/*
 * Keeps one list's open divisions and its summary rows as the scan moves through areas. Divisions
 * form a stack: openDivision pushes a pending entry, writePendingDivisions writes the opening
 * boxes of every pending one once an area inside them is shown, and closeDivision pops the
 * innermost one, writing its closing box only if its opening box was written. Each area's files
 * and bytes go into the innermost division and then move outward as divisions close. The summary
 * rows point at ListedArea objects, which must outlive the tracker.
 */
#include "lists/list_tracker.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/ascii_case.h"
#include "lists/list_boxes.h"
#include "maxdata/area_data.h"
#include "platform/platform.h"

namespace zub {

void ListTracker::openDivision(std::string name, std::string description) {
  divisions_.push_back({0, 0, std::move(name), std::move(description)});
}

void ListTracker::closeDivision(SharedFile* out) {
  if (divisions_.empty()) return;
  // The popped division sat at index size()-1, which equals the new size(). So it was shown
  // exactly when that index is below firstUnshown_. With A and B open and firstUnshown_ 1, closing
  // B writes no box, but its totals still reach A.
  Division closed = std::move(divisions_.back());
  divisions_.pop_back();
  bool shown = divisions_.size() < firstUnshown_;
  if (shown && out != nullptr) writeDivisionCloseBox(*out, closed.name, closed.files, closed.bytes);
  if (!divisions_.empty()) {
    divisions_.back().files += closed.files;
    divisions_.back().bytes += closed.bytes;
  }
  // This keeps firstUnshown_ within the stack after a shown division is popped, so a division
  // opened next starts out pending.
  firstUnshown_ = std::min(firstUnshown_, divisions_.size());
}

void ListTracker::writePendingDivisions(SharedFile& out) {
  for (size_t i = firstUnshown_; i < divisions_.size(); ++i) {
    writeDivisionOpenBox(out, divisions_[i].name, divisions_[i].description);
  }
  // After this call every open division counts as shown, and a second call writes nothing until
  // another division opens.
  firstUnshown_ = divisions_.size();
}

void ListTracker::addListedArea(const ListedArea& area, uint32_t files, uint32_t bytes) {
  rows_.push_back({&area, files, bytes});
  if (!divisions_.empty()) {
    divisions_.back().files += files;
    divisions_.back().bytes += bytes;
  }
}

void ListTracker::writeSummary(SharedFile& out) const {
  const std::string rule(79, '-');
  out.print("\n\n%28s Summary of %lu areas:\n\n\n", "", static_cast<unsigned long>(rows_.size()));
  out.write("Tag                  Description                               Files       Size\n");
  out.write(rule + "\n\n");

  // The group names written so far, one per depth.
  std::vector<std::string> groups;
  // A name such as "Games.Dos.Arcade" prints "Games" at depth 0 and "Dos" at depth 1, then the
  // leaf "Arcade" indented by 2. A group line is printed only when it differs, ignoring case, from
  // the group last printed at that depth; resize drops the deeper groups.
  for (const SummaryRow& row : rows_) {
    std::string_view rest = row.area->name;
    int depth = 0;
    // A leading dot stops the split, so ".x" is a leaf at depth 0.
    for (size_t dot = rest.find('.'); dot != std::string_view::npos && dot > 0;
         dot = rest.find('.')) {
      std::string_view group = rest.substr(0, dot);
      if (static_cast<size_t>(depth) >= groups.size() || !equalIgnoringCase(groups[depth], group)) {
        groups.resize(depth);
        groups.emplace_back(group);
        out.print("%*s%.*s\n", depth, "", static_cast<int>(group.size()), group.data());
      }
      ++depth;
      rest.remove_prefix(dot + 1);
    }
    const std::string leaf(rest);
    // Names get at least 12-depth columns and the description fills the rest up to 60. A
    // 5-character leaf at depth 2 is padded to 10, which leaves a description width of 59-2-10 =
    // 47.
    int nameWidth = std::max(12 - depth, static_cast<int>(leaf.size()));
    int descriptionWidth = std::max(59 - depth - nameWidth, 0);
    // Areas flagged AreaNoDates show no size column.
    if (row.area->modeFlags & AreaNoDates) {
      out.print("%*s%-*s %-*.*s %7lu\n", depth, "", nameWidth, leaf.c_str(), descriptionWidth,
                descriptionWidth, row.area->description.c_str(),
                static_cast<unsigned long>(row.files));
    } else {
      out.print("%*s%-*s %-*.*s %7lu %7lu KB\n", depth, "", nameWidth, leaf.c_str(),
                descriptionWidth, descriptionWidth, row.area->description.c_str(),
                static_cast<unsigned long>(row.files),
                static_cast<unsigned long>(kilobytesOf(row.bytes)));
    }
  }
  out.write("\n" + rule + "\n");
}

}  // namespace zub
