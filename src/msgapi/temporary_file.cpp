// Temporary files of the library: their names, their creation under a lock, and the removal of
// the ones whose writer is gone.
#include "msgapi/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace zub {

namespace {

constexpr std::string_view kPrefix = ".zub-";
constexpr std::string_view kSuffix = ".tmp";
// A create that keeps meeting existing names or a cleaner's lock gives up after this many names.
constexpr int kCreateAttempts = 100;

// True when `text` is one or more decimal digits.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when no live writer locks the temporary file open as `fd`. Takes the whole-file lock,
// which stays with `fd`.
bool writerIsGone(int fd) {
  return lockWholeFile(fd) == MsgApiError::None && !firstByteLockedElsewhere(fd);
}

}  // namespace

bool isTemporaryName(std::string_view name) {
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  std::string_view numbers =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  size_t dash = numbers.find('-');
  return dash != std::string_view::npos && allDigits(numbers.substr(0, dash)) &&
         allDigits(numbers.substr(dash + 1));
}

UniqueFd createTemporaryFile(const std::string& directory, TemporaryLock lock, std::string& path,
                             MsgApiError& error) {
  static unsigned long count = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = directory + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(++count) + std::string(kSuffix);
    bool exists = false;
    UniqueFd fd = createExclusive(path, O_RDWR, exists, error);
    if (exists) continue;
    if (!fd.valid()) return fd;
    error = lock == TemporaryLock::WholeFile ? lockWholeFile(fd.get()) : lockFirstByte(fd.get());
    // Between the create and the lock another process cleaning the directory may have taken the
    // file for a leftover: then it holds the lock and removes the name, or has removed it already.
    if (error == MsgApiError::None && namesOpenFile(path, fd.get())) return fd;
    if (error != MsgApiError::None && error != MsgApiError::InUse) {
      ::unlink(path.c_str());
      return UniqueFd();
    }
  }
  error = MsgApiError::IoFailure;
  return UniqueFd();
}

void removeLeftoverTemporaryFiles(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code failure;
  std::filesystem::directory_iterator entries(directory, failure);
  for (; !failure && entries != std::filesystem::directory_iterator();
       entries.increment(failure)) {
    std::string name = entries->path().filename().string();
    if (isTemporaryName(name)) names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    std::string path = directory + "/" + name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // The file has its real name already: dropping the temporary one cannot harm it, and opening
    // it is avoided, since closing a descriptor of a base would drop this process's record lock.
    if (status.st_nlink > 1) {
      ::unlink(path.c_str());
      continue;
    }
    MsgApiError error;
    UniqueFd fd = openExistingFile(path, error);
    if (fd.valid() && writerIsGone(fd.get()) && namesOpenFile(path, fd.get())) {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace zub
