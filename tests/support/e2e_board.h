// End-to-end support: a board written by mkboard into a temporary directory, the real zub run on
// it at a fixed time, and the board's tree compared before and after a run.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace zub::test {

// What is known of one entry of a board's tree. Directories compare by kind and permissions only,
// since adding or removing a file in one changes its modification time.
struct TreeEntry {
  std::filesystem::file_type kind = std::filesystem::file_type::none;
  std::filesystem::perms permissions = std::filesystem::perms::none;
  std::string content;  // a regular file's bytes, or a symbolic link's target
  int64_t mtime = 0;    // regular files only

  bool operator==(const TreeEntry&) const = default;
};

// Every entry below a root, keyed by its path relative to the root.
using Tree = std::map<std::string, TreeEntry>;

// Every entry below `root`, without following symbolic links.
Tree snapshot(const std::filesystem::path& root);

// The changes between two snapshots, one line each: "+ path" (created), "- path" (removed),
// "~ path" (changed), in path order.
std::set<std::string> changes(const Tree& before, const Tree& after);

// Every path below `root`, relative, with "/" after directories; links are not followed.
std::set<std::string> pathsBelow(const std::filesystem::path& root);

// Writes the board of the mkboard description file `description` into `root`, with TZ=UTC (the
// times of the description are UTC). Fails the test when mkboard fails.
void makeBoard(const std::filesystem::path& description, const std::filesystem::path& root);

// The options zub runs with in the end-to-end tests: TZ=UTC, the clock frozen at `fakeNow`
// ("2026-06-15 12:00:00"), in `workingDirectory`. faketime would also shift the file times that
// stat() reports; NO_FAKE_STAT keeps them as the test set them. faketime preloads its library,
// which a sanitized zub must be told to accept.
ProcessOptions zubOptions(const std::string& fakeNow,
                          const std::filesystem::path& workingDirectory);

// A board written by mkboard (with TZ=UTC) from the description file `description`, in a fresh
// temporary directory.
class E2eBoard {
 public:
  explicit E2eBoard(const std::filesystem::path& description);

  const std::filesystem::path& root() const { return root_; }

  // Runs zub with `arguments` in the board's directory with the options of zubOptions.
  ProcessResult runZub(const std::vector<std::string>& arguments,
                       const std::string& fakeNow) const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace zub::test
