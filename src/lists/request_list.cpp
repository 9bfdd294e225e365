// The OkFile request list: created before the area scan with the header files, the magic-name
// lines and, in master-index mode, the index line; then one line per area during the scan.
#include "lists/request_list.h"

#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/path_utils.h"
#include "lists/list_file.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr int MagicFileRetries = 60;
constexpr size_t MagicLineMax = 255;

constexpr bool isFieldGap(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The first three fields of a magic-file line; further fields are ignored.
std::vector<std::string_view> magicFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (fields.size() < 3) {
    while (i < line.size() && isFieldGap(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !isFieldGap(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// True when the directory entry `name` matches the last part of a magic specification, as a
// directory search matches it: "*" any run of characters, "?" any one character, letters without
// regard to ASCII case; what the name leaves unused of the pattern may be one "." and wildcards
// (so "*.*" also finds names without an extension). Unlike the list patterns, a "*" may take
// back what it passed over, so "ZUB*.ZIP" finds ZUB_1.40.ZIP.
bool searchPatternMatches(std::string_view name, std::string_view pattern) {
  size_t n = 0;
  size_t p = 0;
  size_t starPattern = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(name[n]))) {
      ++n;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      n = ++starName;
    } else {
      return false;
    }
  }
  if (p < pattern.size() && pattern[p] == '.') ++p;
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

// The newest file matching `specification`, by its name as the directory holds it. Times are
// compared as the DOS file system keeps them (even seconds); a later match replaces the kept one
// only when strictly later. Of equal times the name first in byte order stays: a Linux directory
// returns its entries in an order of its own, and this keeps the choice the same on every run.
// A name with a control character never matches (an upload called "X\n@KEY C:\SECRET" would
// write a request line of its own choosing), nor one with a DOS separator or colon (the mailer
// would read "x\..\..\SECRET" as a path out of the directory).
std::optional<std::string> newestMatch(std::string_view specification) {
  const std::string_view pattern = fileNamePart(specification);
  std::optional<std::string> kept;
  uint32_t keptTime = 0;
  searchNormalFiles(directoryPart(specification), [&](const FoundFile& file) {
    if (holdsControlCharacter(file.name) || file.name.find_first_of("\\:") != std::string::npos ||
        !searchPatternMatches(file.name, pattern)) {
      return;
    }
    const uint32_t time = file.modified & ~1u;
    if (!kept || time > keptTime || (time == keptTime && file.name < *kept)) {
      kept = std::string(file.name);
      keptTime = time;
    }
  });
  return kept;
}

// Writes the line of one magic-file line to `okFile` and reports it; warns when the
// specification matches nothing. Comments and lines of fewer than two fields are skipped.
void writeMagicLine(SharedFile& okFile, std::string_view line) {
  const std::vector<std::string_view> fields = magicFields(line);
  if (fields.size() < 2 || fields[0].front() == ';') return;
  const std::string magic(fields[0]);
  const std::string specification(fields[1]);
  const std::optional<std::string> newest = newestMatch(specification);
  if (!newest) {
    reportMessage("Warning: No %s for magic %s\n", specification.c_str(), magic.c_str());
    return;
  }
  const std::string path = std::string(directoryPart(specification)) + *newest;
  if (fields.size() > 2) {
    okFile.print("@%s !%s %s\n", magic.c_str(), std::string(fields[2]).c_str(), path.c_str());
  } else {
    okFile.print("@%s %s\n", magic.c_str(), path.c_str());
  }
  reportMessage("Magic %c: %s %s\n", fields.size() > 2 ? '*' : ' ', magic.c_str(), path.c_str());
}

// Writes the lines of the magic file `magicPath`, then one empty line. A magic file that cannot
// be opened is reported and skipped.
void writeMagicFile(SharedFile& okFile, const std::string& magicPath) {
  auto magicFile = openShared(magicPath, "rt", Sharing::DenyWrite, MagicFileRetries);
  if (!magicFile) {
    reportMessage("Error: Can't open %s\n", magicPath.c_str());
    reportMessage("  %s\n", explainFailure(magicPath).c_str());
    return;
  }
  std::string line;
  while (magicFile->readLine(line, MagicLineMax)) writeMagicLine(okFile, line);
  okFile.write("\n");
}

}  // namespace

std::unique_ptr<ReplacementFile> createRequestList(const ListSection& section,
                                                   std::string_view systemPath) {
  auto okList = createListFile(*section.okFilePath, section.okHeaders);
  SharedFile& okFile = okList->file();
  for (const std::string& magicPath : section.magicFiles) writeMagicFile(okFile, magicPath);
  if (section.okMode == OkMaxFiles) {
    okFile.print("*%sUniFiles.Idx\n", std::string(systemPath).c_str());
  }
  return okList;
}

void writeRequestListAreaLine(SectionLists& lists, std::string_view downloadPath) {
  SharedFile& okFile = *lists.okStream;
  switch (lists.config.okMode) {
    case OkWildcard:
      okFile.write(downloadPath);
      okFile.write("*.*\n");
      break;
    case OkDirsOnly:
      okFile.write(downloadPath.substr(0, downloadPath.empty() ? 0 : downloadPath.size() - 1));
      okFile.write("\n");
      break;
    case OkDirsSlash:
      okFile.write(downloadPath);
      okFile.write("\n");
      break;
    default:
      break;
  }
}

}  // namespace zub
