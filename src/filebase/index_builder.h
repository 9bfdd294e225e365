// The index entries of the file base: the 16-byte IndexEntry of the area .IDX files and the
// master indexes, the IndexBuilder that holds every entry of a run in memory, and writeIndex,
// which sorts a range of the builder in place and writes it to an index file (and, for the
// master indexes, to the unique index with one entry per name).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zub {

class SharedFile;

// Width of the name field of index entries and .DAT records.
constexpr size_t IndexNameSize = 12;

// One index entry, stored as it is written: 12 name bytes (upper-cased, NUL-filled, no
// terminator when the name has 12 characters), area number, record number in the area's .DAT.
struct IndexEntry {
  std::array<char, IndexNameSize> name{};
  uint16_t area = 0;
  uint16_t record = 0;
};
static_assert(sizeof(IndexEntry) == 16, "index entries are 16 bytes in memory");

// The name field of `name`: a-z upper-cased, cut to 12 bytes, NUL-filled.
std::array<char, IndexNameSize> indexName(std::string_view name);

// The stored name of `entry` (up to its first NUL, at most 12 characters).
std::string_view storedName(const IndexEntry& entry);

// Called for the duplicates found while the unique index is written: first with the entry kept
// (`kept` true, once per group), then with each entry left out (`kept` false).
using DuplicateReporter = std::function<void(const IndexEntry& entry, bool kept)>;

// Every index entry of the run, in blocks of 1000 entries allocated as needed. Positions count
// from 0 over the whole run.
class IndexBuilder {
 public:
  static constexpr size_t BlockSize = 1000;

  void add(const IndexEntry& entry);
  // Forgets the entries from `position` on (nothing when `position` is not below the count).
  void dropFrom(size_t position);
  size_t count() const { return count_; }
  const IndexEntry& at(size_t position) const;
  // The entries from `position` on, as runs that each lie in one piece of memory: the part of
  // every block from there on. Whoever sorts them in place changes no position that matters:
  // an area's entries stay within the area's range.
  std::vector<std::span<IndexEntry>> runsFrom(size_t position);

 private:
  std::vector<std::unique_ptr<std::array<IndexEntry, BlockSize>>> blocks_;
  size_t count_ = 0;
};

enum class WriteIndexResult : int { Written = 0, Failed = -1 };

// Writes the entries of `builder` from `first` on to `index`, sorted by name (unsigned bytes up
// to the first NUL), then by area number and record number. With `unique` also writes the unique
// index there: of each run of equal names only the first entry, with `reporter` (when given)
// told of every entry left out. The entries are sorted where they lie (their order in the builder
// changes, their range does not). Failed when a write failed; the caller creates, completes and
// puts the files in place.
WriteIndexResult writeIndex(IndexBuilder& builder, size_t first, SharedFile& index,
                            SharedFile* unique = nullptr,
                            const DuplicateReporter* reporter = nullptr);

}  // namespace zub
