// Fuzz target: the compress configuration and the recognition of archives by its Ident bytes,
// at their offsets (from the start or the end) and anywhere in a self-extracting ".exe".
//
// Input: the compress configuration, the separator line, the bytes of the file to recognise.
// The Extract commands are never run: only reading and recognition are fuzzed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archives/compress_config.h"
#include "archives/file_id_diz.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  const std::vector<std::string_view> files =
      zub::fuzz::splitFiles(zub::fuzz::inputText(data, size), 2);
  zub::fuzz::writeScratchFile("compress.cfg", files[0]);
  const std::string_view archive = files.size() > 1 ? files[1] : std::string_view();
  zub::fuzz::writeScratchFile("upload.zip", archive);
  zub::fuzz::writeScratchFile("upload.exe", archive);

  const zub::ArchiverList archivers = zub::readCompressConfig("compress.cfg");
  for (const zub::Archiver& archiver : archivers) {
    if (archiver.ident.size() > zub::IdentMax) std::abort();
  }
  for (const char* name : {"upload.zip", "upload.exe", "missing.exe"}) {
    const zub::Archiver* found = zub::identifyArchive(archivers, name);
    // Only an archiver of the list, with an Extract command, is ever chosen.
    if (found != nullptr && (found < archivers.data() || found >= archivers.data() + archivers.size() ||
                             !found->extractCommand)) {
      std::abort();
    }
  }
  return 0;
}
