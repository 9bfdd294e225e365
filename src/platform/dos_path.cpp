// DOS path text to host paths: the drive map, both separators, the NUL device and the lookup of
// names without regard to letter case, with the cache of directory listings that lookup uses.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {
namespace {

// The host directory of each drive letter A..Z; "" for a drive with no mapping.
std::array<std::string, 26> driveDirectories;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiLower(c);
  return result;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when `path` begins with a drive letter and a colon.
bool hasDrive(std::string_view path) {
  return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

// The directory entries of one directory, found by their lower-case name. A listing remembers
// the directory's identity and modification time: the kernel changes the time whenever an entry
// is added, removed or renamed, so a stale listing is noticed even when another process changed
// the directory. The time only moves by the kernel's clock tick (a few milliseconds), which is
// why this program's own changes still drop the listing explicitly.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  uint64_t lastUse = 0;  // the value of useCount when the listing was last looked at
  // The names, sorted by namesBefore: one allocation for the whole directory rather than one
  // per name, which counts when every download directory of a large board is read this way.
  std::vector<std::string> names;
};

// <0, 0 or >0: `a` against `b` with ASCII letters folded to lower case, as unsigned bytes.
int compareFolded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(asciiLower(a[i]));
    const auto y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Listing order: without regard to letter case, then in byte order, so that among names that
// differ only in letter case the first in byte order comes first.
bool namesBefore(const std::string& a, const std::string& b) {
  const int folded = compareFolded(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

// Listings keyed by the host text of the directory ("." for the current directory).
std::unordered_map<std::string, Listing> listings;
uint64_t useCount = 0;
// At most this many listings are kept, the least recently used one giving way. A scan visits
// the directories one after the other, so a few suffice; keeping every download directory's
// listing of a large board would hold its whole file list in memory.
constexpr size_t kMaxListings = 32;

// Makes room for one more listing.
void evictLeastRecentlyUsed() {
  while (listings.size() >= kMaxListings) {
    auto oldest = listings.begin();
    for (auto it = listings.begin(); it != listings.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    listings.erase(oldest);
  }
}

bool sameDirectoryState(const struct stat& status, const Listing& listing) {
  return status.st_dev == listing.device && status.st_ino == listing.inode &&
         status.st_mtim.tv_sec == listing.modified.tv_sec &&
         status.st_mtim.tv_nsec == listing.modified.tv_nsec;
}

// Reads `directory` (whose status is `status`) into `listing`. False when it cannot be read.
bool readListing(const std::string& directory, const struct stat& status, Listing& listing) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return false;
  listing.device = status.st_dev;
  listing.inode = status.st_ino;
  listing.modified = status.st_mtim;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names.emplace_back(name);
  }
  std::sort(listing.names.begin(), listing.names.end(), namesBefore);
  return true;
}

// The listing of the host directory `directory`, read again when the directory changed; null
// when it is not a directory or cannot be read.
const Listing* currentListing(const std::string& directory) {
  struct stat status;
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    listings.erase(directory);
    return nullptr;
  }
  auto found = listings.find(directory);
  if (found == listings.end() || !sameDirectoryState(status, found->second)) {
    Listing fresh;
    if (!readListing(directory, status, fresh)) {
      listings.erase(directory);
      return nullptr;
    }
    if (found != listings.end()) {
      found->second = std::move(fresh);
    } else {
      evictLeastRecentlyUsed();
      found = listings.emplace(directory, std::move(fresh)).first;
    }
  }
  found->second.lastUse = ++useCount;
  return &found->second;
}

// The names of `listing` equal to `name` without regard to ASCII letter case, in byte order.
std::pair<std::vector<std::string>::const_iterator, std::vector<std::string>::const_iterator>
namesSpelling(const Listing& listing, std::string_view name) {
  return std::equal_range(listing.names.begin(), listing.names.end(), name,
                          [](const auto& a, const auto& b) {
                            return compareFolded(std::string_view(a), std::string_view(b)) < 0;
                          });
}

// The name in `directory` equal to `name` without regard to ASCII letter case; "" when none.
// Among names that differ only in letter case the first in byte order wins: it is the first of
// its kind in the listing.
std::string findIgnoringCase(const std::string& directory, std::string_view name) {
  const Listing* listing = currentListing(directory);
  if (listing == nullptr) return {};
  const auto [first, last] = namesSpelling(*listing, name);
  return first != last ? *first : std::string();
}

// The key under which the listing of the host directory `directory` is kept.
std::string listingKey(const std::string& directory) { return directory.empty() ? "." : directory; }

// `directory` and `name` joined by one "/".
std::string joined(const std::string& directory, std::string_view name) {
  std::string result = directory;
  if (!result.empty() && result.back() != '/') result += '/';
  result += name;
  return result;
}

bool exists(const std::string& hostPath) {
  struct stat status;
  return lstat(hostPath.c_str(), &status) == 0;
}

// True when the last component of `path` is the DOS device name NUL.
bool namesNulDevice(std::string_view path) {
  size_t start = hasDrive(path) ? 2 : 0;
  for (size_t i = start; i < path.size(); ++i) {
    if (isPathSeparator(path[i])) start = i + 1;
  }
  return lowered(path.substr(start)) == "nul";
}

}  // namespace

void setDriveMapping(char letter, std::string hostDirectory) {
  if (!isAsciiLetter(letter)) return;
  // "/srv/bbs/" and "/srv/bbs" are the same directory; keep one spelling so that listing keys
  // and the joined paths come out the same. The root stays "/".
  while (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
  driveDirectories[asciiLower(letter) - 'a'] = std::move(hostDirectory);
}

void clearDriveMappings() {
  for (std::string& directory : driveDirectories) directory.clear();
}

std::string hostPath(std::string_view dosPath) {
  std::string base;  // the host text the components go under: a drive's directory, "/" or ""
  std::string_view rest = dosPath;
  if (hasDrive(dosPath)) {
    base = driveDirectories[asciiLower(dosPath[0]) - 'a'];
    if (base.empty()) return {};
    rest.remove_prefix(2);  // "C:FOO" and "C:\FOO" both start at the drive's directory
  } else if (!rest.empty() && isPathSeparator(rest.front())) {
    base = "/";
  }
  if (namesNulDevice(dosPath)) return "/dev/null";

  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || isPathSeparator(rest[i])) {
      if (i > start) components.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  if (components.empty()) return base;
  const bool trailingSeparator = isPathSeparator(rest.back());

  std::string written = base;
  for (std::string_view component : components) written = joined(written, component);
  if (exists(written)) return trailingSeparator ? written + '/' : written;

  // Some component differs in letter case (or does not exist): walk the components, keeping
  // each that exists as written and looking the others up in their directory's listing. From
  // the first one that is found neither way the rest stay as written.
  std::string resolved = base;
  size_t index = 0;
  for (; index < components.size(); ++index) {
    std::string candidate = joined(resolved, components[index]);
    if (!exists(candidate)) {
      std::string onDisk = findIgnoringCase(listingKey(resolved), components[index]);
      if (onDisk.empty()) break;
      candidate = joined(resolved, onDisk);
    }
    resolved = std::move(candidate);
  }
  for (; index < components.size(); ++index) resolved = joined(resolved, components[index]);
  return trailingSeparator ? resolved + '/' : resolved;
}

std::string explainUnreadable(std::string_view dosPath, std::string_view contentProblem) {
  if (hasDrive(dosPath) && driveDirectories[asciiLower(dosPath[0]) - 'a'].empty()) {
    return "drive " + std::string(1, static_cast<char>(dosPath[0] & ~0x20)) +
           ": has no DriveMap";
  }
  const std::string host = hostPath(dosPath);
  std::string reason(contentProblem);
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) reason = std::strerror(EISDIR);
    ::close(fd);
  }
  return host + ": " + reason;
}

std::string explainFailure(std::string_view dosPath) {
  if (hasDrive(dosPath) && driveDirectories[asciiLower(dosPath[0]) - 'a'].empty()) {
    return explainUnreadable(dosPath, {});
  }
  return hostPath(dosPath) + ": " + lastFailureReason();
}

void forgetCachedDirectories() { listings.clear(); }

std::vector<std::string> caseVariants(std::string_view path) {
  size_t start = hasDrive(path) ? 2 : 0;
  for (size_t i = start; i < path.size(); ++i) {
    if (isPathSeparator(path[i])) start = i + 1;
  }
  const std::string_view name = path.substr(start);
  if (name.empty()) return {};
  std::string directory = start == 0 ? std::string(".") : hostPath(path.substr(0, start));
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty()) return {};
  const Listing* listing = currentListing(directory);
  if (listing == nullptr) return {};
  const auto [first, last] = namesSpelling(*listing, name);
  return std::vector<std::string>(first, last);
}

namespace platform {

void forgetCachedDirectoryOf(std::string_view hostPath) {
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.remove_suffix(1);
  size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos) {
    listings.erase(".");
  } else {
    listings.erase(std::string(slash == 0 ? hostPath.substr(0, 1) : hostPath.substr(0, slash)));
  }
}

}  // namespace platform
}  // namespace zub
