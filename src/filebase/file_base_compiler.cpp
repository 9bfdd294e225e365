// The file-base compiler: each area's .DAT, .DMP and .IDX in the board's layout, and the final
// pass that compiles the areas the scan passed over and writes the master indexes.
#include "filebase/file_base_compiler.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/console.h"
#include "filebase/catalogue.h"
#include "filebase/dir_catalogue.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Retries of the exclusive create of a database file while another program holds it.
constexpr int DatabaseOpenRetries = 15;

// Where the fields of a .DAT record lie. Both layouts begin alike: the name (NUL-filled, byte
// 12 always 0), the record size at 13, the flags at 14 and the access string's offset at 16.
// The Unix port's compiler aligns the 32-bit fields that follow, which moves them and makes the
// record 68 bytes long.
struct RecordLayout {
  size_t size;
  size_t fileDate;
  size_t arrivalDate;
  size_t fileSize;
  size_t description;
  size_t directory;
};
constexpr RecordLayout DosRecord{64, 26, 30, 34, 42, 46};
constexpr RecordLayout UnixRecord{68, 28, 32, 36, 44, 48};
constexpr size_t RecordSizeOffset = 13;
constexpr size_t FlagsOffset = 14;
constexpr size_t AcsOffset = 16;

// The names of the file base, by layout: the extensions of an area's .DAT, .DMP and .IDX (in
// that order), the catalogue of an area that names none, and the master index.
struct FileBaseNames {
  std::array<std::string_view, 3> database;
  std::string_view catalogue;
  std::string_view masterIndex;
};
constexpr FileBaseNames DosNames{{".DAT", ".DMP", ".IDX"}, "FILES.BBS", "MaxFiles.Idx"};
constexpr FileBaseNames UnixNames{{".dat", ".dmp", ".idx"}, "files.bbs", "maxfiles.idx"};
enum DatabaseFile : size_t { DatFile, DmpFile, IdxFile };

const RecordLayout& recordLayout(BoardLayout layout) {
  return layout == BoardLayout::Unix ? UnixRecord : DosRecord;
}
const FileBaseNames& fileBaseNames(BoardLayout layout) {
  return layout == BoardLayout::Unix ? UnixNames : DosNames;
}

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

// True when `name` holds a directory part (a separator or a drive colon).
bool hasDirectoryPart(std::string_view name) { return !directoryPart(name).empty(); }

// Prepares `path` to be written under exactly its own name where the board opens names as
// written: a file of that name in another letter case (an earlier run's FILES.DAT) becomes this
// one rather than staying beside it. False when that cannot be done.
bool spellForBoard(std::string_view path, BoardLayout layout) {
  return layout != BoardLayout::Unix || renameToWrittenCase(path);
}

}  // namespace

FileBaseCompiler::FileBaseCompiler(FileBaseSettings settings) : settings_(settings) {}

FileBaseCompiler::~FileBaseCompiler() = default;

std::unique_ptr<FileBaseCompiler> createFileBase(FileBaseSettings settings) {
  return std::make_unique<FileBaseCompiler>(settings);
}

std::string areaCataloguePath(const FileArea& area, BoardLayout layout) {
  if (!area.filesBbsPath.empty()) return area.filesBbsPath;
  return area.downloadPath + std::string(fileBaseNames(layout).catalogue);
}

std::string masterIndexPath(std::string_view systemPath, BoardLayout layout) {
  return std::string(systemPath) + std::string(fileBaseNames(layout).masterIndex);
}

// The path of database file `file` (a DatabaseFile) of the area whose catalogue is
// `cataloguePath`.
std::string FileBaseCompiler::databasePath(std::string_view cataloguePath, size_t file) const {
  return replaceExtension(cataloguePath, fileBaseNames(settings_.layout).database[file]);
}

// Creates a database file from scratch: binary, exclusive, with retries. Null on failure.
std::unique_ptr<SharedFile> FileBaseCompiler::createDatabaseFile(std::string_view path) const {
  if (!spellForBoard(path, settings_.layout)) return nullptr;
  // Written over in place and cut at close: rewriting a file base of thousands of areas then
  // costs the file system no freeing and allocating of blocks, and the board's programs keep
  // the access to the file they had.
  return openSharedHandle(path, OpenWrite | OpenCreate | OpenReplace, Sharing::Exclusive, 0666,
                          DatabaseOpenRetries);
}

OpenAreaResult FileBaseCompiler::openArea(const FileArea& area, std::string_view cataloguePath) {
  // An area left open by a caller that never closed it is closed without its index.
  closeDatabaseFiles();
  compiling_ = false;
  writeFailed_ = false;

  // The catalogue's directory must exist; a catalogue named without one has none to compile in.
  const std::string_view directory = directoryPart(cataloguePath);
  const int status = pathStatus(directory);
  if (!(status & PathIsDir)) return OpenAreaResult::NoDirectory;

  areaNumber_ = area.index;
  masterIndexed_ = (area.attributes & AreaNoIndex) == 0;
  fileCount_ = 0;
  firstPosition_ = index_.count();
  if (!(status & PathWritable)) {
    const std::string shown(directory);
    reportMessage("Error: FB cannot write in %s, area %s left out of the file base\n",
                  shown.c_str(), area.name.c_str());
    return OpenAreaResult::NotCompiling;
  }

  dat_ = createDatabaseFile(databasePath(cataloguePath, DatFile));
  if (dat_) dmp_ = createDatabaseFile(databasePath(cataloguePath, DmpFile));
  if (!dat_ || !dmp_ || !dmp_->write(DmpLead)) {
    closeDatabaseFiles();
    return OpenAreaResult::CannotCreate;
  }
  compiling_ = true;
  indexPath_ = databasePath(cataloguePath, IdxFile);
  dmpOffset_ = static_cast<uint32_t>(DmpLead.size());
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
  // Without its record an entry would lead the board nowhere: an area whose database is not
  // written is not indexed, and one whose writing failed is left out when it is closed.
  if (!compiling_ || writeFailed_) return InsertResult::Inserted;
  const RecordLayout& layout = recordLayout(settings_.layout);
  const std::array<char, IndexNameSize> storedName = indexName(name);
  std::vector<uint8_t> record(layout.size, 0);
  std::copy(storedName.begin(), storedName.end(), record.begin());
  record[RecordSizeOffset] = static_cast<uint8_t>(layout.size);
  putU16(record, FlagsOffset, flags);
  putDate(record, layout.fileDate, fileDate);
  const bool noArrival = arrivalDate.date == 0 && arrivalDate.time == 0;
  putDate(record, layout.arrivalDate, noArrival ? fileDate : arrivalDate);
  putU32(record, layout.fileSize, size);

  uint32_t offset = 0;
  bool written = writeText(description, offset);
  putU32(record, layout.description, offset);
  if (written && !directory.empty()) {
    written = writeText(directory, offset);
    putU32(record, layout.directory, offset);
  }
  written = written && writeText(acs, offset);
  putU32(record, AcsOffset, offset);
  if (!written || !dat_->write(asText(record))) {
    writeFailed_ = true;
    return InsertResult::WriteFailed;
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
  bool closed = closeDatabaseFiles() && !writeFailed_;
  closed = spellForBoard(indexPath_, settings_.layout) &&
           writeIndex(index_, firstPosition_, indexPath_) == WriteIndexResult::Written && closed;
  // The area's own index holds every entry; the master indexes only those of an area that is
  // indexed and whose database was written whole.
  if (!closed || !masterIndexed_) index_.dropFrom(firstPosition_);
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

  // The sysop wants no database in the download directory of such an area, and without one
  // its files cannot be indexed.
  if ((area.attributes & AreaNoDirDatabase) != 0 && area.filesBbsPath.empty()) {
    return AreaOutcome::GivenUp;
  }
  const std::string cataloguePath = areaCataloguePath(area, settings_.layout);
  switch (openArea(area, cataloguePath)) {
    case OpenAreaResult::Compiling:
      break;
    case OpenAreaResult::NotCompiling:
    case OpenAreaResult::NoDirectory:
      return AreaOutcome::GivenUp;
    case OpenAreaResult::CannotCreate:
      reportMessage("Error: FB cannot open area %s\n", area.name.c_str());
      return AreaOutcome::Failed;
  }
  bool failed = false;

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
      const std::string fileName(file->entry.name);
      reportMessage("Error: FB cannot insert data for %s\n", fileName.c_str());
      failed = true;
      break;
    }
  }

  directory.freeDirCatalogue();
  catalogue->closeCatalogue();
  if (closeArea() != CloseAreaResult::Closed) {
    reportMessage("Error: FB cannot close area %s\n", area.name.c_str());
    failed = true;
  }
  return failed ? AreaOutcome::Failed : AreaOutcome::Done;
}

FinishResult FileBaseCompiler::finishFileBase(std::string_view areaFileName,
                                              std::string_view maxFilesPath,
                                              std::string_view uniFilesPath,
                                              const DuplicateReporter* reporter) {
  AreaDataReader reader;
  if (reader.openAreaData(areaFileName, settings_.layout) != AreaDataOpened) {
    return FinishResult::Failed;
  }
  bool failed = false;
  while (std::optional<FileArea> area = reader.nextArea(true)) {
    if (area->attributes & AreaNoIndex) continue;
    if (!wasSkipped(area->name)) continue;
    if (compileSkippedArea(*area) == AreaOutcome::Failed) failed = true;
  }
  reader.closeAreaData();

  if (!spellForBoard(maxFilesPath, settings_.layout) ||
      writeIndex(index_, 0, maxFilesPath, uniFilesPath, reporter) != WriteIndexResult::Written) {
    failed = true;
  }
  return failed ? FinishResult::Failed : FinishResult::Written;
}

}  // namespace zub
