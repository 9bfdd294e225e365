// Fuzz target: FILES.BBS catalogues in every read mode: entry by entry with and without comment
// lines, the search for one name, and the rewrite that drops entries, each with and without date
// columns (every style) and continuation lines (blank-indented and marked); then an entry
// appended and found again.
//
// A rewrite that drops nothing must give back every line of the catalogue unchanged (only the
// line ends become CR LF): nothing of the sysop's catalogue is lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/dates.h"
#include "filebase/catalogue.h"
#include "fuzz_support.h"

namespace {

struct Mode {
  int dateStyle;
  char continuationChar;
  int continuationIndent;
};

constexpr Mode Modes[] = {
    {zub::NoDateColumns, ' ', zub::NoContinuation},
    {0, ' ', 31},
    {1, '|', 0},
    {2, '+', 13},
    {3, ' ', 0},
    {zub::UseGlobalDateStyle, '>', 1},
};

// The catalogue text as DOS text mode reads it back, written again with CR LF line ends.
std::string asRewritten(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::string out;
  bool lineOpen = false;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
      lineOpen = false;
    } else {
      out += c;
      lineOpen = true;
    }
  }
  if (lineOpen) out += "\r\n";
  return out;
}

zub::CatalogueSettings settingsOf(const Mode& mode) {
  zub::CatalogueSettings settings;
  settings.dateStyle = mode.dateStyle;
  settings.continuationChar = mode.continuationChar;
  settings.continuationIndent = mode.continuationIndent;
  settings.descriptionSize = 300;
  settings.lineSize = 200;
  settings.nameSize = 20;
  return settings;
}

// Reads the whole catalogue with readEntry or readFileEntry. The number of results is bounded by
// the number of lines.
void readAll(zub::Catalogue& catalogue, bool fileEntriesOnly, size_t size) {
  zub::CatalogueEntry entry;
  size_t results = 0;
  for (bool restart = true;; restart = false) {
    const zub::ReadResult result = fileEntriesOnly ? catalogue.readFileEntry(restart, entry)
                                                   : catalogue.readEntry(restart, entry);
    if (result == zub::ReadResult::End || result == zub::ReadResult::Error) break;
    if (++results > size + 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  const std::string_view text = zub::fuzz::inputText(data, size);
  zub::setGlobalDateStyle(static_cast<int>(size % 3));
  for (const Mode& mode : Modes) {
    zub::fuzz::writeScratchFile("FILES.BBS", text);
    {
      zub::Catalogue catalogue("FILES.BBS", settingsOf(mode));
      readAll(catalogue, false, size);
      readAll(catalogue, true, size);
      zub::CatalogueEntry entry;
      catalogue.findEntry("FILE.ZIP", entry);
    }
    {
      zub::CatalogueSettings settings = settingsOf(mode);
      settings.drop = [](std::string_view) { return false; };
      zub::Catalogue catalogue("FILES.BBS", settings);
      readAll(catalogue, false, size);
      if (zub::fuzz::readScratchFile("FILES.BBS") != asRewritten(text)) std::abort();
    }
    {
      zub::CatalogueSettings settings = settingsOf(mode);
      settings.drop = [](std::string_view name) { return name.size() % 2 == 0; };
      zub::Catalogue catalogue("FILES.BBS", settings);
      readAll(catalogue, true, size);
      // An entry appended after the rewrite is found again.
      std::string description(text.substr(0, 80));
      zub::CatalogueEntry entry;
      if (catalogue.appendEntry("NEW.ZIP", description, zub::EntryFlagT, "", 1000000000u,
                                1234) != zub::AppendResult::Written) {
        std::abort();
      }
      // (With indent 0 and a blank every later line continues the first entry, by design.)
      const bool allContinue = mode.continuationChar == ' ' && mode.continuationIndent == 0;
      if (catalogue.findEntry("new.zip", entry) != zub::FindResult::Found && !allContinue) {
        std::abort();
      }
    }
  }
  return 0;
}
