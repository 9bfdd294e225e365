// The state of one AllFiles or NewFiles list across the scan: the divisions open around the
// current area (shown or still pending), and the rows of the closing summary.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zub {

class SharedFile;

// One area the scan processed, as the summaries show it. The run keeps all of them in one
// ListedAreas collection; summary rows point into it.
struct ListedArea {
  std::string name;
  std::string description;
  uint16_t modeFlags = 0;  // the area's attributes as the scan settled them
};

// A deque keeps the addresses of its elements when it grows.
using ListedAreas = std::deque<ListedArea>;

class ListTracker {
 public:
  // A division begins (and the section may see it): it becomes the innermost open division,
  // pending until an area inside it is shown.
  void openDivision(std::string name, std::string description);

  // The innermost open division ends: its closing box goes to `out` (when not null) if its
  // opening box was written; its totals move to the enclosing division.
  void closeDivision(SharedFile* out);

  // Writes the opening boxes of the open divisions not shown yet, outermost first.
  void writePendingDivisions(SharedFile& out);

  // Adds a summary row for `area` and counts its files and bytes in the innermost division.
  void addListedArea(const ListedArea& area, uint32_t files, uint32_t bytes);

  // Writes the closing summary: area names grouped by their dotted prefixes.
  void writeSummary(SharedFile& out) const;

  bool hasOpenDivision() const { return !divisions_.empty(); }

 private:
  struct Division {
    uint32_t files = 0;
    uint32_t bytes = 0;
    std::string name;
    std::string description;
  };
  struct SummaryRow {
    const ListedArea* area;
    uint32_t files;
    uint32_t bytes;
  };

  std::vector<SummaryRow> rows_;
  // Open divisions, outermost first; those from firstUnshown_ on have not had their opening box
  // written (firstUnshown_ == size() when none is pending).
  std::vector<Division> divisions_;
  size_t firstUnshown_ = 0;
};

}  // namespace zub
