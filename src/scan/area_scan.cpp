// The walk over the file-area data: divisions, section selection and list streams, the directory
// test, maintenance decisions, the catalogue pass and the orphan pass of every area.
#include "scan/area_scan.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "archives/builtin_archive.h"
#include "archives/compress_config.h"
#include "archives/file_id_diz.h"
#include "base/board_changes.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/path_utils.h"
#include "filebase/catalogue.h"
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

// Removes every character below 32 except the line feed; the bytes from 32 up stay.
void removeControlCharacters(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 32 && c != '\n'; }),
             text.end());
}

// Opens the area data from its first record; ends the run with exit code 253 when it cannot.
void openAreaDataOrEnd(AreaDataReader& areaData, const ScanInputs& inputs) {
  if (areaData.openAreaData(inputs.areaDataName, inputs.layout) != AreaDataOpened) {
    const std::string name(inputs.areaDataName);
    reportMessage("Cannot get area info from \"%s\".\n", name.c_str());
    exitRun(ExitBoardDataUnreadable);
  }
}

void upperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

class AreaWalk {
 public:
  AreaWalk(ScanContext& context, std::vector<SectionLists>& sections, OwnFiles ownFiles)
      : context_(context),
        settings_(context.in.settings),
        sections_(sections),
        ownFiles_(std::move(ownFiles)) {
    line_.reserve(EntryLineRoom);
    // The archivers do not change during a run: read once for every FILE_ID.DIZ extraction.
    if (settings_.compressCfg) extractor_.emplace(readCompressConfig(*settings_.compressCfg));
  }

  // Passes a division record to the AllFiles lists.
  void passDivision(const FileArea& division);
  // Scans the area `record`.
  void scanArea(FileArea record);

 private:
  // Sets each section's selection bits and list streams for the current area; true when some
  // list shows it.
  bool selectSections();
  // The AllFiles area boxes and OkFile lines of the area; resets the per-area new-file state.
  void writeAreaHeaders(const AreaBox& box);
  // Reports why the area's catalogue may not be maintained on this run: a name that it or one of
  // its lines resolves without regard to letter case exists in several letter cases, or its text
  // is damaged. True when nothing stands in the way.
  bool maintainable(const CatalogueSettings& catalogueSettings);
  // Warns that `path` (its directory part as written, then `spelling`) exists as every one of
  // `variants`.
  void warnCaseVariants(std::string_view directory, std::string_view spelling,
                        const std::vector<std::string>& variants);
  // Reports `message` (without its line end) unless the run reported it already.
  void reportOnce(const std::string& message);
  // Reads the catalogue through, writing every entry and comment line into the lists. False
  // when reading failed before the end.
  bool catalogueAreaPass(Catalogue& catalogue, const AreaBox& box);
  // Erases or adopts the directory files that no catalogue entry claimed, as `decisions` say,
  // and reports once those no catalogue line could name.
  void orphanPass(Catalogue& catalogue, const MaintenanceDecisions& decisions,
                  const AreaBox& box);
  void eraseOrphan(const FileEntry& orphan);
  void adoptOrphan(Catalogue& catalogue, FileEntry& orphan, const std::string& refused,
                   const AreaBox& box);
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
  std::vector<std::string> removedLines_;  // names of the lines the rewrite of the area drops
  CatalogueEntry entry_;
  std::optional<DescriptionExtractor> extractor_;
  // The files the run writes, every area's catalogue family among them: never orphans.
  OwnFiles ownFiles_;
  std::set<std::string> reported_;
  // Set by the drop test of a catalogue rewrite once it has resolved the entry being read.
  bool resolvedByDrop_ = false;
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
        !section.takesArea(area.name, area.acs, context_.in.accessClasses)) {
      continue;
    }
    if (section.allFilesPath) lists.areaOutputs |= SelectAllFiles;
    if (section.newFilesPath) lists.areaOutputs |= SelectNewFiles;
    if (section.okFilePath && section.okMode != OkMaxFiles) lists.areaOutputs |= SelectOkFile;
    if (lists.web && lists.web->showsAreas()) lists.areaOutputs |= SelectWebFiles;
    if (lists.areaOutputs & (SelectAllFiles | SelectNewFiles | SelectWebFiles)) listed = true;
  }
  for (SectionLists& lists : sections_) selectListStreams(lists);
  return listed;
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

  if (consoleIsTerminal()) {
    std::printf("Processing: %-67.67s\r", area.name.c_str());
  } else {
    std::printf("Processing: %s\n", area.name.c_str());
  }

  const bool listed = selectSections();

  const int directoryStatus = pathStatus(area.downloadPath);
  const bool online = (directoryStatus & PathIsDir) != 0;
  const bool readOnlyArea = !(directoryStatus & PathWritable) || (area.attributes & AreaCdRom);
  // An area dated from its directory cannot be listed without it; one listed from its catalogue
  // is, but its files cannot be downloaded: the sysop hears of both.
  if (!online) {
    reportUnreadableDownloadDirectory(area.name, area.downloadPath);
    if (dirDates) return;
  }

  const AreaBox box{area.name, area.description, online};
  writeAreaHeaders(box);

  MaintenanceDecisions decisions;
  if (dirDates) decisions = decideMaintenance(settings_, area.name, readOnlyArea);
  if (decisions.any()) {
    const CatalogueAccess access = catalogueAccess(cataloguePath_);
    if (!access.writable) {
      // Asked for, but this user may not write the catalogue: the sysop hears why, and of every
      // upload that therefore stays out of it.
      MaintenanceDecisions refused;
      if (!access.refusal.empty()) {
        reportMessage("Error: %s: %s: nothing erased, adopted or removed in area %s\n",
                      cataloguePath_.c_str(), access.refusal.c_str(), area.name.c_str());
        if (decisions.adopt) refused.adoptRefused = access.refusal;
      }
      decisions = refused;
    }
  }

  const bool needed = listed || decisions.any() || !decisions.adoptRefused.empty() ||
                      (context_.in.announceAreasConfigured && !readOnlyArea);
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
  // A catalogue that is a link somebody else planted to a file not theirs is not read: its
  // target's text would go into the lists and, rewritten, into the download directory.
  const bool foreignLink = isForeignLink(cataloguePath_);
  if (foreignLink) {
    reportMessage("Error: %s is a symbolic link whose owner does not own its target: not read\n",
                  cataloguePath_.c_str());
    decisions = MaintenanceDecisions{};
  } else if (decisions.any() && !maintainable(catalogueSettings)) {
    decisions = MaintenanceDecisions{};
  }
  removedLines_.clear();
  if (decisions.removeMissing) {
    catalogueSettings.drop = [this](std::string_view name) {
      resolvedByDrop_ = true;
      if (resolveEntry(context_, name) != EntryFound::Missing) return false;
      removedLines_.emplace_back(name);
      return true;
    };
  }
  std::unique_ptr<Catalogue> catalogue = openCatalogue(cataloguePath_, std::move(catalogueSettings));

  context_.areaFiles = 0;
  context_.areaBytes = 0;
  const bool catalogueRead = !foreignLink && catalogueAreaPass(*catalogue, box);
  // Its entries were read and listed all the same; the lines of missing files stay.
  if (!catalogue->rewriteFailure().empty()) {
    reportMessage("Error: cannot rewrite %s: %s\n", cataloguePath_.c_str(),
                  catalogue->rewriteFailure().c_str());
  } else if (catalogueRead) {
    // The lines are gone only once the rewritten catalogue is in place (a dry run's never is).
    for (const std::string& name : removedLines_) {
      reportMessage("%s %s from %s: the file is gone\n", isDryRun() ? "Would remove" : "Removed",
                    printableText(name).c_str(), area.name.c_str());
    }
    if (isDryRun()) {
      countBoardChange(BoardChange::Removal, static_cast<uint32_t>(removedLines_.size()));
    }
  }
  // A catalogue that exists but could not be read through has not claimed its files: they are
  // no orphans to erase or to catalogue a second time. Without a catalogue every file is one.
  // An area without upkeep still hears of the uploads no catalogue line could name.
  if (context_.hasDirectory && (catalogueRead || pathStatus(cataloguePath_) == 0)) {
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

bool AreaWalk::maintainable(const CatalogueSettings& catalogueSettings) {
  bool safe = true;
  // An upload in exact case beside a catalogue on disk in another letter case would be read in
  // its place.
  const std::vector<std::string> spellings = caseVariants(cataloguePath_);
  if (spellings.size() > 1) {
    warnCaseVariants(directoryPart(cataloguePath_), fileNamePart(cataloguePath_), spellings);
    safe = false;
  }
  std::unique_ptr<Catalogue> catalogue = openCatalogue(cataloguePath_, catalogueSettings);
  // An upload in exact case beside a catalogued file in another letter case would take its
  // line, and the file itself would be an orphan.
  if (context_.hasDirectory && context_.directory.hasCaseVariants()) {
    std::set<std::string> warned;
    CatalogueEntry entry;
    for (bool restart = true; catalogue->readFileEntry(restart, entry) == ReadResult::Entry;
         restart = false) {
      if (!directoryPart(entry.name).empty()) continue;
      const std::vector<const FileEntry*> records = context_.directory.caseVariants(entry.name);
      if (records.size() < 2 || !warned.insert(records.front()->name).second) continue;
      std::vector<std::string> variants;
      for (const FileEntry* record : records) variants.push_back(record->name);
      warnCaseVariants(context_.area.downloadPath, entry.name, variants);
      safe = false;
    }
  }
  // What lies beyond the damage is not read: its files would look like orphans, its lines like
  // lines of missing files, and appended lines would be hidden behind it.
  const CatalogueDamage damage = catalogue->findDamage();
  if (damage.kind != DamageKind::None) {
    reportMessage("Warning: %s line %lu: %s: nothing erased, adopted or removed in area %s until "
                  "it is repaired\n",
                  cataloguePath_.c_str(), static_cast<unsigned long>(damage.line),
                  damage.kind == DamageKind::TextAfterCtrlZ ? "text after Ctrl-Z"
                                                            : "CR without line feed",
                  context_.area.name.c_str());
    safe = false;
  }
  return safe;
}

void AreaWalk::warnCaseVariants(std::string_view directory, std::string_view spelling,
                                const std::vector<std::string>& variants) {
  std::string names;
  for (const std::string& variant : variants) {
    if (!names.empty()) names += ' ';
    names += printableText(variant);
  }
  reportMessage("Warning: %s%s exists in more than one letter case (%s): nothing erased, adopted "
                "or rewritten in area %s\n",
                std::string(directory).c_str(), printableText(spelling).c_str(), names.c_str(),
                context_.area.name.c_str());
}

void AreaWalk::reportOnce(const std::string& message) {
  if (reported_.insert(message).second) reportMessage("%s\n", message.c_str());
}

bool AreaWalk::catalogueAreaPass(Catalogue& catalogue, const AreaBox& box) {
  bool restart = true;
  for (;;) {
    resolvedByDrop_ = false;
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
    // A rewrite's drop test has resolved the entry already, unless the rewrite failed before it.
    if (!resolvedByDrop_ && resolveEntry(context_, entry_.name) == EntryFound::Missing) {
      flags |= EntryFileMissing;
    }
    // Its file is catalogued (and so no orphan), but no list may carry the name.
    if (holdsControlCharacter(entry_.name)) {
      reportOnce("Warning: " + cataloguePath_ + " names " + printableText(entry_.name) +
                 ": not listed, the name holds a control character");
      continue;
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
  const std::string& downloadPath = context_.area.downloadPath;
  // Without the directory's identity the run's own files cannot be told apart: nothing is
  // touched.
  FileIdentity directoryIdentity;
  if (!identityOf(downloadPath, directoryIdentity)) return;
  DirCatalogue& directory = context_.directory;
  for (FileEntry* orphan = directory.nextDirEntry(true); orphan != nullptr;
       orphan = directory.nextDirEntry(false)) {
    if (orphan->claimed || ownFiles_.contains(directoryIdentity, orphan->name)) continue;
    if (decisions.kill && !matchesFilePattern(orphan->name, settings_.killOrphansExclude)) {
      eraseOrphan(*orphan);
    } else if (!catalogueCanName(orphan->name)) {
      reportOnce("Warning: " + printableText(downloadPath + orphan->name) +
                 " cannot be catalogued");
    } else if ((decisions.adopt || !decisions.adoptRefused.empty()) &&
               !matchesFilePattern(orphan->name, settings_.adoptExclude)) {
      adoptOrphan(catalogue, *orphan, decisions.adoptRefused, box);
    }
  }
}

void AreaWalk::eraseOrphan(const FileEntry& orphan) {
  const std::string& downloadPath = context_.area.downloadPath;
  const std::string shown = printableText(downloadPath + orphan.name);
  if (isDryRun()) {
    reportMessage("Would erase %s\n", shown.c_str());
    countBoardChange(BoardChange::Erasure);
    return;
  }
  // By its exact directory entry: whatever its name holds (separators, control characters), it
  // is this file that goes, and only when it is a regular file (a link stays, and so does what
  // it points to).
  switch (removeDirectoryEntry(downloadPath, orphan.name)) {
    case RemoveDone:
      reportMessage("Erased %s\n", shown.c_str());
      break;
    case RemoveNoSuchFile:
      break;
    default:
      reportMessage("Error erasing %s\n", shown.c_str());
      break;
  }
}

// Catalogues `orphan` and lists it as the catalogue reads it; with `refused` (the reason the
// catalogue cannot be written) only reports it.
void AreaWalk::adoptOrphan(Catalogue& catalogue, FileEntry& orphan, const std::string& refused,
                           const AreaBox& box) {
  if (!refused.empty()) {
    reportMessage("Error: cannot add %s to %s: %s\n", orphan.name.c_str(), cataloguePath_.c_str(),
                  refused.c_str());
    return;
  }
  if (settings_.adoptUpperCase) upperCaseAscii(orphan.name);
  description_.clear();
  orphanPath_.assign(context_.area.downloadPath).append(orphan.name);
  const bool keepLineFeeds = settings_.multiLineDescColumn != NoContinuation;
  // A link that somebody planted to a file not theirs is listed, but nothing reads what it
  // points to. An archive the built-in reader recognises is its alone; the archivers get the
  // others.
  if ((settings_.builtinArchives || extractor_) && !isForeignLink(orphanPath_)) {
    std::optional<std::string> builtin;
    if (settings_.builtinArchives) builtin = readBuiltinDescription(orphanPath_, keepLineFeeds);
    if (builtin) {
      description_ = std::move(*builtin);
    } else if (extractor_) {
      description_ = extractor_->extract(orphanPath_, keepLineFeeds);
    }
  }
  if (description_.empty()) description_.assign(DescriptionMissing);
  // The entry as the catalogue reads it back comes from the lines written: reading the whole
  // catalogue again for every file adopted would make adopting n files cost n catalogue reads.
  // A dry run writes nothing and lists the entry as the lines would read back.
  if (isDryRun()) {
    catalogue.previewEntry(orphan.name, description_, 0, descStartText(), orphan.fileDate,
                           orphan.size, entry_);
  } else if (catalogue.appendEntry(orphan.name, description_, 0, descStartText(), orphan.fileDate,
                                   orphan.size, &entry_) != AppendResult::Written) {
    const std::string reason =
        lastFailureWasLock() ? std::string("held by another program") : lastFailureReason();
    reportMessage("Error: cannot add %s to %s: %s\n", orphan.name.c_str(), cataloguePath_.c_str(),
                  reason.c_str());
    return;
  }
  if (entry_.name.empty()) return;
  if (isDryRun()) {
    const std::string_view firstLine = std::string_view(entry_.description).substr(
        0, std::min(entry_.description.find('\n'), entry_.description.size()));
    reportMessage("Would adopt %s in %s: %.*s\n", orphan.name.c_str(), context_.area.name.c_str(),
                  static_cast<int>(firstLine.size()), firstLine.data());
    countBoardChange(BoardChange::Adoption);
  } else {
    reportMessage("Adopted %s in %s\n", orphan.name.c_str(), context_.area.name.c_str());
  }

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
  openAreaDataOrEnd(areaData, context.in);
  // Every area's catalogue may lie in some download directory: all are known before the first
  // orphan pass.
  OwnFiles ownFiles = context.in.ownFiles;
  while (std::optional<FileArea> record = areaData.nextArea(true)) {
    ownFiles.addCatalogue(areaCataloguePath(*record, context.in.layout));
  }
  openAreaDataOrEnd(areaData, context.in);

  AreaWalk walk(context, sections, std::move(ownFiles));
  while (std::optional<FileArea> record = areaData.nextArea(false)) {
    if (record->isDivision()) {
      walk.passDivision(*record);
    } else {
      walk.scanArea(std::move(*record));
    }
  }

  // On a terminal the line is as wide as the progress lines it writes over.
  const std::string padding(consoleIsTerminal() ? 41 : 0, ' ');
  std::printf("Area Processing Complete%s\n\n", padding.c_str());
  areaData.closeAreaData();
  return std::move(context.announcements);
}

}  // namespace zub
