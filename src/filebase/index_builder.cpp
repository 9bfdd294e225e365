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

// Retries of the exclusive create of an index file while another program holds it.
constexpr int IndexOpenRetries = 15;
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

// Creates `path` from scratch (binary, exclusive, with retries); null when it cannot be created.
std::unique_ptr<SharedFile> createIndexFile(std::string_view path) {
  // Written over in place and cut at close: rewriting the master indexes of every night then
  // costs the file system no freeing and allocating of their blocks.
  return openSharedHandle(path, OpenWrite | OpenCreate | OpenReplace, Sharing::Exclusive, 0666,
                          IndexOpenRetries);
}

// Creates `path` empty. False when the create or the close failed.
bool createEmpty(std::string_view path) {
  auto file = createIndexFile(path);
  return file && file->close();
}

// Writes `sorted` to `path`. With `uniqueOnly` only the first entry of every run of equal names
// is written, and every entry left out goes to `reporter` (when given), preceded once per run by
// the entry kept. False on any failure; the file is closed in any case.
bool writeEntries(std::string_view path, const std::vector<SortItem>& sorted, bool uniqueOnly,
                  const DuplicateReporter* reporter) {
  auto file = createIndexFile(path);
  if (!file) return false;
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
    if (out.size() >= EntriesPerWrite * sizeof(IndexEntry) && !flushBytes(*file, out)) {
      file->close();
      return false;
    }
  }
  if (!flushBytes(*file, out)) {
    file->close();
    return false;
  }
  return file->close();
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

WriteIndexResult writeIndex(const IndexBuilder& builder, size_t first, std::string_view indexPath,
                            std::string_view uniquePath, const DuplicateReporter* reporter) {
  const size_t n = first < builder.count() ? builder.count() - first : 0;
  if (n == 0) {
    bool created = createEmpty(indexPath);
    if (!uniquePath.empty()) created = createEmpty(uniquePath) && created;
    return created ? WriteIndexResult::Written : WriteIndexResult::Failed;
  }

  // One sort of pointers (each with its key) serves both files.
  std::vector<SortItem> sorted;
  sorted.reserve(n);
  for (size_t position = first; position < builder.count(); ++position) {
    const IndexEntry& entry = builder.at(position);
    sorted.push_back(SortItem{sortKey(entry), &entry});
  }
  std::sort(sorted.begin(), sorted.end(), itemSortsBefore);

  if (!writeEntries(indexPath, sorted, false, nullptr)) return WriteIndexResult::Failed;
  if (!uniquePath.empty() && !writeEntries(uniquePath, sorted, true, reporter)) {
    return WriteIndexResult::Failed;
  }
  return WriteIndexResult::Written;
}

}  // namespace zub
