// The index entries of a run in memory, and the sorted index files written from them.
#include "filebase/index_builder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// The 8 or 4 bytes at `bytes` as a big-endian number: numbers that order like the bytes.
template <typename Word>
Word bigEndianWord(const char* bytes) {
  static_assert(sizeof(Word) == 8 || sizeof(Word) == 4);
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(Word) == 8) {
      word = __builtin_bswap64(word);
    } else {
      word = __builtin_bswap32(word);
    }
  }
  return word;
}

// Name order, then area number ascending; one name listed twice in an area keeps the order of
// its records. The names are compared 8 and 4 bytes at a time: they are NUL-filled, so this is
// the order of their bytes up to the first NUL.
bool sortsBefore(const IndexEntry& a, const IndexEntry& b) {
  const auto head = bigEndianWord<uint64_t>(a.name.data());
  const auto otherHead = bigEndianWord<uint64_t>(b.name.data());
  if (head != otherHead) return head < otherHead;
  const auto tail = bigEndianWord<uint32_t>(a.name.data() + 8);
  const auto otherTail = bigEndianWord<uint32_t>(b.name.data() + 8);
  if (tail != otherTail) return tail < otherTail;
  if (a.area != b.area) return a.area < b.area;
  return a.record < b.record;
}
static_assert(IndexNameSize == 8 + 4, "names are compared as 8 and 4 bytes");

// The entries of several runs, each sorted, taken in sorted order: a merge through a heap of the
// runs' next entries. Sorting every run where it lies and merging them needs no memory beside
// the entries, where one sort of the whole range would need an array as large as the range.
class MergedRuns {
 public:
  explicit MergedRuns(std::vector<std::span<IndexEntry>> runs) {
    for (const std::span<IndexEntry>& run : runs) {
      if (!run.empty()) heap_.push_back(Cursor{headOf(run[0]), run.data(), run.data() + run.size()});
    }
    std::make_heap(heap_.begin(), heap_.end(), laterCursor);
  }

  // The next entry in sorted order; null after the last.
  const IndexEntry* next() {
    if (heap_.empty()) return nullptr;
    Cursor& top = heap_.front();
    const IndexEntry* entry = top.next++;
    if (top.next == top.end) {
      std::pop_heap(heap_.begin(), heap_.end(), laterCursor);
      heap_.pop_back();
    } else {
      top.head = headOf(*top.next);
      siftDownTop();
    }
    return entry;
  }

 private:
  // A run's next entry, with the first 8 bytes of its name kept beside it: most comparisons are
  // decided by them alone, without reaching into the entries, which lie in a thousand blocks.
  struct Cursor {
    uint64_t head;
    const IndexEntry* next;
    const IndexEntry* end;
  };
  static uint64_t headOf(const IndexEntry& entry) {
    return bigEndianWord<uint64_t>(entry.name.data());
  }
  // The heap keeps the cursor whose next entry sorts first on top.
  static bool laterCursor(const Cursor& a, const Cursor& b) {
    if (a.head != b.head) return b.head < a.head;
    return sortsBefore(*b.next, *a.next);
  }

  // Moves the top cursor, whose next entry just changed, down to its place: one pass, where
  // taking it off and putting it back on would make two.
  void siftDownTop() {
    const size_t size = heap_.size();
    size_t at = 0;
    for (;;) {
      size_t first = at;
      for (const size_t child : {2 * at + 1, 2 * at + 2}) {
        if (child < size && laterCursor(heap_[first], heap_[child])) first = child;
      }
      if (first == at) return;
      std::swap(heap_[at], heap_[first]);
      at = first;
    }
  }

  std::vector<Cursor> heap_;
};

// The stored form of `entry`, appended to `out`.
void appendEntry(std::vector<uint8_t>& out, const IndexEntry& entry) {
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  appendU16(out, entry.area);
  appendU16(out, entry.record);
}

// An index file being written: its entries collected and written 512 at a time.
class IndexOutput {
 public:
  explicit IndexOutput(SharedFile& file) : file_(file) {
    bytes_.reserve(EntriesPerWrite * sizeof(IndexEntry));
  }
  // Adds `entry`. False when a write failed.
  bool add(const IndexEntry& entry) {
    appendEntry(bytes_, entry);
    return bytes_.size() < EntriesPerWrite * sizeof(IndexEntry) || flush();
  }
  // Writes what is collected. False when a write failed.
  bool flush() {
    const bool written =
        file_.write(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    bytes_.clear();
    return written;
  }

 private:
  SharedFile& file_;
  std::vector<uint8_t> bytes_;
};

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

std::vector<std::span<IndexEntry>> IndexBuilder::runsFrom(size_t first) {
  std::vector<std::span<IndexEntry>> runs;
  for (size_t start = first; start < count_;) {
    const size_t block = start / BlockSize;
    const size_t end = std::min(count_, (block + 1) * BlockSize);
    runs.emplace_back(blocks_[block]->data() + start % BlockSize, end - start);
    start = end;
  }
  return runs;
}

WriteIndexResult writeIndex(IndexBuilder& builder, size_t first, SharedFile& index,
                            SharedFile* unique, const DuplicateReporter* reporter) {
  std::vector<std::span<IndexEntry>> runs = builder.runsFrom(first);
  for (std::span<IndexEntry>& run : runs) {
    std::sort(run.begin(), run.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return sortsBefore(a, b); });
  }
  MergedRuns sorted(std::move(runs));

  // Both files are written from the one sorted sequence. In the unique index only the first
  // entry of every run of equal names is written; the reporter hears of every entry left out,
  // preceded once per run by the entry kept.
  IndexOutput all(index);
  std::optional<IndexOutput> uniqueOnly;
  if (unique != nullptr) uniqueOnly.emplace(*unique);
  const IndexEntry* reference = nullptr;
  bool groupReported = false;
  while (const IndexEntry* entry = sorted.next()) {
    if (!all.add(*entry)) return WriteIndexResult::Failed;
    if (!uniqueOnly) continue;
    if (reference != nullptr && compareStoredNames(*entry, *reference) == 0) {
      if (reporter != nullptr && *reporter) {
        if (!groupReported) (*reporter)(*reference, true);
        groupReported = true;
        (*reporter)(*entry, false);
      }
      continue;
    }
    reference = entry;
    groupReported = false;
    if (!uniqueOnly->add(*entry)) return WriteIndexResult::Failed;
  }
  if (!all.flush() || (uniqueOnly && !uniqueOnly->flush())) return WriteIndexResult::Failed;
  return WriteIndexResult::Written;
}

}  // namespace zub
