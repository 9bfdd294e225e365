// Status and attributes of paths, file times, deleting (by path or by exact directory entry),
// renaming, creating directories, identities and links, and the absolute form and comparison of
// paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {
namespace {

// True when the file `host` with status `status` counts as read-only: the owner's write bit is
// clear, or its file system is mounted read-only. The owner bit is read directly rather than
// through access(2), which answers yes to root whatever the bits say.
bool isReadOnly(const std::string& host, const struct stat& status) {
  if ((status.st_mode & S_IWUSR) == 0) return true;
  struct statvfs volume;
  return statvfs(host.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

// True when the last component of the host path `host` begins with a dot.
bool isHidden(std::string_view host) {
  while (host.size() > 1 && host.back() == '/') host.remove_suffix(1);
  const size_t slash = host.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? host : host.substr(slash + 1);
  return !name.empty() && name.front() == '.';
}

// Sets the owner's write bit of `host` (the DOS read-only attribute cleared). A symbolic link
// is left alone: chmod would change the file it points to, and deleting the link needs no bit.
void clearReadOnly(const std::string& host) {
  struct stat status;
  if (lstat(host.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_mode & S_IWUSR) == 0) {
    chmod(host.c_str(), (status.st_mode & 07777) | S_IWUSR);
  }
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Adds the components of `path` to `components`, resolving "." and ".." (never above the root).
void addComponents(std::string_view path, std::vector<std::string>& components) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isPathSeparator(path[i])) continue;
    const std::string_view component = path.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else {
      components.emplace_back(component);
    }
  }
}

}  // namespace

int pathStatus(std::string_view path, PathDetails* details) {
  if (path.empty() || path.find_first_of("*?") != std::string_view::npos) return 0;
  const bool directoryWanted = isPathSeparator(path.back());
  // "C:\FILES\" is tested as C:\FILES; a root (C:\ or \) is tested as it is.
  if (directoryWanted && path.size() > 1 && path[path.size() - 2] != ':') path.remove_suffix(1);
  const std::string host = hostPath(path);
  struct stat status;
  if (host.empty() || stat(host.c_str(), &status) != 0) return 0;
  int result;
  if (S_ISCHR(status.st_mode)) {
    result = PathIsDevice;
  } else {
    const bool directory = S_ISDIR(status.st_mode);
    if (directoryWanted && !directory) return 0;
    result = directory ? PathIsDir : PathIsFile;
    if (!isReadOnly(host, status)) result |= PathWritable;
  }
  if (details != nullptr) {
    *details = PathDetails{};
    details->modified = platform::calendarSeconds(status.st_mtime);
    details->size = static_cast<uint32_t>(status.st_size);
  }
  return result;
}

uint32_t fileTime(std::string_view path) {
  const std::unique_ptr<SharedFile> file =
      openSharedHandle(path, OpenRead, Sharing::DenyWrite, 0, 0);
  struct stat status;
  if (!file || fstat(file->descriptor(), &status) != 0) return 0;
  // A DOS directory entry keeps the time in two-second steps.
  return platform::calendarSeconds(status.st_mtime) & ~uint32_t{1};
}

RemoveResult removeFile(std::string_view path, int retries, bool force) {
  if ((pathStatus(path) & PathIsFile) == 0) return RemoveNoSuchFile;
  const std::string host = hostPath(path);
  struct stat status;
  if (stat(host.c_str(), &status) != 0) return RemoveAttributesUnreadable;
  if (!force && (isReadOnly(host, status) || isHidden(host))) return RemoveProtected;
  // Linux deletes a file that another process holds open (the holder keeps its data), and the
  // file's own write bit does not matter to unlink; what fails is a directory we may not write
  // or a read-only file system. Those are retried as DOS retries a sharing violation.
  for (int attempt = 0;; ++attempt) {
    if (force) clearReadOnly(host);
    if (unlink(host.c_str()) == 0) {
      platform::forgetCachedDirectoryOf(host);
      return RemoveDone;
    }
    if (errno == ENOENT) {  // removed by someone else meanwhile
      platform::forgetCachedDirectoryOf(host);
      return RemoveNoSuchFile;
    }
    platform::setLastFailureWasLock(false);
    if (attempt >= retries) return RemoveStillThere;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

RemoveResult removeDirectoryEntry(std::string_view directory, std::string_view name) {
  platform::setLastFailureWasLock(false);
  if (name.empty() || name.find('/') != std::string_view::npos) return RemoveNoSuchFile;
  const std::string host = directory.empty() ? std::string(".") : hostPath(directory);
  if (host.empty()) return RemoveNoSuchFile;
  const int dir = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return RemoveStillThere;
  const std::string entry(name);
  const std::string entryHost = (host.back() == '/' ? host : host + '/') + entry;
  RemoveResult result;
  struct stat status;
  // Only the entry itself counts: a link is not followed to whatever it points at.
  if (fstatat(dir, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
    result = RemoveNoSuchFile;
  } else if (isReadOnly(entryHost, status)) {
    result = RemoveProtected;
  } else if (unlinkat(dir, entry.c_str(), 0) == 0) {
    result = RemoveDone;
  } else {
    result = errno == ENOENT ? RemoveNoSuchFile : RemoveStillThere;
  }
  close(dir);
  if (result == RemoveDone || result == RemoveNoSuchFile) {
    platform::forgetCachedDirectoryOf(entryHost);
  }
  return result;
}

bool renameFile(std::string_view from, std::string_view to) {
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  if (source.empty() || target.empty() || rename(source.c_str(), target.c_str()) != 0) {
    platform::setLastFailureWasLock(false);
    return false;
  }
  platform::forgetCachedDirectoryOf(source);
  platform::forgetCachedDirectoryOf(target);
  return true;
}

bool renameToWrittenCase(std::string_view path) {
  size_t nameStart = path.size();
  while (nameStart > 0 && !isPathSeparator(path[nameStart - 1]) && path[nameStart - 1] != ':') {
    --nameStart;
  }
  const std::string found = hostPath(path);
  if (found.empty() || nameStart == path.size()) return false;
  // The directory as found, with the file name as written.
  const size_t slash = found.rfind('/');
  std::string written = slash == std::string::npos ? std::string() : found.substr(0, slash + 1);
  written.append(path.substr(nameStart));
  struct stat status;
  if (lstat(found.c_str(), &status) != 0) return true;  // nothing under any letter case
  if (found == written) return true;
  if (!S_ISREG(status.st_mode) || rename(found.c_str(), written.c_str()) != 0) return false;
  platform::forgetCachedDirectoryOf(written);
  return true;
}

bool makeDirectory(std::string_view path) {
  const std::string host = hostPath(path);
  if (host.empty() || mkdir(host.c_str(), 0777) != 0) return false;
  platform::forgetCachedDirectoryOf(host);
  return true;
}

bool identityOf(std::string_view path, FileIdentity& identity) {
  const std::string host = path.empty() ? std::string(".") : hostPath(path);
  struct stat status;
  if (host.empty() || stat(host.c_str(), &status) != 0) return false;
  identity = FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

bool isForeignLink(std::string_view path) {
  const std::string host = hostPath(path);
  struct stat link;
  if (host.empty() || lstat(host.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  struct stat target;
  return stat(host.c_str(), &target) != 0 || target.st_uid != link.st_uid;
}

bool mayWrite(std::string_view path, std::string* reason) {
  if (!path.empty() && isPathSeparator(path.back()) && path.size() > 1 &&
      path[path.size() - 2] != ':') {
    path.remove_suffix(1);
  }
  const std::string host = hostPath(path);
  struct stat status;
  int error = 0;
  if (host.empty() || stat(host.c_str(), &status) != 0) {
    error = host.empty() ? ENOENT : errno;
  } else {
    // A directory is written by making, renaming and removing its entries, which also needs
    // the right to search it. AT_EACCESS asks for the effective ids and privileges, which are
    // what an open or a rename is checked against.
    const int wanted = S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK;
    if (faccessat(AT_FDCWD, host.c_str(), wanted, AT_EACCESS) != 0) error = errno;
  }
  if (error != 0 && reason != nullptr) *reason = std::strerror(error);
  return error == 0;
}

bool mayOpenForWriting(std::string_view path, std::string* reason) {
  const int status = pathStatus(path);
  if (status & PathIsDir) {
    if (reason != nullptr) *reason = std::strerror(EISDIR);
    return false;
  }
  const std::string host = hostPath(path);
  if (status != 0 || host.empty()) return mayWrite(path, reason);
  const size_t slash = host.rfind('/');
  return mayWrite(slash == std::string::npos ? std::string(".") : host.substr(0, slash + 1),
                  reason);
}

std::string absolutePath(std::string_view path) {
  if (path.empty()) return {};
  std::string prefix;
  std::vector<std::string> components;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // Every mapped drive's current directory is its root: "C:FOO" is C:\FOO.
    prefix = std::string(1, static_cast<char>(path[0] & ~0x20)) + ":";
    path.remove_prefix(2);
  } else if (!isPathSeparator(path.front())) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return {};
    addComponents(current.native(), components);
  }
  const bool trailingSeparator = !path.empty() && isPathSeparator(path.back());
  addComponents(path, components);
  std::string result = prefix;
  for (const std::string& component : components) result += '\\' + component;
  if (components.empty() || trailingSeparator) result += '\\';
  return result;
}

bool samePath(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Compared as absolute host paths, so that C:\FILES and the directory the drive maps to, or a
  // relative and an absolute spelling, are the same place.
  std::string first = absolutePath(hostPath(a));
  std::string second = absolutePath(hostPath(b));
  if (first.empty() || second.empty()) return false;
  if (first.size() > 1 && first.back() == '\\') first.pop_back();
  if (second.size() > 1 && second.back() == '\\') second.pop_back();
  return equalIgnoringCase(first, second);
}

}  // namespace zub
