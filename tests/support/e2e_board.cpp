/*
 * Helpers for the end-to-end tests: they write a board with mkboard, run zub in it with a frozen
 * clock through runProcess, and compare recorded trees of the board. A test takes a snapshot
 * before and after a run and passes both to changes; pathsBelow lists a tree by name alone.
 * E2eBoard owns a temporary directory and writes its board in the constructor, so a test has a
 * board before its first call.
 */
#include "support/e2e_board.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zub::test {

namespace fs = std::filesystem;

Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // symlink_status describes a link itself, not its target, so a link to a file is recorded as a
    // link with its target text.
    const fs::file_status status = it->symlink_status();
    TreeEntry entry;
    entry.kind = status.type();
    entry.permissions = status.permissions();
    // Only regular files and links fill content, and only regular files fill mtime; every other
    // kind keeps the defaults and so compares by kind and permissions alone.
    if (entry.kind == fs::file_type::regular) {
      entry.content = readFile(it->path());
      entry.mtime = fs::last_write_time(it->path()).time_since_epoch().count();
    } else if (entry.kind == fs::file_type::symlink) {
      entry.content = fs::read_symlink(it->path()).string();
    }
    // Lexically: fs::relative would follow a symbolic link and key it by its target.
    tree[it->path().lexically_relative(root).generic_string()] = entry;
  }
  return tree;
}

// Example: before holding a and b, after holding a changed b and a new c, the result holds "- a",
// "~ b" and "+ c".
std::set<std::string> changes(const Tree& before, const Tree& after) {
  std::set<std::string> result;
  for (const auto& [path, entry] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      result.insert("- " + path);
    } else if (!(found->second == entry)) {
      result.insert("~ " + path);
    }
  }
  for (const auto& [path, entry] : after) {
    if (before.count(path) == 0) result.insert("+ " + path);
  }
  return result;
}

std::set<std::string> pathsBelow(const fs::path& root) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().lexically_relative(root).string();
    // is_directory follows links, so without the is_symlink check a link to a directory would also
    // get a trailing slash.
    if (entry.is_directory() && !entry.is_symlink()) path += '/';
    paths.insert(path);
  }
  return paths;
}

void makeBoard(const fs::path& description, const fs::path& root) {
  ProcessOptions options;
  options.environment = {{"TZ", "UTC"}};
  const ProcessResult made =
      runProcess(MKBOARD_BINARY, {description.string(), root.string()}, options);
  // EXPECT rather than ASSERT: a failed mkboard is reported and the calling test goes on.
  EXPECT_EQ(made.exitCode, 0) << made.err;
}

ProcessOptions zubOptions(const std::string& fakeNow, const fs::path& workingDirectory) {
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  // Keeps any options the test itself runs with; for example "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  std::string sanitizer = asanOptions != nullptr ? std::string(asanOptions) + ":" : "";
  sanitizer += "verify_asan_link_order=0";
  // timeLimit is not set and stays zero, so zub is waited for without a limit.
  return {.environment = {{"TZ", "UTC"}, {"NO_FAKE_STAT", "1"}, {"ASAN_OPTIONS", sanitizer}},
          .workingDirectory = workingDirectory,
          .fakeTime = fakeNow};
}

// dir_ is declared before root_, so the temporary directory exists before root_ is computed from
// its path.
E2eBoard::E2eBoard(const fs::path& description) : root_(dir_.path() / "board") {
  makeBoard(description, root_);
}

ProcessResult E2eBoard::runZub(const std::vector<std::string>& arguments,
                               const std::string& fakeNow) const {
  return runProcess(ZUB_BINARY, arguments, zubOptions(fakeNow, root_));
}

}  // namespace zub::test
