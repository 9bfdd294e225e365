// The board's reading of a compiled file base: master index, area data, .dat records, .dmp texts.
#include "board_file_base_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "maxdata/area_data.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// What the board knows of its own file base: the record's field offsets and the names it opens.
struct BoardRules {
  size_t recordSize;
  size_t size;
  size_t description;
  size_t directory;
  const char* defaultCatalogue;
  const char* datExtension;
  const char* dmpExtension;
};
constexpr BoardRules DosRules{64, 34, 42, 46, "FILES.BBS", ".DAT", ".DMP"};
constexpr BoardRules UnixRules{68, 36, 44, 48, "files.bbs", ".dat", ".dmp"};
constexpr size_t FlagsAt = 14;
constexpr size_t AcsAt = 16;

uint16_t word(const std::string& data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}
uint32_t dword(const std::string& data, size_t at) {
  return word(data, at) | static_cast<uint32_t>(word(data, at + 2)) << 16;
}

// The stored `path` with the extension of its file name replaced by `extension`.
std::string withExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

// The .dmp text at `offset`; none when it does not lie whole in the file. Offset 0 is the empty
// text the file begins with.
std::optional<std::string> dmpText(const std::string& dmp, uint32_t offset) {
  if (offset == 0) return std::string();
  if (offset + 2 > dmp.size()) return std::nullopt;
  const uint16_t length = word(dmp, offset);
  if (length == 0 || dmp.size() - offset - 2 < length || dmp[offset + 1 + length] != '\0') {
    return std::nullopt;
  }
  return dmp.substr(offset + 2, length - 1u);
}

// The 12-byte name field up to its first NUL.
std::string nameField(const std::string& data, size_t at) {
  const std::string field = data.substr(at, 12);
  return field.substr(0, field.find('\0'));
}

// One area's database as the board opens it.
struct AreaDatabase {
  FileArea area;
  std::string dat;  // empty when the board finds no .dat
  std::string dmp;
  size_t recordSize = 0;
};

}  // namespace

std::vector<ResolvedEntry> resolveMasterIndex(const fs::path& areaData, BoardLayout layout,
                                              const StoredPathMap& map,
                                              const fs::path& masterIndex) {
  const BoardRules& rules = layout == BoardLayout::Unix ? UnixRules : DosRules;
  std::map<uint16_t, AreaDatabase> areas;
  AreaDataReader reader;
  EXPECT_EQ(reader.openAreaData(areaData.string(), layout), AreaDataOpened) << areaData;
  while (std::optional<FileArea> area = reader.nextArea(true)) {
    AreaDatabase& database = areas[area->index];
    database.area = *area;
    const std::string catalogue = area->filesBbsPath.empty()
                                      ? area->downloadPath + rules.defaultCatalogue
                                      : area->filesBbsPath;
    const fs::path dat = map(withExtension(catalogue, rules.datExtension));
    if (!fs::exists(dat)) continue;
    database.dat = readFile(dat);
    database.dmp = readFile(map(withExtension(catalogue, rules.dmpExtension)));
    if (database.dat.empty()) continue;
    database.recordSize = static_cast<unsigned char>(database.dat[13]);
    EXPECT_EQ(database.recordSize, rules.recordSize) << dat;
    EXPECT_EQ(database.dat.size() % rules.recordSize, 0u) << dat;
  }
  reader.closeAreaData();

  std::vector<ResolvedEntry> resolved;
  const std::string index = readFile(masterIndex);
  EXPECT_EQ(index.size() % 16, 0u) << masterIndex;
  std::string previous;
  for (size_t at = 0; at + 16 <= index.size(); at += 16) {
    ResolvedEntry entry;
    entry.name = nameField(index, at);
    entry.area = word(index, at + 12);
    entry.record = word(index, at + 14);
    SCOPED_TRACE(entry.name + " area " + std::to_string(entry.area) + " record " +
                 std::to_string(entry.record));
    // The board looks names up by halving the index: it must be in name order.
    EXPECT_LE(previous, entry.name);
    previous = entry.name;
    const auto found = areas.find(entry.area);
    if (found == areas.end()) {
      ADD_FAILURE() << "no such area";
      continue;
    }
    const AreaDatabase& database = found->second;
    EXPECT_EQ(database.area.attributes & AreaNoIndex, 0) << "an area the board never indexes";
    const size_t start = static_cast<size_t>(entry.record) * database.recordSize;
    if (database.recordSize < 14 || start + database.recordSize > database.dat.size()) {
      ADD_FAILURE() << "no such record in the area's database";
      continue;
    }
    const std::string record = database.dat.substr(start, database.recordSize);
    EXPECT_EQ(static_cast<unsigned char>(record[13]), database.recordSize);
    EXPECT_EQ(nameField(record, 0), entry.name) << "the record has another name";
    entry.flags = word(record, FlagsAt);
    entry.size = dword(record, rules.size);
    const std::optional<std::string> description = dmpText(database.dmp, dword(record, rules.description));
    const std::optional<std::string> directory = dmpText(database.dmp, dword(record, rules.directory));
    const std::optional<std::string> acs = dmpText(database.dmp, dword(record, AcsAt));
    if (!description || !directory || !acs) {
      ADD_FAILURE() << "a text of the record lies outside the .dmp";
      continue;
    }
    entry.description = *description;
    entry.directory = *directory;
    entry.acs = *acs;
    EXPECT_EQ(entry.acs, database.area.acs);
    resolved.push_back(entry);
  }
  return resolved;
}

}  // namespace zub::test
