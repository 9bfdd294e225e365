// The index entries of a run in memory, and the sorted index files written from them.
#include "filebase/index_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii_case.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Entries written to the file at a time: 512 entries make one 8192-byte buffer.
constexpr size_t EntriesPerWrite = 512;

// <0, 0 or >0: the 12 name bytes compared as unsigned characters up to the first NUL.
int compareStoredNames(const IndexEntry& a, const IndexEntry& b) {
  for (size_t i = 0; i < IndexNameSize; ++i) {
    const auto x = static_cast<unsigned char>(a.name[i]);
    const auto y = static_cast<unsigned char>(b.name[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Name order, then area number ascending; one name listed twice in an area keeps the order of
// its records.
bool sortsBefore(const IndexEntry* a, const IndexEntry* b) {
  const int names = compareStoredNames(*a, *b);
  if (names != 0) return names < 0;
  if (a->area != b->area) return a->area < b->area;
  return a->record < b->record;
}

// An entry to sort with the first 8 bytes of its name as a number that orders like the bytes.
// Most comparisons are decided by the keys alone, without reaching into the entries, which
// lie scattered over the blocks: for a million entries that saves most of the sort's cache
// misses. The comparison below returns exactly what sortsBefore returns, so the sort comes out
// the same.
struct SortItem {
  uint64_t key;
  const IndexEntry* entry;
};

// The first 8 name bytes of `entry` as a big-endian number, the bytes from its NUL on as 0.
uint64_t sortKey(const IndexEntry& entry) {
  uint64_t key = 0;
  size_t i = 0;
  for (; i < sizeof key && entry.name[i] != '\0'; ++i) {
    key = (key << 8) | static_cast<unsigned char>(entry.name[i]);
  }
  return i == 0 ? 0 : key << (8 * (sizeof key - i));
}

bool itemSortsBefore(const SortItem& a, const SortItem& b) {
  if (a.key != b.key) return a.key < b.key;
  return sortsBefore(a.entry, b.entry);
}

// The stored form of `entry`, appended to `out`.
void appendEntry(std::vector<uint8_t>& out, const IndexEntry& entry) {
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  appendU16(out, entry.area);
  appendU16(out, entry.record);
}

// Writes the bytes of `out` to `file` and empties it. False when the write failed.
bool flushBytes(SharedFile& file, std::vector<uint8_t>& out) {
  const bool written =
      file.write(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
  out.clear();
  return written;
}

// Writes `sorted` to `file`. With `uniqueOnly` only the first entry of every run of equal names
// is written, and every entry left out goes to `reporter` (when given), preceded once per run by
// the entry kept. False when a write failed.
bool writeEntries(SharedFile& file, const std::vector<SortItem>& sorted, bool uniqueOnly,
                  const DuplicateReporter* reporter) {
  std::vector<uint8_t> out;
  out.reserve(EntriesPerWrite * sizeof(IndexEntry));
  const IndexEntry* reference = nullptr;
  bool groupReported = false;
  for (const SortItem& item : sorted) {
    const IndexEntry* entry = item.entry;
    if (uniqueOnly) {
      if (reference && compareStoredNames(*entry, *reference) == 0) {
        if (reporter && *reporter) {
          if (!groupReported) (*reporter)(*reference, true);
          groupReported = true;
          (*reporter)(*entry, false);
        }
        continue;
      }
      reference = entry;
      groupReported = false;
    }
    appendEntry(out, *entry);
    if (out.size() >= EntriesPerWrite * sizeof(IndexEntry) && !flushBytes(file, out)) {
      return false;
    }
  }
  return flushBytes(file, out);
}

}  // namespace

std::array<char, IndexNameSize> indexName(std::string_view name) {
  std::array<char, IndexNameSize> field{};
  for (size_t i = 0; i < IndexNameSize && i < name.size(); ++i) {
    field[i] = asciiUpper(name[i]);
  }
  return field;
}

std::string_view storedName(const IndexEntry& entry) {
  const char* end = std::find(entry.name.begin(), entry.name.end(), '\0');
  return std::string_view(entry.name.data(), static_cast<size_t>(end - entry.name.begin()));
}

void IndexBuilder::add(const IndexEntry& entry) {
  if (count_ % BlockSize == 0) {
    blocks_.push_back(std::make_unique<std::array<IndexEntry, BlockSize>>());
  }
  (*blocks_.back())[count_ % BlockSize] = entry;
  ++count_;
}

void IndexBuilder::dropFrom(size_t position) {
  if (position >= count_) return;
  count_ = position;
  blocks_.resize((count_ + BlockSize - 1) / BlockSize);
}

const IndexEntry& IndexBuilder::at(size_t position) const {
  return (*blocks_[position / BlockSize])[position % BlockSize];
}

WriteIndexResult writeIndex(const IndexBuilder& builder, size_t first, SharedFile& index,
                            SharedFile* unique, const DuplicateReporter* reporter) {
  // One sort of pointers (each with its key) serves both files.
  std::vector<SortItem> sorted;
  if (first < builder.count()) sorted.reserve(builder.count() - first);
  for (size_t position = first; position < builder.count(); ++position) {
    const IndexEntry& entry = builder.at(position);
    sorted.push_back(SortItem{sortKey(entry), &entry});
  }
  std::sort(sorted.begin(), sorted.end(), itemSortsBefore);

  if (!writeEntries(index, sorted, false, nullptr)) return WriteIndexResult::Failed;
  if (unique != nullptr && !writeEntries(*unique, sorted, true, reporter)) {
    return WriteIndexResult::Failed;
  }
  return WriteIndexResult::Written;
}

}  // namespace zub
