/*
 * Routes what the area scan produces into the list section's outputs. The AllFiles and NewFiles
 * lists are written through their tracker and stream, and the web pages and OkFile stream are fed
 * where they are selected. selectListStreams must run for each area before the other calls,
 * because they write only to the streams it left set. Hidden divisions are counted in
 * divisionSkip, so whole nested subtrees stay out of the AllFiles list. New-file counts gathered
 * by writeEntry are added up by writeAreaTotals at the end of the area.
 */
#include "lists/list_writer.h"

#include <algorithm>

#include "lists/list_boxes.h"
#include "lists/wrapped_text.h"
#include "maxdata/access_classes.h"
#include "maxdata/area_data.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr uint32_t SecondsPerDay = 86400;

void writeTotalsLine(SharedFile& out, const char* what, uint32_t files, uint32_t bytes,
                     bool noDates) {
  if (noDates) {
    out.print("\n%21s%lu %s in this area\n\n\n", "", static_cast<unsigned long>(files), what);
  } else {
    out.print("\n%21s%lu %s in this area (%lu KBytes)\n\n\n", "", static_cast<unsigned long>(files),
              what, static_cast<unsigned long>(kilobytesOf(bytes)));
  }
}

}  // namespace

void selectListStreams(SectionLists& lists) {
  const auto stream = [&lists](const std::unique_ptr<ReplacementFile>& list, uint16_t bit) {
    // A stream is set only when its list was created and the area's output bits select it. A null
    // stream makes the writers below skip that list.
    return list && (lists.areaOutputs & bit) ? &list->file() : nullptr;
  };
  lists.allStream = stream(lists.allList, SelectAllFiles);
  lists.newStream = stream(lists.newList, SelectNewFiles);
  lists.okStream = stream(lists.okList, SelectOkFile);
}

bool isNewFile(const ListSection& section, uint32_t arrivalDate) {
  const uint32_t now = currentTime();
  // Age is counted in whole days, rounded down. A file 36 hours old is 1 day old, so it is new
  // when newDays is 1.
  const uint32_t age = now > arrivalDate ? (now - arrivalDate) / SecondsPerDay : 0;
  return age <= section.newDays;
}

void openDivision(SectionLists& lists, std::string name, std::string description,
                  std::string_view acs, const AccessClassTable& classes) {
  // The web pages see every division along with its access result, even when the list hides it.
  if (lists.web) {
    lists.web->openDivision(
        name, description,
        checkAccess(acs, lists.config.privLevel, lists.config.privKeys, classes));
  }
  if (!lists.allTracker) return;
  // Once a division is hidden, every division nested in it also increments divisionSkip. For
  // example, opening hidden A and then B gives 2, and the matching closes bring it back to 0
  // without touching the tracker.
  if (lists.divisionSkip == 0 &&
      checkAccess(acs, lists.config.privLevel, lists.config.privKeys, classes)) {
    lists.allTracker->openDivision(std::move(name), std::move(description));
  } else {
    ++lists.divisionSkip;
  }
}

void closeDivision(SectionLists& lists) {
  if (lists.web) lists.web->closeDivision();
  if (!lists.allTracker) return;
  if (lists.divisionSkip > 0) {
    --lists.divisionSkip;
    return;
  }
  lists.allTracker->closeDivision(lists.allList ? &lists.allList->file() : nullptr);
}

void writeAllFilesAreaHeader(SectionLists& lists, const AreaBox& area) {
  // This requires allTracker and allStream to be set. Pending division boxes come before the area
  // box so the area shows inside them.
  lists.allTracker->writePendingDivisions(*lists.allStream);
  writeAreaBox(*lists.allStream, area.name, area.description, area.online);
}

void writeEntry(SectionLists& lists, std::string& text, size_t nameLength, uint32_t arrivalDate,
                uint32_t size, const AreaBox& area) {
  // The marker column is max(nameLength, 12) + 17. An 8-character name puts it at 29 and a
  // 20-character name at 37; text shorter than that is left unmarked.
  const size_t marker = std::max<size_t>(nameLength, 12) + 17;
  const bool isNew = isNewFile(lists.config, arrivalDate);
  if (marker < text.size()) text[marker] = isNew ? '*' : ' ';
  if (isNew && lists.newStream) {
    // The NewFiles area box is written at most once per area, and only once a new entry exists.
    // Areas with no new files therefore leave no trace in that list.
    if (!lists.areaNewHeaderWritten) {
      writeAreaBox(*lists.newStream, area.name, area.description, area.online);
      lists.areaNewHeaderWritten = 1;
    }
    writeWrapped(*lists.newStream, text, lists.config.wrapLeft, lists.config.wrapRight);
    ++lists.areaNewFiles;
    lists.areaNewBytes += size;
  }
  if (lists.allStream) {
    writeWrapped(*lists.allStream, text, lists.config.wrapLeft, lists.config.wrapRight);
  }
}

void writeCommentLine(SectionLists& lists, std::string_view line) {
  if (lists.web && (lists.areaOutputs & SelectWebFiles)) lists.web->writeComment(line);
  if (!lists.allStream) return;
  lists.allStream->write(line);
  lists.allStream->write("\n");
}

void writeAreaTotals(SectionLists& lists, const ListedArea& area, uint32_t files,
                     uint32_t bytes) {
  // The KB grand totals add each area's kilobytesOf value, not the bytes.
  const bool noDates = (area.modeFlags & AreaNoDates) != 0;
  if (lists.web && (lists.areaOutputs & SelectWebFiles)) lists.web->endArea(files, bytes);
  if (lists.allStream) {
    lists.allTracker->addListedArea(area, files, bytes);
    writeTotalsLine(*lists.allStream, "files", files, bytes, noDates);
    lists.allFilesTotal += files;
    lists.allKbTotal += kilobytesOf(bytes);
  }
  // areaNewHeaderWritten is set only when newStream was non-null, so newStream and newTracker are
  // in use here.
  if (lists.areaNewHeaderWritten) {
    lists.newTracker->addListedArea(area, lists.areaNewFiles, lists.areaNewBytes);
    writeTotalsLine(*lists.newStream, "new files", lists.areaNewFiles, lists.areaNewBytes,
                    noDates);
    lists.newFilesTotal += lists.areaNewFiles;
    lists.newKbTotal += kilobytesOf(lists.areaNewBytes);
  }
}

}  // namespace zub
