// The board writer: turns the model into files under the output directory. Plain files get
// filler bytes (a sparse extent of zeros) up to their size and the modification time given;
// read-only marks are applied last, so that files can still be added to a read-only directory.
#include "board_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board_encoder.h"

namespace mkboard {

namespace {

namespace fs = std::filesystem;

// Builds the message from errno when it throws, so it must be called straight after the failing
// system call, before anything else can change errno.
[[noreturn]] void failOn(const fs::path& path, const char* what) {
  throw WriteError(std::string("cannot ") + what + " " + path.string() + ": " +
                   std::strerror(errno));
}

// Succeeds when the directory already exists, and reports failure as WriteError with the library's
// message instead of letting a filesystem_error escape.
void makeDirectories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw WriteError("cannot create directory " + path.string() + ": " + error.message());
}

// A file descriptor closed when it goes out of scope.
class FileHandle {
 public:
  // Creates the parent directories first, so a host path such as "a/b/f" needs no directory
  // statement of its own. O_TRUNC empties a file left by an earlier run, and O_CLOEXEC keeps the
  // descriptor out of any child process.
  explicit FileHandle(const fs::path& path) : path_(path) {
    makeDirectories(path.parent_path());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) failOn(path, "create");
  }
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Loops because write may take fewer bytes than asked and may be interrupted; a zero return
  // counts as failure, so the loop can never spin without progress.
  void write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t written = ::write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) failOn(path_, "write");
      bytes += written;
      size -= static_cast<size_t>(written);
    }
  }

  // On a file just emptied by O_TRUNC, ftruncate grows it with zeros without writing any data, so
  // even a size of 1 << 40 costs no data blocks on a filesystem with holes.
  void extendTo(uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) failOn(path_, "size");
  }

  // Clears fd_ before closing, so the destructor never closes the descriptor a second time, even
  // when close fails and this throws.
  void close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failOn(path_, "close");
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Closes explicitly so that an error reported by close reaches the caller; when an earlier step
// throws, the destructor closes quietly instead.
void writeBytes(const fs::path& path, const void* data, size_t size) {
  FileHandle file(path);
  file.write(data, size);
  file.close();
}

// Sets the access and modification times to the same whole second. Callers do this after the file
// is closed, so no later write can move the time again.
void setModificationTime(const fs::path& path, int64_t seconds) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) failOn(path, "set the time of");
}

void makeReadOnly(const fs::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) failOn(path, "make read-only");
}

}  // namespace

// Checks only the extension: "farea.dat" gives "farea.idx", "FAREA.DAT" and "Farea.Dat" give
// ".IDX", and a name with no extension, such as "farea", gets ".IDX" appended.
std::string indexPathFor(const std::string& dataFile) {
  fs::path path(dataFile);
  std::string extension = path.extension().string();
  bool lower = !extension.empty();
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') lower = false;
  }
  return path.replace_extension(lower ? ".idx" : ".IDX").string();
}

void writeBoard(const Board& board, const fs::path& outputDirectory) {
  makeDirectories(outputDirectory);
  Layout layout = board.parameters.layout;

  // Encodes and writes one file at a time, so an EncodeError in a later encoder leaves the earlier
  // files already on disk.
  std::vector<uint8_t> prm = encodeParameterFile(board.parameters);
  writeBytes(outputDirectory / board.prmFile, prm.data(), prm.size());
  std::vector<uint8_t> access = encodeAccessClasses(board.classes, layout);
  writeBytes(outputDirectory / board.accessFile, access.data(), access.size());
  AreaFiles areas = encodeAreaData(board.records, layout);
  writeBytes(outputDirectory / board.areaDataFile, areas.data.data(), areas.data.size());
  writeBytes(outputDirectory / indexPathFor(board.areaDataFile), areas.index.data(),
             areas.index.size());

  // All directories are made before any file, and made writable, so that files can be created in
  // them before the read-only pass at the end.
  for (const DirectorySpec& directory : board.directories) {
    makeDirectories(outputDirectory / directory.hostPath);
  }
  // The time is set after close and before chmod: a later write would move it, and after chmod the
  // file could not be reopened.
  for (const FileSpec& spec : board.files) {
    fs::path path = outputDirectory / spec.hostPath;
    FileHandle file(path);
    file.extendTo(spec.size);
    file.close();
    setModificationTime(path, spec.mtime);
    if (spec.readOnly) makeReadOnly(path, 0444);
  }
  for (const TextFileSpec& spec : board.textFiles) {
    fs::path path = outputDirectory / spec.hostPath;
    writeBytes(path, spec.content.data(), spec.content.size());
    if (spec.mtime) setModificationTime(path, *spec.mtime);
    if (spec.readOnly) makeReadOnly(path, 0444);
  }
  // Runs last, once every file inside the directory has been written and timed.
  for (const DirectorySpec& directory : board.directories) {
    if (directory.readOnly) makeReadOnly(outputDirectory / directory.hostPath, 0555);
  }
}

}  // namespace mkboard
