// Recognising an archive by the Ident bytes of the archivers: at each archiver's Ident offset
// (from the start of the file, or from its end when negative), and for a self-extracting
// program (".exe") anywhere in the file.
#include <algorithm>
#include <memory>

#include "archives/file_id_diz.h"
#include "base/ascii_case.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr int OpenRetries = 15;
constexpr size_t ChunkSize = 8192;

// The Ident bytes of one archiver as they stand in the file: where they would begin and what
// the file holds there.
struct IdentWindow {
  const Archiver* archiver;
  uint64_t start;
  std::string found;
};

// The archiver of `archivers` whose Ident bytes stand at its offset in `file` of `size` bytes;
// the first in list order wins. The file is read forward only as far as the archivers tested
// so far need, and every window met on the way is filled at once.
const Archiver* identifyAtOffsets(const ArchiverList& archivers, SharedFile& file,
                                  uint64_t size) {
  std::vector<IdentWindow> windows;
  for (const Archiver& archiver : archivers) {
    if (archiver.ident.empty() || !archiver.extractCommand) continue;
    const int64_t offset = archiver.identOffset;
    // A position before the start of the file cannot be sought: the archiver is passed over.
    if (offset < 0 && static_cast<uint64_t>(-offset) > size) continue;
    windows.push_back({&archiver, offset < 0 ? size + offset : static_cast<uint64_t>(offset), {}});
  }

  uint64_t readSoFar = 0;
  bool atEnd = false;
  char chunk[ChunkSize];
  for (const IdentWindow& window : windows) {
    const uint64_t end = window.start + window.archiver->ident.size();
    while (readSoFar < end && !atEnd) {
      const size_t count = file.read(chunk, sizeof chunk);
      if (count == 0) {
        atEnd = true;
        break;
      }
      const uint64_t chunkEnd = readSoFar + count;
      for (IdentWindow& other : windows) {
        const uint64_t otherEnd = other.start + other.archiver->ident.size();
        const uint64_t from = std::max(other.start, readSoFar);
        const uint64_t to = std::min(otherEnd, chunkEnd);
        if (from < to) other.found.append(chunk + (from - readSoFar), to - from);
      }
      readSoFar = chunkEnd;
    }
    if (window.found == window.archiver->ident) return window.archiver;
  }
  return nullptr;
}

// Reads a file forward and lets the caller look a few bytes ahead of the current position.
class LookaheadReader {
 public:
  explicit LookaheadReader(SharedFile& file) : file_(file) {}

  // Sets `byte` to the byte `ahead` places after the current position; false when the file
  // ends before it.
  bool peek(size_t ahead, char& byte) {
    while (start_ + ahead >= buffer_.size()) {
      if (!fill()) return false;
    }
    byte = buffer_[start_ + ahead];
    return true;
  }

  void advance() { ++start_; }

 private:
  bool fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    char chunk[ChunkSize];
    const size_t count = file_.read(chunk, sizeof chunk);
    buffer_.append(chunk, count);
    return count > 0;
  }

  SharedFile& file_;
  std::string buffer_;
  size_t start_ = 0;
};

// The archiver whose Ident first occurs in `file`: at each position the archivers with at
// least two Ident bytes and an Extract command are tried in list order. None when the file
// ends first, even in the middle of a partial match.
const Archiver* searchSelfExtracting(const ArchiverList& archivers, SharedFile& file) {
  std::vector<const Archiver*> candidates;
  for (const Archiver& archiver : archivers) {
    if (archiver.ident.size() >= 2 && archiver.extractCommand) candidates.push_back(&archiver);
  }
  if (candidates.empty()) return nullptr;

  LookaheadReader reader(file);
  char byte;
  while (reader.peek(0, byte)) {
    for (const Archiver* archiver : candidates) {
      size_t matched = 0;
      for (; matched < archiver->ident.size(); ++matched) {
        if (!reader.peek(matched, byte)) return nullptr;
        if (byte != archiver->ident[matched]) break;
      }
      if (matched == archiver->ident.size()) return archiver;
    }
    reader.advance();
  }
  return nullptr;
}

// True when `path` names a program file: at least 5 characters ending in ".exe" in any case.
bool isProgramName(std::string_view path) {
  return path.size() >= 5 && equalIgnoringCase(path.substr(path.size() - 4), ".exe");
}

}  // namespace

const Archiver* identifyArchive(const ArchiverList& archivers, std::string_view path) {
  PathDetails details;
  if ((pathStatus(path, &details) & PathIsFile) == 0) return nullptr;
  std::unique_ptr<SharedFile> file = openShared(path, "rb", Sharing::DenyWrite, OpenRetries);
  if (!file) return nullptr;
  const Archiver* found = identifyAtOffsets(archivers, *file, details.size);
  file->close();
  if (found || !isProgramName(path)) return found;

  file = openShared(path, "rb", Sharing::DenyWrite, OpenRetries);
  if (!file) return nullptr;
  found = searchSelfExtracting(archivers, *file);
  file->close();
  return found;
}

}  // namespace zub
