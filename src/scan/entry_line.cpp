// The per-file steps of the area scan: finding the file of a catalogue entry, and building the
// entry's list line while counting it, noting it for announcement and compiling it.
#include <cstdio>

#include "base/console.h"
#include "base/dates.h"
#include "base/path_utils.h"
#include "filebase/catalogue.h"
#include "platform/platform.h"
#include "scan/area_scan.h"

namespace zub {
namespace {

// Width of the name column of a list line; longer names push the rest to the right.
constexpr size_t NameColumn = 12;

// Starts `line` with the name padded to the name column.
void startLine(std::string& line, std::string_view name) {
  line.assign(name);
  if (name.size() < NameColumn) line.append(NameColumn - name.size(), ' ');
}

}  // namespace

EntryFound resolveEntry(ScanContext& context, std::string_view catalogueName) {
  const bool dirDates = (context.effectiveAttributes & AreaDirDates) != 0;
  // The directory part ends at the last separator, or without one at the first colon.
  const std::string_view directory = directoryPart(catalogueName);
  EntryFound found = EntryFound::Found;
  if (!directory.empty()) {
    // A name with its own directory is looked up on disk; the area's directory is not involved.
    context.current = &context.scratch;
    context.scratch.name.assign(catalogueName.substr(directory.size()));
    context.entryPath.assign(directory);
    if (dirDates) {
      PathDetails details;
      if (pathStatus(catalogueName, &details) & PathIsFile) {
        context.scratch.size = details.size;
        context.scratch.fileDate = details.modified;
        context.scratch.arrivalDate = 0;
      } else {
        found = EntryFound::Missing;
      }
    }
  } else {
    context.entryPath.clear();
    FileEntry* record = nullptr;
    if (dirDates && context.hasDirectory) {
      record = context.directory.findDirEntry(catalogueName, true);
    }
    if (record != nullptr) {
      context.current = record;
    } else {
      if (dirDates) found = EntryFound::Missing;
      context.current = &context.scratch;
      context.scratch.name.assign(catalogueName);
    }
  }
  if (!dirDates || found == EntryFound::Missing) {
    context.current->size = 0;
    context.current->arrivalDate = 0;
    context.current->fileDate = 0;
  }
  return found;
}

void processEntry(ScanContext& context, std::string& line, std::string_view name,
                  std::string_view description, uint16_t entryFlags, bool force) {
  const FileEntry& entry = *context.current;
  startLine(line, name);
  if (entryFlags & EntryFileMissing) {
    line.append("        (missing)  ");
  } else {
    ++context.areaFiles;
    context.areaBytes += entry.size;
    if (context.effectiveAttributes & AreaNoDates) {
      line.append(" ------- --------  ");
    } else {
      char columns[32];
      const int length = std::snprintf(columns, sizeof columns, "%8lu ",
                                       static_cast<unsigned long>(entry.size));
      line.append(columns, static_cast<size_t>(length));
      line.append(formatDate(entry.fileDate, globalDateStyle()));
      line.append("  ");
      collectNewFile(context.announcements, context.in.announceDates, context.area.name, name,
                     entry.size, entry.arrivalDate, description, force);
    }
  }
  line.append(description);
  line.push_back('\n');

  if (FileBaseCompiler* compiler = context.in.compiler) {
    const InsertResult inserted = compiler->insertEntry(
        name, entryFlags, dosFromCalendar(entry.arrivalDate), dosFromCalendar(entry.fileDate),
        entry.size, description, context.area.acs, context.entryPath);
    if (inserted != InsertResult::Inserted) {
      const std::string fileName(name);
      reportMessage("Error: FB cannot insert data for %s\n", fileName.c_str());
    }
  }
}

}  // namespace zub
