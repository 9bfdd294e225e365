// The built-in archive reader: libarchive walks the upload's entries in process, reading the
// file through ZUB's own stream so that every byte it asks for counts against the limits.
#include "archives/builtin_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "archives/diz_text.h"
#include "base/ascii_case.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr int OpenRetries = 15;
// Bytes handed to libarchive per read: small, so that the limits are checked often even while
// a highly compressed stream is being unpacked (512 bytes of concatenated bzip2 streams can
// unpack to half a gibibyte, about a second of work).
constexpr size_t ReadBlock = 512;

using Clock = std::chrono::steady_clock;

// The upload as libarchive reads it: positioned reads of the open file, each one checked
// against the byte and time limits. A read past a limit fails, which ends libarchive's work on
// the archive at once.
struct ArchiveSource {
  SharedFile* file = nullptr;
  int64_t size = 0;
  int64_t position = 0;
  uint64_t bytesRead = 0;
  uint64_t byteLimit = 0;
  Clock::time_point deadline;
  bool stopped = false;  // a read was refused for a limit
  std::array<char, ReadBlock> block;

  bool pastLimits() const { return bytesRead > byteLimit || Clock::now() > deadline; }
};

la_ssize_t readBlock(archive*, void* data, const void** buffer) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  *buffer = source.block.data();
  if (source.pastLimits()) {
    source.stopped = true;
    return -1;
  }
  const int64_t count =
      source.file->readAt(static_cast<uint64_t>(source.position), source.block.data(), ReadBlock);
  if (count < 0) return -1;
  source.position += count;
  source.bytesRead += static_cast<uint64_t>(count);
  return static_cast<la_ssize_t>(count);
}

la_int64_t skipBytes(archive*, void* data, la_int64_t request) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  if (request <= 0) return 0;
  const int64_t skipped = std::min<int64_t>(request, source.size - source.position);
  if (skipped <= 0) return 0;
  source.position += skipped;
  return skipped;
}

la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = source.position;
      break;
    case SEEK_END:
      base = source.size;
      break;
    default:
      return ARCHIVE_FATAL;
  }
  // Offsets come from the archive's own headers: refuse any that would overflow or go negative.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return ARCHIVE_FATAL;
  source.position = base + offset;
  return source.position;
}

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// True when the filter that `enable` adds unpacks in process: libarchive built without a
// compression library falls back to running an outside program, and says so with ARCHIVE_WARN.
bool filterUnpacksInProcess(int (*enable)(archive*)) {
  const ArchivePtr probe(archive_read_new());
  return probe && enable(probe.get()) == ARCHIVE_OK;
}

// A reader of the formats and compressions ZUB reads, or null when none can be made.
ArchivePtr newReader() {
  static const bool gzip = filterUnpacksInProcess(archive_read_support_filter_gzip);
  static const bool bzip2 = filterUnpacksInProcess(archive_read_support_filter_bzip2);
  static const bool xz = filterUnpacksInProcess(archive_read_support_filter_xz);
  ArchivePtr reader(archive_read_new());
  if (!reader) return nullptr;
  archive* a = reader.get();
  for (int (*enable)(archive*) :
       {archive_read_support_format_zip, archive_read_support_format_7zip,
        archive_read_support_format_rar, archive_read_support_format_rar5,
        archive_read_support_format_lha, archive_read_support_format_cab,
        archive_read_support_format_tar}) {
    if (enable(a) != ARCHIVE_OK) return nullptr;
  }
  if (gzip) archive_read_support_filter_gzip(a);
  if (bzip2) archive_read_support_filter_bzip2(a);
  if (xz) archive_read_support_filter_xz(a);
  return reader;
}

enum class DescriptionFile { None, FileIdDiz, DescSdi };

// Which description file the entry is: a regular file, not encrypted and not a link, at the top
// level of the archive ("./" in front is still the top level), named FILE_ID.DIZ or DESC.SDI in
// any letter case.
DescriptionFile describe(archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
      archive_entry_symlink(entry) != nullptr || archive_entry_is_encrypted(entry)) {
    return DescriptionFile::None;
  }
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) return DescriptionFile::None;
  std::string_view name(path);
  while (name.starts_with("./")) name.remove_prefix(2);
  if (equalIgnoringCase(name, "FILE_ID.DIZ")) return DescriptionFile::FileIdDiz;
  if (equalIgnoringCase(name, "DESC.SDI")) return DescriptionFile::DescSdi;
  return DescriptionFile::None;
}

// The text of the current entry as a FILE_ID.DIZ read in text mode, reading no more than the
// entry byte limit. None when reading it fails or a limit of the source is reached.
std::optional<std::string> readEntryText(archive* reader, const ArchiveSource& source,
                                         uint32_t entryBytes) {
  DizTextCollector text;
  std::array<char, 4096> chunk;
  uint32_t taken = 0;
  while (taken < entryBytes) {
    if (source.pastLimits()) return std::nullopt;
    const size_t want = std::min<size_t>(chunk.size(), entryBytes - taken);
    const la_ssize_t count = archive_read_data(reader, chunk.data(), want);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    taken += static_cast<uint32_t>(count);
    if (!text.add(std::string_view(chunk.data(), static_cast<size_t>(count)))) break;
  }
  return text.text();
}

}  // namespace

std::optional<std::string> readBuiltinDescription(std::string_view archivePath,
                                                  bool keepLineFeeds,
                                                  const ArchiveReadLimits& limits) {
  const std::unique_ptr<SharedFile> file =
      openShared(archivePath, "rb", Sharing::DenyWrite, OpenRetries);
  if (!file) return std::nullopt;
  // Default-initialised: the read block is filled by each read, never cleared.
  ArchiveSource source;
  source.file = file.get();
  source.size = file->size();
  if (source.size < 0) return std::nullopt;
  source.byteLimit = limits.archiveBytes;
  source.deadline = Clock::now() + limits.time;

  const ArchivePtr reader = newReader();
  if (!reader) return std::nullopt;
  archive* a = reader.get();
  archive_read_set_read_callback(a, readBlock);
  archive_read_set_skip_callback(a, skipBytes);
  archive_read_set_seek_callback(a, seekTo);
  archive_read_set_callback_data(a, &source);
  // Opening chooses the format: failing here means no format of ours recognised the file,
  // unless a limit cut the reading short.
  if (archive_read_open1(a) != ARCHIVE_OK) {
    return source.stopped ? std::optional<std::string>(std::string()) : std::nullopt;
  }

  std::string descSdi;
  for (uint32_t entries = 0; entries < limits.entries && !source.pastLimits(); ++entries) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) break;
    // A damaged header that libarchive can step over: the entry is passed over.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;
    const DescriptionFile kind = describe(entry);
    if (kind == DescriptionFile::None || (kind == DescriptionFile::DescSdi && !descSdi.empty())) {
      continue;
    }
    std::optional<std::string> text = readEntryText(a, source, limits.entryBytes);
    if (!text) continue;
    std::string description = descriptionFromDizText(std::move(*text), keepLineFeeds);
    if (description.empty()) continue;
    if (kind == DescriptionFile::FileIdDiz) return description;
    descSdi = std::move(description);
  }
  return descSdi;
}

}  // namespace zub
