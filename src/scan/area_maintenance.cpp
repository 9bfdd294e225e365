// Maintenance decisions of an area and the tests of the names a catalogue can carry.
#include "scan/area_maintenance.h"

#include <algorithm>

#include "base/path_utils.h"
#include "filebase/file_entry.h"
#include "platform/platform.h"

namespace zub {
namespace {

// The token that the No... lists hold to leave read-only (CD-ROM) areas alone.
constexpr std::string_view CdRomToken = "<CDROM>";

// True when `name` is taken by `yes` and not by `no`.
bool takenBy(std::string_view name, const StringList& yes, const StringList& no) {
  return matchesAny(name, yes) && !matchesAny(name, no);
}

}  // namespace

CatalogueAccess catalogueAccess(std::string_view cataloguePath) {
  int status = pathStatus(cataloguePath);
  std::string_view written = cataloguePath;
  if (status == 0) {
    written = directoryPart(cataloguePath);
    status = pathStatus(written);
  }
  CatalogueAccess access;
  // The read-only attribute is the sysop's: such a catalogue is kept as it is, silently. What
  // this process may write is another matter: a catalogue of another user that this one may not
  // write has no read-only attribute.
  if (!(status & PathWritable)) return access;
  access.writable = mayWrite(written, &access.refusal);
  return access;
}

MaintenanceDecisions decideMaintenance(const GlobalSettings& settings, std::string_view areaName,
                                       bool readOnlyArea) {
  MaintenanceDecisions decisions;
  decisions.adopt = (!readOnlyArea || !matchesAny(CdRomToken, settings.noAdopt)) &&
                    takenBy(areaName, settings.adopt, settings.noAdopt);
  decisions.kill =
      !readOnlyArea && takenBy(areaName, settings.killOrphans, settings.noKillOrphans);
  decisions.removeMissing = (!readOnlyArea || !matchesAny(CdRomToken, settings.noRemMis)) &&
                            takenBy(areaName, settings.remMis, settings.noRemMis);
  return decisions;
}

bool matchesFilePattern(std::string_view name, const StringList& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [name](const std::string& pattern) { return wildMatch(name, pattern); });
}

bool catalogueCanName(std::string_view name) {
  if (name.empty() || name.size() > MaxEntryNameLength) return false;
  const auto first = static_cast<unsigned char>(name.front());
  // "-" alone would be followed by blanks: a line that begins so is a comment, never an entry.
  if (first < 33 || first > 126 || name == "-") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 127 || byte == '"' || c == ':' || c == '*' || c == '?' ||
           isPathSeparator(c);
  });
}

}  // namespace zub
