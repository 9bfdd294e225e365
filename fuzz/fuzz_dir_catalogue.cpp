// Fuzz target: the directory catalogue's name order. The input's lines become the names of
// files in a scratch directory; the catalogue built from it must list every listable file once,
// in an order consistent with compareNames, and find each by its name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "filebase/dir_catalogue.h"
#include "fuzz_support.h"

namespace {

// True when `name` can be a file of a directory listing (Linux rules; dot files are hidden).
bool listable(const std::string& name) {
  return !name.empty() && name.size() <= zub::MaxEntryNameLength && name[0] != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& scratch = zub::fuzz::freshScratchDirectory();
  std::string_view input = zub::fuzz::inputText(data, size);
  std::set<std::string> names;
  std::vector<std::string> words;
  while (!input.empty() && names.size() < 64) {
    const size_t end = std::min(input.find('\n'), input.size());
    std::string name(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
    words.push_back(name);
    if (!listable(name)) continue;
    zub::fuzz::writeScratchFile(name, name);
    names.insert(name);
  }
  // compareNames is an order: antisymmetric, and consistent across the input's words.
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      const int ab = zub::compareNames(a, b);
      const int ba = zub::compareNames(b, a);
      if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
    }
  }

  zub::DirCatalogue catalogue = zub::buildDirCatalogue(scratch);
  if (catalogue.searchFailed() || catalogue.size() != names.size()) std::abort();
  std::vector<std::string> walked;
  for (zub::FileEntry* entry = catalogue.nextDirEntry(true); entry != nullptr;
       entry = catalogue.nextDirEntry(false)) {
    if (!walked.empty() && zub::compareNames(walked.back(), entry->name) > 0) std::abort();
    if (entry->size != entry->name.size()) std::abort();
    walked.push_back(entry->name);
  }
  if (std::set<std::string>(walked.begin(), walked.end()) != names) std::abort();
  for (const std::string& name : names) {
    const zub::FileEntry* entry = catalogue.findDirEntry(name, true);
    if (entry == nullptr || entry->name != name || entry->claimed != 1) std::abort();
    if (catalogue.findDirEntry(name, true) != nullptr) std::abort();  // claimed already
  }
  for (const std::string& word : words) catalogue.findDirEntry(word, false);
  catalogue.freeDirCatalogue();
  return 0;
}
