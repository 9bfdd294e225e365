// The duplicate report, posted through the message composer.
#include "announce/duplicate_report.h"

#include <string>

#include "base/ascii_case.h"
#include "base/console.h"
#include "base/dates.h"
#include "base/path_utils.h"
#include "platform/platform.h"

namespace zub {

namespace {

// The pseudo-area name that asks an announcement area for the duplicate report.
constexpr std::string_view DupesToken = "<DUPES>";
// Characters of the download path kept in front of a reported file name.
constexpr size_t ReportedPathLength = 130;

// True when `path` begins with one of `prefixes`, A-Z case ignored.
bool beginsWithAny(std::string_view path, const StringList& prefixes) {
  // A prefix longer than the path cannot match and is skipped rather than compared.
  for (const std::string& prefix : prefixes) {
    if (prefix.size() <= path.size() && equalIgnoringCase(path.substr(0, prefix.size()), prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

DuplicateReport::DuplicateReport(const GlobalSettings& settings, std::vector<AnnounceArea>& areas,
                                 EchoTossLogFile& echoTossLog)
    : settings_(settings), areas_(areas), echoTossLog_(echoTossLog) {}

DuplicateReport::~DuplicateReport() = default;

bool DuplicateReport::openDuplicateReport(std::string_view areaFileName, BoardLayout layout) {
  count_ = 0;
  if (areaData_.openAreaData(areaFileName, layout) != AreaDataOpened) {
    reportMessage("ADAT Access error !\n");
    return false;
  }
  for (AnnounceArea& area : areas_) {
    // Every such area gets its own composer. The area is not opened until its first line.
    if (matchesAny(DupesToken, area.announce) && !matchesAny(DupesToken, area.noAnnounce)) {
      targets_.push_back(
          openComposer(area, static_cast<uint32_t>(settings_.msgSize), echoTossLog_));
    }
  }
  return !targets_.empty();
}

void DuplicateReport::reportDuplicate(std::string_view name, uint16_t areaNumber, bool kept) {
  // The count grows before the area lookup, so entries whose area is missing or excluded below
  // still count in the total.
  if (!kept) ++count_;
  const std::optional<FileArea> area = areaData_.byIndex(areaNumber);
  if (!area) {
    reportMessage("Error: cannot retrieve Max area data\n");
    return;
  }
  if (matchesAny(area->name, settings_.noAnnDupeTag)) return;

  // The download path is cut to 130 characters before the name is joined. NoAnnDupePath is matched
  // against this joined path, not the full one.
  std::string fullName = area->downloadPath.substr(0, ReportedPathLength);
  fullName += name;
  if (beginsWithAny(fullName, settings_.noAnnDupePath)) return;

  // A kept entry gets an extra CR and a "*" mark. Each line already ends in CR, so a blank line
  // stands before it.
  const char* lead = kept ? "\r" : "";
  const char mark = kept ? '*' : ' ';
  PathDetails details;
  // Size and date are shown only when the path names an existing file; otherwise "<missing>"
  // stands in their place.
  if (pathStatus(fullName, &details) & PathIsFile) {
    const std::string date = formatDosDate(dosFromCalendar(details.modified), globalDateStyle());
    for (auto& target : targets_) {
      addLine(*target, "", "%s%c %-12s %7lu %s  Area: %-8s", lead, mark, fullName.c_str(),
              static_cast<unsigned long>(details.size), date.c_str(), area->name.c_str());
    }
  } else {
    for (auto& target : targets_) {
      addLine(*target, "", "%s%c %-12s <missing>         Area: %-8s", lead, mark, fullName.c_str(),
              area->name.c_str());
    }
  }
}

void DuplicateReport::closeDuplicateReport() {
  for (auto& target : targets_) {
    // The dry-run note is printed per target. The composer itself posts nothing in a dry run.
    if (isDryRun()) {
      reportMessage("Would post the duplicate report (%lu left out of UniFiles.Idx) to %s\n",
                    static_cast<unsigned long>(count_),
                    announceAreaName(target->area()).c_str());
    }
    // In a target that received no duplicate lines, this totals line is the first line, so it is
    // what opens that area.
    addLine(*target, "", "\r\rTotal Dupes Removed from UniFiles.Idx: %lu\r",
            static_cast<unsigned long>(count_));
    // Posting happens here. A message that cannot be posted ends the run, so later targets are not
    // posted.
    closeComposer(std::move(target));
  }
  targets_.clear();
  areaData_.closeAreaData();
}

}  // namespace zub
