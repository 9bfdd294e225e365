// Building, searching and walking the directory catalogue; entries for names with a path.
#include "filebase/dir_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "base/console.h"
#include "base/path_utils.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Only ASCII A-Z are folded. Every other byte, including bytes of 128 and above, is returned
// unchanged and later compared as unsigned, so "_" (0x5F) still sorts before "a" (0x61).
unsigned char foldedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Total order used for storage: name order, then bytes for names that differ only in case.
bool sortsBefore(const std::string& a, const std::string& b) {
  // Folded order decides first. std::string's < then breaks ties between case variants by unsigned
  // bytes, so "Readme" sorts before "readme" because 'R' (0x52) is less than 'r' (0x72).
  const int folded = compareNames(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

// The name of a record, or a sought name itself, for the searches below.
std::string_view nameOf(const FileEntry& entry) { return entry.name; }
std::string_view nameOf(std::string_view name) { return name; }

}  // namespace

// When one name is a prefix of the other, the shorter sorts first. For example, "abc" against
// "ABCD" matches on three folded bytes and then returns -1.
int compareNames(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = foldedByte(a[i]);
    const unsigned char y = foldedByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void reportUnreadableDownloadDirectory(std::string_view areaName, std::string_view downloadPath) {
  const std::string path(downloadPath);
  reportMessage("Error: cannot access dir \"%s\"\n", path.c_str());
  reportMessage("  area %.*s: %s\n", static_cast<int>(areaName.size()), areaName.data(),
                explainUnreadable(path, "not a directory").c_str());
}

DirCatalogue buildDirCatalogue(std::string_view directory) {
  DirCatalogue catalogue;
  std::vector<FileEntry> found;
  // An empty directory string means the current directory.
  const bool searched = searchNormalFiles(directory.empty() ? "." : directory,
                                          [&found](const FoundFile& file) {
    if (file.name.empty()) return;
    FileEntry& entry = found.emplace_back();
    entry.name.assign(file.name);
    // Sizes past 32 bits are kept at the largest value rather than wrapped to a small one.
    entry.size = static_cast<uint32_t>(std::min<uint64_t>(file.size, UINT32_MAX));
    entry.fileDate = file.modified;
  });
  // A failed search can still leave records that were found before the failure; this flag only
  // records that the search did not complete.
  catalogue.searchFailed_ = !searched;
  // Sort small indices rather than the records, then move each record once into place.
  std::vector<uint32_t> order(found.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&found](uint32_t a, uint32_t b) {
    return sortsBefore(found[a].name, found[b].name);
  });
  catalogue.entries_.reserve(found.size());
  for (uint32_t index : order) catalogue.entries_.push_back(std::move(found[index]));
  return catalogue;
}

// This relies on entries_ being in sortsBefore order, so all case variants of a name form one run.
// lower_bound under the folded comparison lands on the first of them in byte order.
FileEntry* DirCatalogue::findDirEntry(std::string_view name, bool unclaimedOnly) {
  const auto first = std::lower_bound(
      entries_.begin(), entries_.end(), name,
      [](const FileEntry& entry, std::string_view sought) {
        return compareNames(entry.name, sought) < 0;
      });
  if (first == entries_.end() || compareNames(first->name, name) != 0) return nullptr;
  auto chosen = first;
  for (auto it = first; it != entries_.end() && compareNames(it->name, name) == 0; ++it) {
    if (it->name == name) {
      chosen = it;
      break;
    }
  }
  if (unclaimedOnly && chosen->claimed) return nullptr;
  // The record is marked even when it was already claimed. Looking the name up again without
  // unclaimedOnly returns the same record.
  chosen->claimed = 1;
  return &*chosen;
}

std::vector<const FileEntry*> DirCatalogue::caseVariants(std::string_view name) const {
  // equal_range calls the comparator with its arguments in both orders. The generic lambda and the
  // nameOf overloads let it take a record or the sought name in either place.
  const auto [first, last] = std::equal_range(
      entries_.begin(), entries_.end(), name, [](const auto& a, const auto& b) {
        return compareNames(nameOf(a), nameOf(b)) < 0;
      });
  std::vector<const FileEntry*> variants;
  for (auto it = first; it != last; ++it) variants.push_back(&*it);
  return variants;
}

bool DirCatalogue::hasCaseVariants() const {
  // Case variants are adjacent in storage order, so checking neighbouring pairs finds any of them.
  return std::adjacent_find(entries_.begin(), entries_.end(),
                            [](const FileEntry& a, const FileEntry& b) {
                              return compareNames(a.name, b.name) == 0;
                            }) != entries_.end();
}

FileEntry* DirCatalogue::nextDirEntry(bool restart) {
  if (restart) position_ = 0;
  if (position_ >= entries_.size()) return nullptr;
  // The returned pointer points into entries_ and stays valid until freeDirCatalogue.
  return &entries_[position_++];
}

void DirCatalogue::freeDirCatalogue() {
  // Swapping with an empty vector releases the capacity as well, which clear() would keep.
  std::vector<FileEntry>().swap(entries_);
  position_ = 0;
}

std::optional<PathEntry> entryForPath(std::string_view catalogueName, EntryLookup lookup) {
  PathEntry result;
  const std::string_view directory = directoryPart(catalogueName);
  const std::string_view fileName = catalogueName.substr(directory.size());
  // Both parts are checked, so a long directory is rejected even when the file name itself is
  // short.
  if (directory.size() > MaxEntryNameLength || fileName.size() > MaxEntryNameLength) {
    return std::nullopt;
  }
  result.directory.assign(directory);
  result.entry.name.assign(fileName);
  result.entry.claimed = 1;
  // The size and date stay at FileEntry's defaults here.
  if (lookup == EntryLookup::WithoutDisk) return result;
  PathDetails details;
  const int status = pathStatus(catalogueName, &details);
  // Anything that is not a regular file, whether missing, a directory or unreadable, yields an
  // unclaimed entry without size or date. It is still returned, with exists set to false.
  if (!(status & PathIsFile)) {
    result.exists = false;
    result.entry.claimed = 0;
    return result;
  }
  result.entry.size = details.size;
  result.entry.fileDate = details.modified;
  return result;
}

}  // namespace zub
