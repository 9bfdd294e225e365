// Fuzz target: the built-in archive reader's glue around libarchive (the reading callbacks with
// their limits, the walk over the entries, the choice of the description entry, the text).
//
// Input: the bytes of an upload. Whatever they are, the description must be text as a
// FILE_ID.DIZ gives it: at most DescriptionTextMax characters, no CR, NUL or Ctrl-Z, and with
// MultiLineDesc off the same text with blanks for its line feeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "archives/builtin_archive.h"
#include "archives/diz_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  zub::fuzz::writeScratchFile("upload", zub::fuzz::inputText(data, size));

  const std::optional<std::string> kept = zub::readBuiltinDescription("upload", true);
  const std::optional<std::string> joined = zub::readBuiltinDescription("upload", false);
  if (kept.has_value() != joined.has_value()) std::abort();
  if (!kept) return 0;
  if (kept->size() > zub::DescriptionTextMax || kept->size() != joined->size()) std::abort();
  if (kept->find_first_of(std::string("\r\0\x1a", 3)) != std::string::npos) std::abort();
  for (size_t i = 0; i < kept->size(); ++i) {
    if ((*joined)[i] != ((*kept)[i] == '\n' ? ' ' : (*kept)[i])) std::abort();
  }
  return 0;
}
