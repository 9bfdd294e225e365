// The file-base compiler: each area's .DAT, .DMP and .IDX, and the final pass that compiles the
// areas the scan passed over and writes the master indexes.
#include "filebase/file_base_compiler.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "filebase/catalogue.h"
#include "filebase/dir_catalogue.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Retries of the exclusive create of a database file while another program holds it.
constexpr int DatabaseOpenRetries = 15;

// Layout of a .DAT record.
constexpr size_t RecordSize = 64;
constexpr size_t RecordMarkOffset = 13;  // holds RecordSize
constexpr size_t FlagsOffset = 14;
constexpr size_t AcsOffset = 16;
constexpr size_t FileDateOffset = 26;
constexpr size_t ArrivalDateOffset = 30;
constexpr size_t SizeOffset = 34;
constexpr size_t DescriptionOffset = 42;
constexpr size_t DirectoryOffset = 46;

// The .DMP begins with three zero bytes, so its first text is at offset 3.
constexpr std::string_view DmpLead("\0\0\0", 3);

// Catalogue buffer sizes of the final pass.
constexpr size_t FinalNameSize = 144;
constexpr size_t FinalDescriptionSize = 2048;
constexpr size_t FinalLineSize = 1024;

std::string_view asText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void putDate(std::vector<uint8_t>& record, size_t offset, DosDateTime date) {
  putU16(record, offset, date.date);
  putU16(record, offset + 2, date.time);
}

// Creates a database file from scratch: binary, exclusive, with retries.
std::unique_ptr<SharedFile> createDatabaseFile(std::string_view path) {
  // Written over in place and cut at close: rewriting a file base of thousands of areas then
  // costs the file system no freeing and allocating of blocks.
  return openSharedHandle(path, OpenWrite | OpenCreate | OpenReplace, Sharing::Exclusive, 0666,
                          DatabaseOpenRetries);
}

// True when `name` holds a directory part (a separator or a drive colon).
bool hasDirectoryPart(std::string_view name) { return !directoryPart(name).empty(); }

}  // namespace

FileBaseCompiler::FileBaseCompiler(FileBaseSettings settings) : settings_(settings) {}

FileBaseCompiler::~FileBaseCompiler() = default;

std::unique_ptr<FileBaseCompiler> createFileBase(FileBaseSettings settings) {
  return std::make_unique<FileBaseCompiler>(settings);
}

OpenAreaResult FileBaseCompiler::openArea(uint16_t areaNumber, std::string_view cataloguePath,
                                          bool forbidCompiling) {
  // An area left open by a caller that never closed it is closed without its index.
  closeDatabaseFiles();
  compiling_ = false;

  // The catalogue's directory must exist; a catalogue named without one has none to compile in.
  const int status = pathStatus(directoryPart(cataloguePath));
  if (!(status & PathIsDir)) return OpenAreaResult::NoDirectory;

  compiling_ = (status & PathWritable) != 0 && !forbidCompiling;
  areaNumber_ = areaNumber;
  fileCount_ = 0;
  if (!compiling_) {
    return forbidCompiling ? OpenAreaResult::Compiling : OpenAreaResult::NotCompiling;
  }

  dat_ = createDatabaseFile(replaceExtension(cataloguePath, ".DAT"));
  if (dat_) dmp_ = createDatabaseFile(replaceExtension(cataloguePath, ".DMP"));
  if (!dat_ || !dmp_ || !dmp_->write(DmpLead)) {
    closeDatabaseFiles();
    compiling_ = false;
    return OpenAreaResult::CannotCreate;
  }
  cataloguePath_.assign(cataloguePath);
  dmpOffset_ = static_cast<uint32_t>(DmpLead.size());
  firstPosition_ = index_.count();
  return OpenAreaResult::Compiling;
}

// Writes `text` as one .DMP record at the running offset, stores that offset in `offset` and
// advances the running offset. False when the write failed.
bool FileBaseCompiler::writeText(std::string_view text, uint32_t& offset) {
  std::string stored(text);
  if (settings_.uniqueDmpLine) std::replace(stored.begin(), stored.end(), '\n', ' ');
  std::vector<uint8_t> bytes;
  bytes.reserve(stored.size() + 3);
  appendU16(bytes, static_cast<uint16_t>(stored.size() + 1));
  bytes.insert(bytes.end(), stored.begin(), stored.end());
  bytes.push_back(0);
  offset = dmpOffset_;
  dmpOffset_ += static_cast<uint32_t>(bytes.size());
  return dmp_->write(asText(bytes));
}

InsertResult FileBaseCompiler::insertEntry(std::string_view name, uint16_t flags,
                                           DosDateTime arrivalDate, DosDateTime fileDate,
                                           uint32_t size, std::string_view description,
                                           std::string_view acs, std::string_view directory) {
  const std::array<char, IndexNameSize> storedName = indexName(name);
  if (compiling_) {
    std::vector<uint8_t> record(RecordSize, 0);
    std::copy(storedName.begin(), storedName.end(), record.begin());
    record[RecordMarkOffset] = static_cast<uint8_t>(RecordSize);
    putU16(record, FlagsOffset, flags);
    putDate(record, FileDateOffset, fileDate);
    const bool noArrival = arrivalDate.date == 0 && arrivalDate.time == 0;
    putDate(record, ArrivalDateOffset, noArrival ? fileDate : arrivalDate);
    putU32(record, SizeOffset, size);

    uint32_t offset = 0;
    if (!writeText(description, offset)) return InsertResult::WriteFailed;
    putU32(record, DescriptionOffset, offset);
    if (!directory.empty()) {
      if (!writeText(directory, offset)) return InsertResult::WriteFailed;
      putU32(record, DirectoryOffset, offset);
    }
    if (!writeText(acs, offset)) return InsertResult::WriteFailed;
    putU32(record, AcsOffset, offset);
    if (!dat_->write(asText(record))) return InsertResult::WriteFailed;
  }
  index_.add(IndexEntry{storedName, areaNumber_, fileCount_});
  ++fileCount_;
  return InsertResult::Inserted;
}

// Closes the .DMP and .DAT when open. False when a close failed.
bool FileBaseCompiler::closeDatabaseFiles() {
  bool closed = true;
  if (dmp_) closed = dmp_->close() && closed;
  if (dat_) closed = dat_->close() && closed;
  dmp_.reset();
  dat_.reset();
  return closed;
}

CloseAreaResult FileBaseCompiler::closeArea() {
  if (!compiling_) return CloseAreaResult::Closed;
  compiling_ = false;
  bool closed = closeDatabaseFiles();
  closed = writeIndex(index_, firstPosition_, replaceExtension(cataloguePath_, ".IDX")) ==
               WriteIndexResult::Written &&
           closed;
  return closed ? CloseAreaResult::Closed : CloseAreaResult::Failed;
}

void FileBaseCompiler::noteSkippedArea(std::string_view areaName) {
  skippedAreas_.emplace_back(areaName);
}

// True when `areaName` matches a name the scan noted as skipped.
bool FileBaseCompiler::wasSkipped(std::string_view areaName) const {
  return std::any_of(skippedAreas_.begin(), skippedAreas_.end(),
                     [&](const std::string& noted) { return wildMatch(areaName, noted); });
}

// Compiles one area the scan passed over, from its catalogue.
FileBaseCompiler::AreaOutcome FileBaseCompiler::compileSkippedArea(const FileArea& area) {
  uint16_t dating = area.attributes & AreaDatingBits;
  if (dating == 0) dating = AreaNoDates;
  const bool dirDates = (dating & AreaDirDates) != 0;
  const bool listDates = (dating & AreaListDates) != 0;
  if (dirDates && !(pathStatus(area.downloadPath) & PathIsDir)) return AreaOutcome::GivenUp;

  const std::string cataloguePath =
      area.filesBbsPath.empty() ? area.downloadPath + "FILES.BBS" : area.filesBbsPath;
  const bool forbid = (area.attributes & AreaNoDirDatabase) != 0 && area.filesBbsPath.empty();
  const OpenAreaResult opened = openArea(area.index, cataloguePath, forbid);
  if (opened == OpenAreaResult::NoDirectory) return AreaOutcome::GivenUp;
  bool failed = opened == OpenAreaResult::CannotCreate;

  CatalogueSettings settings;
  settings.nameSize = FinalNameSize;
  settings.descriptionSize = FinalDescriptionSize;
  settings.lineSize = FinalLineSize;
  settings.continuationChar = settings_.continuationChar;
  settings.continuationIndent = settings_.continuationIndent;
  settings.dateStyle = listDates ? area.dateStyle : NoDateColumns;
  std::unique_ptr<Catalogue> catalogue = openCatalogue(cataloguePath, settings);

  CatalogueEntry entry;
  ReadResult read = catalogue->readFileEntry(true, entry);
  DirCatalogue directory;
  if (read != ReadResult::Error && dirDates) directory = buildDirCatalogue(area.downloadPath);

  for (; read == ReadResult::Entry; read = catalogue->readFileEntry(false, entry)) {
    std::optional<PathEntry> file;
    if (dirDates && !hasDirectoryPart(entry.name)) {
      file.emplace();
      if (FileEntry* found = directory.findDirEntry(entry.name, false)) {
        file->entry = *found;
      } else {
        file->entry.name = entry.name;
        file->exists = false;
      }
    } else {
      file = entryForPath(entry.name, dirDates ? EntryLookup::FromDisk : EntryLookup::WithoutDisk);
      if (!file) continue;  // a name no DOS buffer holds
      if (!dirDates && listDates) {
        file->entry.fileDate = entry.date;
        file->entry.size = entry.size;
      }
    }

    uint16_t flags = entry.flags;
    DosDateTime arrival;
    DosDateTime written;
    uint32_t size = 0;
    if (file->exists) {
      const FileEntry& found = file->entry;
      arrival = dosFromCalendar(found.arrivalDate != 0 ? found.arrivalDate : found.fileDate);
      written = dosFromCalendar(found.fileDate);
      size = found.size;
    } else {
      flags |= EntryFileMissing;
    }
    if (insertEntry(file->entry.name, flags, arrival, written, size, entry.description, area.acs,
                    file->directory) != InsertResult::Inserted) {
      failed = true;
      break;
    }
  }

  directory.freeDirCatalogue();
  catalogue->closeCatalogue();
  if (closeArea() != CloseAreaResult::Closed) failed = true;
  return failed ? AreaOutcome::Failed : AreaOutcome::Done;
}

FinishResult FileBaseCompiler::finishFileBase(const AreaDataSource& areaData,
                                              std::string_view maxFilesPath,
                                              std::string_view uniFilesPath,
                                              const DuplicateReporter* reporter) {
  AreaDataReader reader;
  if (reader.openAreaData(areaData.baseName, areaData.layout) != AreaDataOpened) {
    return FinishResult::Failed;
  }
  bool failed = false;
  while (std::optional<FileArea> area = reader.nextArea(true)) {
    if (area->attributes & AreaNoIndex) continue;
    if (!wasSkipped(area->name)) continue;
    if (compileSkippedArea(*area) == AreaOutcome::Failed) failed = true;
  }
  reader.closeAreaData();

  if (writeIndex(index_, 0, maxFilesPath, uniFilesPath, reporter) != WriteIndexResult::Written) {
    failed = true;
  }
  return failed ? FinishResult::Failed : FinishResult::Written;
}

}  // namespace zub
