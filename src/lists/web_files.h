// The files of a section's web outputs: each written whole beside its place and put in place with
// the others once all are complete, so that a visitor sees the old file section or the new one,
// file by file whole, never a page cut short; files of earlier runs that this run no longer
// writes (an area gone or hidden now) are removed afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class ReplacementFile;

// `directory` as path text that ends in a separator, so that names can be appended.
std::string directoryWithSeparator(std::string_view directory);

// The sibling name a web file is written under before it is put in place: a hidden name beside
// it, ".<name>.zub-new".
std::string webSiblingName(std::string_view name);

// Creates the sibling of `directory` + `name` (binary). Null when it cannot be created.
std::unique_ptr<ReplacementFile> createWebFile(const std::string& directory, std::string_view name);

// A set of completed web files put in place together.
class WebPublication {
 public:
  // Takes a completed file.
  void add(std::unique_ptr<ReplacementFile> file) { files_.push_back(std::move(file)); }
  std::vector<std::unique_ptr<ReplacementFile>>& files() { return files_; }

  // Puts every file in place in the order added. False when one could not be put in place (it
  // is reported; the rest still go).
  bool putAllInPlace();

  // Removes from `directory` the pages and search files of earlier runs ("a-*.html",
  // "search-*.js") that are not among the files put in place. (A sibling that a killed run left
  // is replaced when the same file is written again.)
  void removeStaleFiles(const std::string& directory) const;

 private:
  std::vector<std::unique_ptr<ReplacementFile>> files_;
};

}  // namespace zub
