// Descriptions of adopted files from the FILE_ID.DIZ their authors packed into the archive: the
// archive type is recognised from the archivers' Ident bytes and the archiver's own program
// extracts the file into the current directory as "File_Id.Diz".
//
// The scan reads the archiver list once, at its start, with readCompressConfig when CompressCfg
// is set (the file does not change during a run), and passes it to every extraction.
#pragma once

#include <string>
#include <string_view>

#include "archives/compress_config.h"
#include "archives/diz_text.h"

namespace zub {

// The FILE_ID.DIZ text of the archive `archivePath`, extracted with the Extract command of the
// archiver of `archivers` that recognises it, without its one final line feed; with
// `keepLineFeeds` false (MultiLineDesc off) every other line feed becomes a blank. Empty when
// anything fails; nothing is reported.
std::string extractDescription(const ArchiverList& archivers, std::string_view archivePath,
                               bool keepLineFeeds);

// The archiver of `archivers` that recognises the file `path` by its Ident bytes at its Ident
// offset, or, for a name ending in ".exe", anywhere in the file (a self-extracting archive).
// None when the file cannot be opened or nothing recognises it.
const Archiver* identifyArchive(const ArchiverList& archivers, std::string_view path);

}  // namespace zub
