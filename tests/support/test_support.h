// Helpers shared by the tests: temporary directories, whole-file reads and writes, a full disk,
// code run as another user, and the exit code of a fatal end.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/fatal_exit.h"

namespace zub::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the directory, as text.
  std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` exactly (binary), creating parent directories. Fails the test on error.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path` (binary); fails the test when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// `text` with every LF turned into CR LF: the bytes of a DOS text file kept with LF line ends.
std::string withCrLf(std::string_view text);

// Limits the size of the files this process writes to `bytes` while the object lives, with the
// signal that would end it ignored, so that writes beyond the limit fail with EFBIG as on a full
// disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t previous_ = SIG_DFL;
};

// The user id of the other user that tests run code as.
constexpr uid_t OtherUser = 4242;

// Runs `check` in a child process that has become OtherUser (user and group, no privileges left),
// and gives its result: false also when the child could not become that user. REQUIRES: root.
bool trueForAnotherUser(const std::function<bool()>& check);

// The exit code of a fatal end (FatalExit) inside `action`, or -1 when it returned.
template <typename Action>
int fatalCode(Action action) {
  try {
    action();
  } catch (const FatalExit& fatal) {
    return fatal.code();
  }
  return -1;
}

}  // namespace zub::test
