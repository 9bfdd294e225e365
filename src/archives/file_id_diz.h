// Descriptions of adopted files from the FILE_ID.DIZ their authors packed into the archive: the
// archive type is recognised from the archivers' Ident bytes and the archiver's own program
// extracts the file, which is read back as the description.
//
// Uploads are hostile ground. The archiver works in the run's private scratch directory, never
// among the board's files or in the directory the run was started in, and gets the upload under
// a fixed name (a link in that directory), so that no upload name can read as an option or a
// pattern. It runs with standard input from /dev/null, in a session of its own, can write no
// file past the file-size limit and is killed at the time limit; a limit that trips is reported
// naming the upload, which then gets no description. The scratch directory is emptied before
// and after every archive, and the description file is read only when it is a regular file.
//
// The scan reads the archiver list once, at its start, with readCompressConfig when CompressCfg
// is set (the file does not change during a run), and makes one extractor for the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archives/compress_config.h"
#include "archives/diz_text.h"

namespace zub {

class ScratchDirectory;

// What an archiver may do with one upload.
struct ArchiverLimits {
  uint64_t fileSize = 1024 * 1024;  // bytes of any one file it writes
  int seconds = 60;                 // wall-clock time before it is killed
};

class DescriptionExtractor {
 public:
  explicit DescriptionExtractor(ArchiverList archivers, ArchiverLimits limits = {});
  // Removes the scratch directory with everything in it.
  ~DescriptionExtractor();
  DescriptionExtractor(const DescriptionExtractor&) = delete;
  DescriptionExtractor& operator=(const DescriptionExtractor&) = delete;

  // The FILE_ID.DIZ text of the archive `archivePath`, extracted with the Extract command of the
  // archiver that recognises it, without its one final line feed; with `keepLineFeeds` false
  // (MultiLineDesc off) every other line feed becomes a blank. Empty when anything fails;
  // nothing is reported but a tripped limit, and once per run a scratch directory that cannot
  // be made.
  std::string extract(std::string_view archivePath, bool keepLineFeeds);

 private:
  // Makes the scratch directory empty, making one (again) when needed. False when there is none.
  bool readyScratch();
  // The description file the archiver left, or "" (reporting a tripped file-size limit).
  std::string readDescriptionFile(std::string_view archivePath, bool stoppedBySize);

  ArchiverList archivers_;
  ArchiverLimits limits_;
  std::unique_ptr<ScratchDirectory> scratch_;
  bool scratchUnavailable_ = false;
};

// The archiver of `archivers` that recognises the file `path` by its Ident bytes at its Ident
// offset, or, for a name ending in ".exe", anywhere in the file (a self-extracting archive).
// None when the file cannot be opened or nothing recognises it.
const Archiver* identifyArchive(const ArchiverList& archivers, std::string_view path);

}  // namespace zub
