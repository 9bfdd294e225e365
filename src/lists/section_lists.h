// The lists of one list section while a run writes them: the new files of its AllFiles, NewFiles
// and OkFile lists, the streams of those the current area goes into, the trackers of the list
// summaries and the counters of the area being written. The section itself (its paths, privilege
// and selections) is configuration and stays unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "config/settings.h"
#include "lists/list_tracker.h"
#include "lists/web_lists.h"
#include "platform/platform.h"

namespace zub {

// Bits of SectionLists::areaOutputs: the lists the current area goes into.
// SelectWebFiles: the section's web pages and feed (HtmlFiles, NewFilesFeed).
enum AreaSelection : uint16_t {
  SelectAllFiles = 1,
  SelectNewFiles = 2,
  SelectOkFile = 4,
  SelectWebFiles = 8,
};

struct SectionLists {
  // REQUIRES: `config` outlives the lists.
  explicit SectionLists(const ListSection& config) : config(config) {}

  const ListSection& config;
  std::unique_ptr<ListTracker> allTracker;  // summary of the AllFiles list while it is written
  std::unique_ptr<ListTracker> newTracker;  // summary of the NewFiles list
  uint16_t divisionSkip = 0;  // depth of the divisions hidden from the section around the area
  uint16_t areaOutputs = 0;   // AreaSelection bits of the current area
  uint32_t areaNewFiles = 0;
  uint32_t areaNewBytes = 0;
  uint32_t areaNewHeaderWritten = 0;
  uint32_t allFilesTotal = 0;
  uint32_t allKbTotal = 0;
  uint32_t newFilesTotal = 0;
  uint32_t newKbTotal = 0;
  // The new files of the section's lists, open from their creation until they are finished.
  std::unique_ptr<ReplacementFile> allList;
  std::unique_ptr<ReplacementFile> newList;
  std::unique_ptr<ReplacementFile> okList;
  // The streams of the lists the current area goes into (AreaSelection); null for the others.
  SharedFile* allStream = nullptr;
  SharedFile* newStream = nullptr;
  SharedFile* okStream = nullptr;
  std::unique_ptr<WebLists> web;  // the web pages and feed, when the section has them
};

}  // namespace zub
