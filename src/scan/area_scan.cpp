// The walk over the file-area data: divisions, section selection and list streams, the directory
// test, maintenance decisions, the catalogue pass and the orphan pass of every area.
#include "scan/area_scan.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "archives/compress_config.h"
#include "archives/file_id_diz.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/path_utils.h"
#include "filebase/catalogue.h"
#include "lists/list_file.h"
#include "lists/list_writer.h"
#include "lists/request_list.h"
#include "maxdata/area_data.h"
#include "platform/platform.h"
#include "scan/area_maintenance.h"

namespace zub {
namespace {

// Buffer sizes of the catalogue reader, terminators included.
constexpr size_t NameSize = 144;
constexpr size_t DescriptionSize = 4096;
constexpr size_t LineSize = 1024;
// Room reserved once for an entry's list line: name, columns and a full description.
constexpr size_t EntryLineRoom = 4136;

constexpr std::string_view DescriptionMissing = "(description missing)";

void closeStream(std::unique_ptr<SharedFile>& stream) {
  if (!stream) return;
  stream->close();
  stream.reset();
}

// Opens `stream` for appending to `path`, in `charset`, unless it is open already. False when it
// cannot be.
bool ensureOpen(std::unique_ptr<SharedFile>& stream, const std::optional<std::string>& path,
                ListCharset charset = ListCharset::Cp437) {
  if (!stream) stream = openListForAppend(*path, charset);
  return stream != nullptr;
}

// Removes every character below 32 except the line feed; the bytes from 32 up stay.
void removeControlCharacters(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 32 && c != '\n'; }),
             text.end());
}

void upperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

class AreaWalk {
 public:
  AreaWalk(ScanContext& context, std::vector<SectionLists>& sections)
      : context_(context), settings_(context.in.settings), sections_(sections) {
    line_.reserve(EntryLineRoom);
    // The archivers do not change during a run: read once for every FILE_ID.DIZ extraction.
    if (settings_.compressCfg) archivers_ = readCompressConfig(*settings_.compressCfg);
  }

  // Passes a division record to the AllFiles lists.
  void passDivision(const FileArea& division);
  // Scans the area `record`.
  void scanArea(FileArea record);

 private:
  // Sets each section's selection bits for the current area; true when some list shows it.
  bool selectSections();
  // Closes the list streams the area does not take, then opens those it takes. False when one
  // of them cannot be opened.
  bool syncListStreams();
  // The AllFiles area boxes and OkFile lines of the area; resets the per-area new-file state.
  void writeAreaHeaders(const AreaBox& box);
  // Reads the catalogue through, writing every entry and comment line into the lists. False
  // when reading failed before the end.
  bool catalogueAreaPass(Catalogue& catalogue, bool removeMissing, const AreaBox& box);
  // Erases or adopts the directory files that no catalogue entry claimed.
  void orphanPass(Catalogue& catalogue, const MaintenanceDecisions& decisions,
                  const AreaBox& box);
  void eraseOrphan(const FileEntry& orphan);
  void adoptOrphan(Catalogue& catalogue, FileEntry& orphan, const AreaBox& box);
  // The DescStart text of the current area: that of the first rule matching its name.
  std::string_view descStartText() const;
  // Writes the current entry's line, listed as `name`, into the lists of every section, and the
  // entry (its description and EntryFlags) into their web pages.
  void writeEntryLine(std::string_view name, std::string_view description, uint16_t flags,
                      const AreaBox& box);

  ScanContext& context_;
  const GlobalSettings& settings_;
  std::vector<SectionLists>& sections_;
  std::string cataloguePath_;
  std::string orphanPath_;
  std::string line_;
  std::string description_;
  CatalogueEntry entry_;
  ArchiverList archivers_;
};

void AreaWalk::passDivision(const FileArea& division) {
  for (SectionLists& lists : sections_) {
    if (division.attributes & AreaDivisionBegin) {
      openDivision(lists, division.name, division.description, division.acs,
                   context_.in.accessClasses);
    } else {
      closeDivision(lists);
    }
  }
}

bool AreaWalk::selectSections() {
  const FileArea& area = context_.area;
  bool listed = false;
  for (SectionLists& lists : sections_) {
    const ListSection& section = lists.config;
    lists.areaOutputs = 0;
    if (lists.divisionSkip != 0 ||
        !checkAccess(area.acs, section.privLevel, section.privKeys, context_.in.accessClasses) ||
        !matchesAny(area.name, section.listAreas) || matchesAny(area.name, section.noListAreas)) {
      continue;
    }
    if (section.allFilesPath) lists.areaOutputs |= SelectAllFiles;
    if (section.newFilesPath) lists.areaOutputs |= SelectNewFiles;
    if (section.okFilePath && section.okMode != OkMaxFiles) lists.areaOutputs |= SelectOkFile;
    if (lists.web && lists.web->showsAreas()) lists.areaOutputs |= SelectWebFiles;
    if (lists.areaOutputs & (SelectAllFiles | SelectNewFiles | SelectWebFiles)) listed = true;
  }
  return listed;
}

bool AreaWalk::syncListStreams() {
  for (SectionLists& lists : sections_) {
    if (!(lists.areaOutputs & SelectAllFiles)) closeStream(lists.allStream);
    if (!(lists.areaOutputs & SelectNewFiles)) closeStream(lists.newStream);
    if (!(lists.areaOutputs & SelectOkFile)) closeStream(lists.okStream);
  }
  for (SectionLists& lists : sections_) {
    if ((lists.areaOutputs & SelectAllFiles) &&
        !ensureOpen(lists.allStream, lists.config.allFilesPath, lists.config.listCharset)) {
      return false;
    }
    if ((lists.areaOutputs & SelectNewFiles) &&
        !ensureOpen(lists.newStream, lists.config.newFilesPath, lists.config.listCharset)) {
      return false;
    }
    if ((lists.areaOutputs & SelectOkFile) &&
        !ensureOpen(lists.okStream, lists.config.okFilePath)) {
      return false;
    }
  }
  return true;
}

void AreaWalk::writeAreaHeaders(const AreaBox& box) {
  for (SectionLists& lists : sections_) {
    if (lists.areaOutputs & SelectAllFiles) writeAllFilesAreaHeader(lists, box);
    if (lists.areaOutputs & SelectOkFile) {
      writeRequestListAreaLine(lists, context_.area.downloadPath);
    }
    if (lists.areaOutputs & SelectWebFiles) {
      lists.web->beginArea({box.name, box.description, context_.area.downloadPath, box.online,
                            (context_.effectiveAttributes & AreaNoDates) != 0});
    }
    lists.areaNewFiles = 0;
    lists.areaNewBytes = 0;
    lists.areaNewHeaderWritten = 0;
  }
}

void AreaWalk::scanArea(FileArea record) {
  context_.area = std::move(record);
  const FileArea& area = context_.area;
  if (matchesAny(area.name, settings_.areaExclude)) return;

  uint16_t attributes = area.attributes;
  if (!(attributes & AreaDatingBits)) {
    attributes |= context_.in.defaultDirDates ? AreaDirDates : AreaNoDates;
  }
  context_.effectiveAttributes = attributes;
  const bool dirDates = (attributes & AreaDirDates) != 0;

  cataloguePath_ = areaCataloguePath(area, context_.in.layout);

  std::printf("Processing: %-67.67s\r", area.name.c_str());

  const bool listed = selectSections();
  if (!syncListStreams()) {
    reportMessage("Error: Too many files to open for area %s !\n", area.name.c_str());
    return;
  }

  const int directoryStatus = pathStatus(area.downloadPath);
  const bool online = (directoryStatus & PathIsDir) != 0;
  const bool readOnlyArea = !(directoryStatus & PathWritable) || (area.attributes & AreaCdRom);
  if (dirDates && !online) {
    reportMessage("Error: cannot access dir \"%s\"\n", area.downloadPath.c_str());
    return;
  }

  const AreaBox box{area.name, area.description, online};
  writeAreaHeaders(box);

  MaintenanceDecisions decisions;
  if (dirDates && catalogueWritable(cataloguePath_)) {
    decisions = decideMaintenance(settings_, area.name, readOnlyArea);
  }

  const bool needed =
      listed || decisions.any() || (context_.in.announceAreasConfigured && !readOnlyArea);
  FileBaseCompiler* compiler = context_.in.compiler;
  if (!needed) {
    if (compiler != nullptr) compiler->noteSkippedArea(area.name);
    return;
  }

  if (compiler != nullptr) {
    const OpenAreaResult opened = compiler->openArea(area, cataloguePath_);
    if (opened == OpenAreaResult::CannotCreate) {
      reportMessage("Error: FB cannot open area %s\n", area.name.c_str());
      return;
    }
    if (opened == OpenAreaResult::NoDirectory) {
      reportMessage("Error: FB cannot open %s\n", cataloguePath_.c_str());
      return;
    }
  }

  context_.hasDirectory = dirDates;
  if (dirDates) {
    context_.directory = buildDirCatalogue(area.downloadPath);
    // A directory that could not be read looks empty: every line would count as missing and be
    // dropped. Its catalogue is left as it is.
    if (context_.directory.searchFailed()) decisions = MaintenanceDecisions{};
  }

  CatalogueSettings catalogueSettings;
  catalogueSettings.nameSize = NameSize;
  catalogueSettings.descriptionSize = DescriptionSize;
  catalogueSettings.lineSize = LineSize;
  catalogueSettings.continuationChar = settings_.multiLineDescChar;
  catalogueSettings.continuationIndent = settings_.multiLineDescColumn;
  catalogueSettings.dateStyle = (attributes & AreaListDates) ? area.dateStyle : NoDateColumns;
  if (decisions.removeMissing) {
    catalogueSettings.drop = [this](std::string_view name) {
      return resolveEntry(context_, name) == EntryFound::Missing;
    };
  }
  std::unique_ptr<Catalogue> catalogue = openCatalogue(cataloguePath_, std::move(catalogueSettings));

  context_.areaFiles = 0;
  context_.areaBytes = 0;
  const bool catalogueRead = catalogueAreaPass(*catalogue, decisions.removeMissing, box);
  // A catalogue that exists but could not be read through has not claimed its files: they are
  // no orphans to erase or to catalogue a second time. Without a catalogue every file is one.
  if (context_.hasDirectory && (decisions.adopt || decisions.kill) &&
      (catalogueRead || pathStatus(cataloguePath_) == 0)) {
    orphanPass(*catalogue, decisions, box);
  }

  context_.directory.freeDirCatalogue();
  context_.hasDirectory = false;
  catalogue->closeCatalogue();
  if (compiler != nullptr && compiler->closeArea() != CloseAreaResult::Closed) {
    reportMessage("Error: FB cannot close area %s\n", area.name.c_str());
  }

  const ListedArea& listedArea =
      context_.in.listedAreas.emplace_back(ListedArea{area.name, area.description, attributes});
  for (SectionLists& lists : sections_) {
    writeAreaTotals(lists, listedArea, context_.areaFiles, context_.areaBytes);
  }
}

bool AreaWalk::catalogueAreaPass(Catalogue& catalogue, bool removeMissing, const AreaBox& box) {
  bool restart = true;
  for (;;) {
    const ReadResult result = catalogue.readEntry(restart, entry_);
    restart = false;
    if (result == ReadResult::End) return true;
    if (result == ReadResult::Error) {
      reportMessage("Error accessing \"%s\"\n", cataloguePath_.c_str());
      return false;
    }
    if (result == ReadResult::Dropped) continue;

    removeControlCharacters(entry_.description);
    if (result == ReadResult::Comment) {
      for (SectionLists& lists : sections_) writeCommentLine(lists, entry_.description);
      continue;
    }

    uint16_t flags = entry_.flags;
    // With remove-missing on, the drop test has resolved the entry already.
    if (!removeMissing && resolveEntry(context_, entry_.name) == EntryFound::Missing) {
      flags |= EntryFileMissing;
    }
    FileEntry& entry = *context_.current;
    if (context_.effectiveAttributes & AreaListDates) {
      entry.fileDate = entry_.date;
      entry.size = entry_.size;
    }
    if (entry.arrivalDate == 0) entry.arrivalDate = entry.fileDate;
    const std::string_view name = fileNamePart(entry_.name);
    processEntry(context_, line_, name, entry_.description, flags, false);
    writeEntryLine(name, entry_.description, flags, box);
  }
}

void AreaWalk::orphanPass(Catalogue& catalogue, const MaintenanceDecisions& decisions,
                          const AreaBox& box) {
  DirCatalogue& directory = context_.directory;
  for (FileEntry* orphan = directory.nextDirEntry(true); orphan != nullptr;
       orphan = directory.nextDirEntry(false)) {
    // Only names that cannot lead out of the download directory are touched.
    if (orphan->claimed || !isPlainFileName(orphan->name)) continue;
    // The catalogue's rewrite file, left by a run that was killed, is no upload of the area.
    orphanPath_.assign(context_.area.downloadPath).append(orphan->name);
    if (samePath(orphanPath_, catalogue.rewritePath())) continue;
    if (decisions.kill && !matchesFilePattern(orphan->name, settings_.killOrphansExclude)) {
      eraseOrphan(*orphan);
    } else if (decisions.adopt && !matchesFilePattern(orphan->name, settings_.adoptExclude) &&
               catalogueCanName(orphan->name)) {
      adoptOrphan(catalogue, *orphan, box);
    }
  }
}

void AreaWalk::eraseOrphan(const FileEntry& orphan) {
  orphanPath_.assign(context_.area.downloadPath).append(orphan.name);
  // removeFile checks again that the name is a file, not a directory or a device.
  if (removeFile(orphanPath_, 0, false) == RemoveDone) {
    reportMessage("Erased %s\n", orphanPath_.c_str());
  } else {
    reportMessage("Error erasing %s\n", orphanPath_.c_str());
  }
}

void AreaWalk::adoptOrphan(Catalogue& catalogue, FileEntry& orphan, const AreaBox& box) {
  if (settings_.adoptUpperCase) upperCaseAscii(orphan.name);
  description_.clear();
  // Even without archivers the extraction runs: it clears away an old "File_Id.Diz" first.
  if (settings_.compressCfg) {
    orphanPath_.assign(context_.area.downloadPath).append(orphan.name);
    description_ = extractDescription(archivers_, orphanPath_,
                                      settings_.multiLineDescColumn != NoContinuation);
  }
  if (description_.empty()) description_.assign(DescriptionMissing);
  catalogue.appendEntry(orphan.name, description_, 0, descStartText(), orphan.fileDate,
                        orphan.size);
  if (catalogue.findEntry(orphan.name, entry_) != FindResult::Found) return;

  context_.current = &orphan;
  context_.entryPath.clear();
  if (orphan.arrivalDate == 0) orphan.arrivalDate = orphan.fileDate;
  processEntry(context_, line_, orphan.name, entry_.description, 0, settings_.adoptAnnounce);
  writeEntryLine(orphan.name, entry_.description, 0, box);
}

std::string_view AreaWalk::descStartText() const {
  for (const DescStartRule& rule : settings_.descStart) {
    if (matchesAny(context_.area.name, rule.patterns)) {
      return rule.text ? std::string_view(*rule.text) : std::string_view();
    }
  }
  return {};
}

void AreaWalk::writeEntryLine(std::string_view name, std::string_view description,
                              uint16_t flags, const AreaBox& box) {
  const FileEntry& entry = *context_.current;
  WebEntry webEntry;
  webEntry.name = name;
  webEntry.diskName = entry.name;
  webEntry.description = description;
  webEntry.size = entry.size;
  webEntry.fileDate = entry.fileDate;
  webEntry.arrivalDate = entry.arrivalDate;
  if (flags & EntryFileMissing) {
    webEntry.form = WebEntry::Form::Missing;
  } else if (context_.effectiveAttributes & AreaNoDates) {
    webEntry.form = WebEntry::Form::Undated;
  } else {
    // The date as the list line shows it: after the name column and the size.
    webEntry.dateText = std::string_view(line_).substr(std::max<size_t>(name.size(), 12) + 9, 8);
  }
  webEntry.ownDirectory = !context_.entryPath.empty();
  for (SectionLists& lists : sections_) {
    writeEntry(lists, line_, name.size(), entry.arrivalDate, entry.size, box);
    if (lists.areaOutputs & SelectWebFiles) {
      lists.web->writeEntry(webEntry, isNewFile(lists.config, entry.arrivalDate));
    }
  }
}

}  // namespace

AnnounceItems scanAreas(ScanContext& context, std::vector<SectionLists>& sections) {
  for (SectionLists& lists : sections) {
    lists.allFilesTotal = 0;
    lists.allKbTotal = 0;
    lists.newFilesTotal = 0;
    lists.newKbTotal = 0;
  }
  std::printf("\n");

  AreaDataReader areaData;
  if (areaData.openAreaData(context.in.areaDataName, context.in.layout) != AreaDataOpened) {
    const std::string name(context.in.areaDataName);
    reportMessage("Cannot get area info from \"%s\".\n", name.c_str());
    exitRun(ExitBoardDataUnreadable);
  }

  AreaWalk walk(context, sections);
  while (std::optional<FileArea> record = areaData.nextArea(false)) {
    if (record->isDivision()) {
      walk.passDivision(*record);
    } else {
      walk.scanArea(std::move(*record));
    }
  }

  std::printf("Area Processing Complete %40s\n\n", "");
  areaData.closeAreaData();
  return std::move(context.announcements);
}

}  // namespace zub
