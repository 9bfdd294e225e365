#include "lists/list_writer.h"

#include <algorithm>

#include "driver/settings.h"
#include "lists/list_boxes.h"
#include "lists/list_file.h"
#include "lists/wrapped_text.h"
#include "maxdata/access_classes.h"
#include "maxdata/area_data.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr uint32_t SecondsPerDay = 86400;

// Whole days from `arrivalDate` to now; a date in the future is 0 days old.
uint32_t ageInDays(uint32_t arrivalDate) {
  uint32_t now = currentTime();
  return now > arrivalDate ? (now - arrivalDate) / SecondsPerDay : 0;
}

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

void openDivision(ListSection& section, std::string name, std::string description,
                  std::string_view acs, const AccessClassTable& classes) {
  if (!section.allTracker) return;
  if (section.divisionSkip == 0 &&
      checkAccess(acs, section.privLevel, section.privKeys, classes)) {
    section.allTracker->openDivision(std::move(name), std::move(description));
  } else {
    ++section.divisionSkip;
  }
}

void closeDivision(ListSection& section) {
  if (!section.allTracker) return;
  if (section.divisionSkip > 0) {
    --section.divisionSkip;
    return;
  }
  if (!section.allStream) section.allStream = openListForAppend(*section.allFilesPath);
  section.allTracker->closeDivision(section.allStream.get());
}

void writeAllFilesAreaHeader(ListSection& section, const AreaBox& area) {
  section.allTracker->writePendingDivisions(*section.allStream);
  writeAreaBox(*section.allStream, area.name, area.description, area.online);
}

void writeEntry(ListSection& section, std::string& text, size_t nameLength, uint32_t arrivalDate,
                uint32_t size, const AreaBox& area) {
  const size_t marker = std::max<size_t>(nameLength, 12) + 17;
  const bool isNew = ageInDays(arrivalDate) <= section.newDays;
  if (marker < text.size()) text[marker] = isNew ? '*' : ' ';
  if (isNew && section.newStream) {
    if (!section.areaNewHeaderWritten) {
      writeAreaBox(*section.newStream, area.name, area.description, area.online);
      section.areaNewHeaderWritten = 1;
    }
    writeWrapped(*section.newStream, text, section.wrapLeft, section.wrapRight);
    ++section.areaNewFiles;
    section.areaNewBytes += size;
  }
  if (section.allStream) writeWrapped(*section.allStream, text, section.wrapLeft, section.wrapRight);
}

void writeCommentLine(ListSection& section, std::string_view line) {
  if (!section.allStream) return;
  section.allStream->write(line);
  section.allStream->write("\n");
}

void writeAreaTotals(ListSection& section, const ListedArea& area, uint32_t files,
                     uint32_t bytes) {
  const bool noDates = (area.modeFlags & AreaNoDates) != 0;
  if (section.allStream) {
    section.allTracker->addListedArea(area, files, bytes);
    writeTotalsLine(*section.allStream, "files", files, bytes, noDates);
    section.allFilesTotal += files;
    section.allKbTotal += kilobytesOf(bytes);
  }
  if (section.areaNewHeaderWritten) {
    section.newTracker->addListedArea(area, section.areaNewFiles, section.areaNewBytes);
    writeTotalsLine(*section.newStream, "new files", section.areaNewFiles, section.areaNewBytes,
                    noDates);
    section.newFilesTotal += section.areaNewFiles;
    section.newKbTotal += kilobytesOf(section.areaNewBytes);
  }
}

}  // namespace zub
