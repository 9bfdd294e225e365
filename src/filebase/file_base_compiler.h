// The compiled file base: for every file area a database of three files beside its catalogue
// (.DAT records, .DMP texts, .IDX sorted index) and, for the whole board, the master indexes.
// The area scan feeds the areas it processes entry by entry; finishFileBase compiles the areas
// it passed over from their catalogues and then writes the master indexes from the index
// entries gathered over the whole run.
//
// The base is published whole. Every file is written beside the one it replaces, under a hidden
// sibling name (.FILES.DAT.new), and nothing is put in place before the master indexes are
// complete too: then every area's files and the master indexes are renamed into place one after
// the other. A reader finds the old base or the new one, never a .DAT beside a .DMP or a master
// index of another run; a run that is killed, fills the disk or ends early leaves the old base
// as it was, and the next run replaces the siblings it left.
//
// The base is written as the board reads it. A board compiled on DOS gets 64-byte records and
// the names FILES.DAT, FILES.DMP, FILES.IDX and MaxFiles.Idx, found in any letter case. A board
// of the Unix port, whose own compiler lays the record out with natural alignment and whose
// programs open names exactly as written, gets 68-byte records and the lower-case names
// files.dat, files.dmp, files.idx and maxfiles.idx, spelled exactly so on disk. UniFiles.Idx
// keeps its name on both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dates.h"
#include "base/path_utils.h"
#include "filebase/index_builder.h"
#include "maxdata/area_data.h"
#include "maxdata/parameter_file.h"

namespace zub {

class ReplacementFile;

// Results of openArea. An area whose database is not written has no index entries either: an
// entry of the master indexes must lead to a record.
enum class OpenAreaResult : int {
  Compiling = 0,      // the area's database is being written
  NotCompiling = 2,   // the directory is not writable: nothing is written or indexed
  NoDirectory = -2,   // the catalogue's directory does not exist
  CannotCreate = -3,  // the .DAT or .DMP cannot be created or started: nothing is indexed
};

enum class InsertResult : int { Inserted = 0, WriteFailed = -1 };
enum class CloseAreaResult : int { Closed = 0, Failed = 1 };
enum class FinishResult : int { Written = 0, Failed = 1 };

// The settings of createFileBase.
struct FileBaseSettings {
  char continuationChar = ' ';  // MultiLineDesc character
  int continuationIndent = -1;  // MultiLineDesc column; -1 switches continuation lines off
  bool uniqueDmpLine = false;   // UniqueDmpLine: "\n" in .DMP texts written as blanks
  BoardLayout layout = BoardLayout::Dos;  // the parameter file's: record layout and file names
};

// The catalogue of `area`: its filesBbsPath, or else its download path followed by the name the
// board's compiler opens there (FILES.BBS; files.bbs on a board of the Unix port).
std::string areaCataloguePath(const FileArea& area, BoardLayout layout);

// MaxFiles.Idx in the system directory `systemPath` (maxfiles.idx on a board of the Unix port).
std::string masterIndexPath(std::string_view systemPath, BoardLayout layout);

// One compiler per run, created after the busy semaphore is held (createFileBase) and destroyed
// before it is released (destroyFileBase = the destructor).
class FileBaseCompiler {
 public:
  explicit FileBaseCompiler(FileBaseSettings settings);
  ~FileBaseCompiler();
  FileBaseCompiler(const FileBaseCompiler&) = delete;
  FileBaseCompiler& operator=(const FileBaseCompiler&) = delete;

  // Starts `area` (its index in the file-area data is the area number) whose catalogue is
  // `cataloguePath`: starts its new .DAT and .DMP beside the catalogue when this process may
  // write in its directory (and the directory is not read-only). An AreaNoIndex area gets its
  // database but stays out of the master indexes. Reports "Error: FB cannot write in
  // <directory>, area <name> left out of the file base" when the directory cannot be written;
  // the other results are the caller's to report.
  OpenAreaResult openArea(const FileArea& area, std::string_view cataloguePath);
  // Writes one entry of the current area and adds it to the index; does nothing when the area
  // is not being compiled. `name` has no directory; `directory` is the directory part the
  // catalogue gave, empty for none. After a failed write the area writes nothing more.
  InsertResult insertEntry(std::string_view name, uint16_t flags, DosDateTime arrivalDate,
                           DosDateTime fileDate, uint32_t size, std::string_view description,
                           std::string_view acs, std::string_view directory);
  // Completes the current area's .DAT and .DMP and writes its .IDX (when compiled); the three
  // wait for finishFileBase to put them in place. Failed when a write of the area, a close or
  // the .IDX failed: then nothing of the run's base is put in place.
  CloseAreaResult closeArea();
  // Notes an area the scan passed over; finishFileBase compiles it.
  void noteSkippedArea(std::string_view areaName);
  // Compiles the noted areas from their catalogues (file-area data `areaFileName`, reporting
  // each area that fails as the scan does), then writes MaxFiles.Idx (`maxFilesPath`) and
  // UniFiles.Idx (`uniFilesPath`), calling `reporter` (when given) for every duplicate, and puts
  // every area's files and both master indexes in place. When the area data cannot be read, an
  // area's files or a master index cannot be written whole, nothing is put in place: the old
  // base stays whole. An area whose files cannot even be started (a directory in the way) is
  // only left out, keeping its old files. Failed in all these cases, and when a file could not
  // be put in place (reported as "Error: FB cannot create <file>").
  FinishResult finishFileBase(std::string_view areaFileName, std::string_view maxFilesPath,
                              std::string_view uniFilesPath, const DuplicateReporter* reporter);

  const IndexBuilder& indexBuilder() const { return index_; }

 private:
  enum class AreaOutcome { Done, GivenUp, Failed };
  bool wasSkipped(std::string_view areaName) const;
  AreaOutcome compileSkippedArea(const FileArea& area);
  std::string databasePath(std::string_view cataloguePath, size_t file) const;
  std::unique_ptr<ReplacementFile> createFile(std::string_view path, bool spelledAsWritten = true);
  bool writeText(std::string_view text, uint32_t& offset);
  void awaitPlacing(std::unique_ptr<ReplacementFile> file);
  bool putInPlace();

  FileBaseSettings settings_;
  StringList skippedAreas_;
  IndexBuilder index_;

  uint16_t areaNumber_ = 0;
  bool compiling_ = false;
  bool writeFailed_ = false;    // a record or text of the current area could not be written
  bool masterIndexed_ = false;  // the current area's entries go into the master indexes
  bool incomplete_ = false;     // an area could not be written whole: nothing is put in place
  std::unique_ptr<ReplacementFile> dat_;
  std::unique_ptr<ReplacementFile> dmp_;
  std::unique_ptr<ReplacementFile> idx_;
  uint16_t fileCount_ = 0;
  uint32_t dmpOffset_ = 0;
  size_t firstPosition_ = 0;

  // The completed files waiting to be put in place, in the order they are to be placed, and
  // where each stands in it by its target's name in upper case: an area compiled again (two
  // areas sharing one catalogue) replaces what an earlier compile left waiting.
  std::vector<std::unique_ptr<ReplacementFile>> waiting_;
  std::unordered_map<std::string, size_t> waitingByTarget_;
};

// createFileBase: the compiler of one run.
std::unique_ptr<FileBaseCompiler> createFileBase(FileBaseSettings settings);

}  // namespace zub
