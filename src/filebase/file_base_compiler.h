// The compiled file base: for every file area a database of three files beside its catalogue
// (.DAT records of 64 bytes, .DMP texts, .IDX sorted index) and, for the whole board, the master
// indexes. The area scan feeds the areas it processes entry by entry; finishFileBase compiles
// the areas it passed over from their catalogues and then writes the master indexes from the
// index entries gathered over the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/dates.h"
#include "base/path_utils.h"
#include "filebase/index_builder.h"
#include "maxdata/area_data.h"
#include "maxdata/parameter_file.h"

namespace zub {

class SharedFile;

// Results of openArea.
enum class OpenAreaResult : int {
  Compiling = 0,      // the area's database is being written (or compiling was forbidden)
  NotCompiling = 2,   // the directory is not writable: entries are indexed only
  NoDirectory = -2,   // the catalogue's directory does not exist
  CannotCreate = -3,  // the .DAT or .DMP cannot be created or started; entries are indexed only
};

enum class InsertResult : int { Inserted = 0, WriteFailed = -1 };
enum class CloseAreaResult : int { Closed = 0, Failed = 1 };
enum class FinishResult : int { Written = 0, Failed = 1 };

// Where finishFileBase finds the board's file-area data.
struct AreaDataSource {
  std::string_view baseName;  // areaFileName of the parameter file
  BoardLayout layout;         // the parameter file's layout
};

// The settings of createFileBase.
struct FileBaseSettings {
  char continuationChar = ' ';  // MultiLineDesc character
  int continuationIndent = -1;  // MultiLineDesc column; -1 switches continuation lines off
  bool uniqueDmpLine = false;   // UniqueDmpLine: "\n" in .DMP texts written as blanks
};

// One compiler per run, created after the busy semaphore is held (createFileBase) and destroyed
// before it is released (destroyFileBase = the destructor).
class FileBaseCompiler {
 public:
  explicit FileBaseCompiler(FileBaseSettings settings);
  ~FileBaseCompiler();
  FileBaseCompiler(const FileBaseCompiler&) = delete;
  FileBaseCompiler& operator=(const FileBaseCompiler&) = delete;

  // Starts area `areaNumber` (its index in the file-area data) whose catalogue is
  // `cataloguePath`: creates its .DAT and .DMP beside the catalogue when its directory is
  // writable and `forbidCompiling` is clear (the scan always passes it clear).
  OpenAreaResult openArea(uint16_t areaNumber, std::string_view cataloguePath,
                          bool forbidCompiling = false);
  // Writes one entry of the current area (when compiled) and adds it to the index. `name` has
  // no directory; `directory` is the directory part the catalogue gave, empty for none.
  InsertResult insertEntry(std::string_view name, uint16_t flags, DosDateTime arrivalDate,
                           DosDateTime fileDate, uint32_t size, std::string_view description,
                           std::string_view acs, std::string_view directory);
  // Closes the current area's .DAT and .DMP and writes its .IDX (when compiled).
  CloseAreaResult closeArea();
  // Notes an area the scan passed over; finishFileBase compiles it.
  void noteSkippedArea(std::string_view areaName);
  // Compiles the noted areas from their catalogues, then writes MaxFiles.Idx (`maxFilesPath`)
  // and UniFiles.Idx (`uniFilesPath`), calling `reporter` (when given) for every duplicate.
  FinishResult finishFileBase(const AreaDataSource& areaData, std::string_view maxFilesPath,
                              std::string_view uniFilesPath, const DuplicateReporter* reporter);

  const IndexBuilder& indexBuilder() const { return index_; }

 private:
  enum class AreaOutcome { Done, GivenUp, Failed };
  bool wasSkipped(std::string_view areaName) const;
  AreaOutcome compileSkippedArea(const FileArea& area);
  bool writeText(std::string_view text, uint32_t& offset);
  bool closeDatabaseFiles();

  FileBaseSettings settings_;
  StringList skippedAreas_;
  IndexBuilder index_;

  uint16_t areaNumber_ = 0;
  bool compiling_ = false;
  std::string cataloguePath_;
  std::unique_ptr<SharedFile> dat_;
  std::unique_ptr<SharedFile> dmp_;
  uint16_t fileCount_ = 0;
  uint32_t dmpOffset_ = 0;
  size_t firstPosition_ = 0;
};

// createFileBase: the compiler of one run.
std::unique_ptr<FileBaseCompiler> createFileBase(FileBaseSettings settings);

}  // namespace zub
