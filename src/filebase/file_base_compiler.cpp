// The file-base compiler: each area's .DAT, .DMP and .IDX in the board's layout, and the final
// pass that compiles the areas the scan passed over and writes the master indexes.
#include "filebase/file_base_compiler.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii_case.h"
#include "base/console.h"
#include "filebase/catalogue.h"
#include "filebase/dir_catalogue.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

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

// `text` with a-z in upper case: the key of a path whose letter case does not matter.
std::string caseKey(std::string_view text) {
  std::string key(text);
  for (char& c : key) c = asciiUpper(c);
  return key;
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

// Starts the new file that is to replace `path`, written into its hidden spare beside it
// (.FILES.DAT.spare), which holds the file it replaced the last time. On a board of the Unix
// port, whose programs open names exactly as written, it takes that spelling unless
// `spelledAsWritten` is false. Null when it cannot be created.
std::unique_ptr<ReplacementFile> FileBaseCompiler::createFile(std::string_view path,
                                                              bool spelledAsWritten) {
  // An area compiled a second time (two areas sharing one catalogue) replaces what the first
  // compile left waiting, as the later write would have replaced the earlier one on disk; the
  // two must not write one spare.
  const auto earlier = waitingByTarget_.find(caseKey(path));
  if (earlier != waitingByTarget_.end()) waiting_[earlier->second].reset();
  const std::string_view name = fileNamePart(path);
  const std::string spare =
      std::string(path.substr(0, path.size() - name.size())) + "." + std::string(name) + ".spare";
  // The files are not synced one by one: a killed run loses nothing of what the kernel holds.
  // Writing over the spares rather than into new files spares the file system freeing and
  // allocating the blocks of the whole base every night.
  return ReplacementFile::create(path, spare, false,
                                 spelledAsWritten && settings_.layout == BoardLayout::Unix
                                     ? ReplacementFile::Naming::AsWritten
                                     : ReplacementFile::Naming::AsFound,
                                 ReplacementFile::Replaced::KeptAsSpare);
}

// Queues the completed `file` to be put in place by finishFileBase.
void FileBaseCompiler::awaitPlacing(std::unique_ptr<ReplacementFile> file) {
  waitingByTarget_[caseKey(file->targetPath())] = waiting_.size();
  waiting_.push_back(std::move(file));
}

OpenAreaResult FileBaseCompiler::openArea(const FileArea& area, std::string_view cataloguePath) {
  // An area left open by a caller that never closed it is given up: its new files go.
  dat_.reset();
  dmp_.reset();
  idx_.reset();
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
  // What matters is whether this process may make the new files there and rename them, which
  // for another user's directory the read-only attribute does not tell.
  if (!(status & PathWritable) || !mayWrite(directory)) {
    const std::string shown(directory);
    reportMessage("Error: FB cannot write in %s, area %s left out of the file base\n",
                  shown.c_str(), area.name.c_str());
    return OpenAreaResult::NotCompiling;
  }

  // All three are started here, so that what keeps one from being made (a directory in its
  // place) leaves the area out at once; a write that fails later is another matter.
  dat_ = createFile(databasePath(cataloguePath, DatFile));
  if (dat_) dmp_ = createFile(databasePath(cataloguePath, DmpFile));
  if (dmp_) idx_ = createFile(databasePath(cataloguePath, IdxFile));
  if (!idx_ || !dmp_->file().write(DmpLead)) {
    dat_.reset();
    dmp_.reset();
    idx_.reset();
    return OpenAreaResult::CannotCreate;
  }
  compiling_ = true;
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
  return dmp_->file().write(asText(bytes));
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
  if (!written || !dat_->file().write(asText(record))) {
    writeFailed_ = true;
    return InsertResult::WriteFailed;
  }
  index_.add(IndexEntry{storedName, areaNumber_, fileCount_});
  ++fileCount_;
  return InsertResult::Inserted;
}

CloseAreaResult FileBaseCompiler::closeArea() {
  if (!compiling_) return CloseAreaResult::Closed;
  compiling_ = false;
  std::unique_ptr<ReplacementFile> dat = std::move(dat_);
  std::unique_ptr<ReplacementFile> dmp = std::move(dmp_);
  std::unique_ptr<ReplacementFile> idx = std::move(idx_);
  const bool closed =
      !writeFailed_ && dat->complete(false) && dmp->complete(false) &&
      writeIndex(index_, firstPosition_, idx->file()) == WriteIndexResult::Written &&
      idx->complete(false);
  // A base with an area that could not be written whole (a full disk, a failing disk) is not
  // put in place: the master indexes would no longer lead to that area's files.
  if (!closed) incomplete_ = true;
  if (closed) {
    // The texts first, then the records that point into them, then the index of the records.
    awaitPlacing(std::move(dmp));
    awaitPlacing(std::move(dat));
    awaitPlacing(std::move(idx));
  }
  // The area's own index holds every entry; the master indexes only those of an area that is
  // indexed and whose database was written whole.
  if (!closed || !masterIndexed_) index_.dropFrom(firstPosition_);
  return closed ? CloseAreaResult::Closed : CloseAreaResult::Failed;
}

// Puts every waiting file in place, in the order queued. False when one could not be renamed
// into place; it is reported, and the others still go in place.
bool FileBaseCompiler::putInPlace() {
  bool placed = true;
  for (std::unique_ptr<ReplacementFile>& file : waiting_) {
    if (file && !file->putInPlace()) {
      reportMessage("Error: FB cannot create %s: %s\n", file->targetPath().c_str(),
                    lastFailureReason().c_str());
      placed = false;
    }
  }
  waiting_.clear();
  waitingByTarget_.clear();
  return placed;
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
  // Every area given up is said: its files are missing from the master indexes.
  if (dirDates && !(pathStatus(area.downloadPath) & PathIsDir)) {
    reportUnreadableDownloadDirectory(area.name, area.downloadPath);
    return AreaOutcome::GivenUp;
  }

  // The sysop wants no database in the download directory of such an area, and without one
  // its files cannot be indexed.
  if ((area.attributes & AreaNoDirDatabase) != 0 && area.filesBbsPath.empty()) {
    reportMessage("Area %s left out of the file base: it takes no database in its download "
                  "directory\n",
                  area.name.c_str());
    return AreaOutcome::GivenUp;
  }
  const std::string cataloguePath = areaCataloguePath(area, settings_.layout);
  switch (openArea(area, cataloguePath)) {
    case OpenAreaResult::Compiling:
      break;
    case OpenAreaResult::NoDirectory:
      reportMessage("Error: FB cannot open %s\n", cataloguePath.c_str());
      return AreaOutcome::GivenUp;
    case OpenAreaResult::NotCompiling:  // reported by openArea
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
    waiting_.clear();
    waitingByTarget_.clear();
    return FinishResult::Failed;
  }
  bool failed = false;
  while (std::optional<FileArea> area = reader.nextArea(true)) {
    if (area->attributes & AreaNoIndex) continue;
    if (!wasSkipped(area->name)) continue;
    if (compileSkippedArea(*area) == AreaOutcome::Failed) failed = true;
  }
  reader.closeAreaData();

  std::unique_ptr<ReplacementFile> maxFiles = createFile(maxFilesPath);
  // UniFiles.Idx keeps the spelling it is found under on both layouts.
  std::unique_ptr<ReplacementFile> uniFiles = createFile(uniFilesPath, false);
  // The duplicates are reported from the master indexes being written, whether or not they can
  // be put in place.
  if (!maxFiles || !uniFiles ||
      writeIndex(index_, 0, maxFiles->file(), &uniFiles->file(), reporter) !=
          WriteIndexResult::Written ||
      !maxFiles->complete(false) || !uniFiles->complete(false) || incomplete_) {
    // Without a whole base and master indexes that lead to its records nothing new is put in
    // place.
    waiting_.clear();
    waitingByTarget_.clear();
    return FinishResult::Failed;
  }
  awaitPlacing(std::move(maxFiles));
  awaitPlacing(std::move(uniFiles));
  if (!putInPlace()) failed = true;
  return failed ? FinishResult::Failed : FinishResult::Written;
}

}  // namespace zub
