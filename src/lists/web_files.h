// The files of a section's web outputs: each written whole beside its place and put in place with
// the others once all are complete, so that a visitor sees the old file section or the new one,
// file by file whole, never a page cut short; files of earlier runs that this run no longer
// writes (an area gone or hidden now) are removed afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zub {

class ReplacementFile;

// The name of a section's index page in its directory.
constexpr std::string_view WebIndexName = "index.html";

// True for the names the web outputs write in their directory: the index page, the area pages
// ("a-*.html") and the search files ("search-*.js").
bool isWebOutputName(std::string_view name);

// `directory` as path text that ends in a separator, so that names can be appended.
std::string directoryWithSeparator(std::string_view directory);

// The sibling name a web file is written under before it is put in place: a hidden name beside
// it, ".<name>.zub-new".
std::string webSiblingName(std::string_view name);

// Creates the sibling of `directory` + `name` (binary), the name taken as written (the web
// outputs' names are the program's own or the sysop's, never looked up in another letter case).
// Null when it cannot be created.
std::unique_ptr<ReplacementFile> createWebFile(const std::string& directory, std::string_view name);

// A set of completed web files put in place together.
class WebPublication {
 public:
  // REQUIRES: `directory` (path text ending in a separator) outlives the object.
  explicit WebPublication(const std::string& directory) : directory_(directory) {}

  // Takes a completed file of the directory.
  void add(std::unique_ptr<ReplacementFile> file) { files_.push_back(std::move(file)); }

  // The file `name` of the directory with `content`: when the file there holds exactly that
  // already, it is kept as it is (a file section changes little from night to night, and a page
  // not rewritten costs no writing and keeps its date for caches); otherwise a sibling is written
  // and completed for putting in place. False when the sibling cannot be written.
  bool offer(std::string_view name, std::string_view content);

  // Puts every file in place in the order added. False when one could not be put in place (it
  // is reported; the rest still go).
  bool putAllInPlace();

  // Removes from the directory the pages and search files of earlier runs ("a-*.html",
  // "search-*.js") that are neither put in place nor kept. (A sibling that a killed run left is
  // replaced when the same file is written again.) A dry run removes nothing.
  void removeStaleFiles() const;

 private:
  const std::string& directory_;
  std::vector<std::unique_ptr<ReplacementFile>> files_;
  std::vector<std::string> kept_;  // names of files kept as they were
  // The regular files of the directory and their sizes, read at the first offer.
  std::optional<std::unordered_map<std::string, uint64_t>> existing_;
};

}  // namespace zub
