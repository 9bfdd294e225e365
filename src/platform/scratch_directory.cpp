// The scratch directory of a run: making it (and removing what killed runs left), emptying it
// without following links, planting the link to an upload, and reading a regular file from it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zub {
namespace {

// Scratch directories are made as <parent>/zub-scratch.XXXXXX; the prefix is how leftovers of
// killed runs are recognised.
constexpr std::string_view NamePrefix = "zub-scratch.";
// Attempts at making a directory that a concurrent run's sweep did not take away meanwhile.
constexpr int CreateAttempts = 5;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The entry names of the directory open as `fd` ("." and ".." left out). False when it cannot be
// read. The listing goes through a descriptor of its own, so `fd`'s position stays.
bool listNames(int fd, std::vector<std::string>& names) {
  names.clear();
  const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  DIR* dir = fdopendir(own);
  if (dir == nullptr) {
    close(own);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return true;
}

// Opens the subdirectory `name` of `parent` without following a link, making it ours to empty:
// a directory an archiver made without permissions is given them first. -1 on failure.
int openSubdirectory(int parent, const std::string& name) {
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fchmodat(parent, name.c_str(), 0700, 0);
    fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd >= 0) fchmod(fd, 0700);
  return fd;
}

// Removes everything inside the directory open as `root`, following no link: files, links,
// FIFOs and devices are unlinked, directories emptied and removed, however deep. Only one
// directory is open at a time (the way back up is "..", which nobody can change in a private
// directory), so depth costs no descriptors. False when something could not be removed.
bool emptyTree(int root) {
  int current = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return false;
  std::vector<std::string> trail;  // the directories entered below root, outermost first
  std::vector<std::string> names;
  for (;;) {
    if (!listNames(current, names)) break;
    std::optional<std::string> nonEmpty;
    bool failed = false;
    for (const std::string& name : names) {
      if (unlinkat(current, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      // Linux refuses to unlink a directory with EISDIR (POSIX allows EPERM).
      if (errno != EISDIR && errno != EPERM) {
        failed = true;
        break;
      }
      if (unlinkat(current, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
      nonEmpty = name;
      break;
    }
    if (failed) break;
    if (nonEmpty) {
      const int below = openSubdirectory(current, *nonEmpty);
      if (below < 0) break;
      close(current);
      current = below;
      trail.push_back(*nonEmpty);
      continue;
    }
    if (trail.empty()) {
      close(current);
      return true;
    }
    const int above = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(current);
    current = above;
    if (current < 0 || unlinkat(current, trail.back().c_str(), AT_REMOVEDIR) != 0) break;
    trail.pop_back();
  }
  if (current >= 0) close(current);
  return false;
}

// Removes the scratch directories in `parent` that killed runs of this user left: directories
// of the scratch name, owned by us with no access for others, that no live run holds locked.
void removeLeftovers(const std::string& parent) {
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  std::vector<std::string> names;
  if (listNames(parentFd, names)) {
    for (const std::string& name : names) {
      if (name.compare(0, NamePrefix.size(), NamePrefix) != 0) continue;
      const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat status;
      if (fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
          (status.st_mode & 07777) == 0700 && flock(fd, LOCK_EX | LOCK_NB) == 0 && emptyTree(fd)) {
        unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
      }
      close(fd);
    }
  }
  close(parentFd);
}

// `path` made absolute with the current directory in front. "" when that cannot be read.
std::string absoluteHostPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return {};
  std::string result = current;
  std::free(current);
  if (result.back() != '/') result += '/';
  result += path;
  return result;
}

}  // namespace

std::string ScratchDirectory::parentDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return absoluteHostPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}

std::unique_ptr<ScratchDirectory> ScratchDirectory::create() {
  const std::string parent = parentDirectory();
  if (parent.empty()) return nullptr;
  removeLeftovers(parent);
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    std::string path = parent;
    if (path.back() != '/') path += '/';
    path += NamePrefix;
    path += "XXXXXX";
    // mkdtemp makes the directory with mode 0700 under a name nobody else has.
    if (mkdtemp(path.data()) == nullptr) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The lock tells other runs that the directory is in use. A run sweeping leftovers may have
    // found it before the lock was taken and removed it: then it has no links left, and another
    // is made.
    struct stat status;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &status) == 0 && status.st_nlink > 0) {
      return std::unique_ptr<ScratchDirectory>(new ScratchDirectory(path, fd));
    }
    close(fd);
  }
  return nullptr;
}

ScratchDirectory::~ScratchDirectory() {
  emptyTree(fd_);
  rmdir(path_.c_str());
  close(fd_);
}

bool ScratchDirectory::clear() { return emptyTree(fd_); }

bool ScratchDirectory::link(std::string_view name, std::string_view target) {
  const std::string absolute = absoluteHostPath(target);
  return !absolute.empty() &&
         symlinkat(absolute.c_str(), fd_, std::string(name).c_str()) == 0;
}

std::unique_ptr<SharedFile> ScratchDirectory::openRegularFile(std::string_view name,
                                                              uint64_t& size) {
  std::vector<std::string> names;
  if (!listNames(fd_, names)) return nullptr;
  std::optional<std::string> chosen;
  for (const std::string& entry : names) {
    if (entry == name) {
      chosen = entry;
      break;
    }
    if (equalIgnoringCase(entry, name) && (!chosen || entry < *chosen)) chosen = entry;
  }
  if (!chosen) return nullptr;
  // O_NOFOLLOW: a link (to a secret, to our own standard output) is no file of the archive.
  // O_NONBLOCK: a FIFO must not hold the open. Reading a regular file never blocks anyway.
  const int fd = openat(fd_, chosen->c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  size = static_cast<uint64_t>(status.st_size);
  return std::make_unique<SharedFile>(fd, true, false);
}

}  // namespace zub
