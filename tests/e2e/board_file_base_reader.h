// Reads a compiled file base the way the board's own programs do, to check what zub wrote: each
// master-index entry is followed through its area number to the area's database, opened under
// the name the board opens (on the Unix port exactly as spelled), and through its record number
// to the record, stepping by the record size that the record's length byte gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "maxdata/parameter_file.h"

namespace zub::test {

// Where a path stored in the board's files lies on this machine.
using StoredPathMap = std::function<std::filesystem::path(const std::string& stored)>;

// One master-index entry with the record it leads to.
struct ResolvedEntry {
  std::string name;  // as stored in the index (at most 12 characters)
  uint16_t area = 0;
  uint16_t record = 0;
  uint16_t flags = 0;
  uint32_t size = 0;
  std::string description;
  std::string directory;  // the directory text of a name given with a path; else empty
  std::string acs;
};

// Every entry of the master index `masterIndex` of the board whose file-area data has the host
// base name `areaData` (".dat" is appended), resolved as the board of `layout` resolves it. Fails
// the test for every entry that leads to no record of its name, for an index out of name order,
// for an entry of an area the board never indexes, and for a record whose texts cannot be read
// or whose access string is not its area's.
std::vector<ResolvedEntry> resolveMasterIndex(const std::filesystem::path& areaData,
                                              BoardLayout layout, const StoredPathMap& map,
                                              const std::filesystem::path& masterIndex);

}  // namespace zub::test
