// The directory search for normal files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {

bool searchNormalFiles(std::string_view directory,
                       const std::function<void(const FoundFile&)>& found) {
  const std::string host = directory.empty() ? std::string(".") : hostPath(directory);
  if (host.empty()) return false;
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The stream owns the descriptor from here on; it is closed even when `found` throws.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
  if (!dir) {
    close(fd);
    return false;
  }
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    // The entry type spares a status call for what cannot be a normal file. Links (to a file a
    // sysop placed in the area) and file systems that give no type are looked at: the status
    // call follows links, so a link counts as the regular file it points to.
    const unsigned char type = entry->d_type;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    struct stat status;
    // Relative to the open directory: no path to build and resolve for each of thousands of names.
    if (fstatat(fd, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
    found(FoundFile{entry->d_name, static_cast<uint64_t>(status.st_size),
                    platform::calendarSeconds(status.st_mtime)});
  }
  return true;
}

}  // namespace zub
