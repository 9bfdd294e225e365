// The busy semaphore of the compiled file base: the file FileBase.Bsy in the board's system
// directory, held open with every other open denied for as long as ZUB updates the file base.
// Its mere existence blocks nobody; a file left over by a run that ended early is simply opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zub {

class SharedFile;

// The semaphore's file name in the system directory.
constexpr std::string_view FileBaseBusyName = "FileBase.Bsy";
// How long a run waits for another program to let go of the semaphore, in seconds.
constexpr int FileBaseBusyWaitSeconds = 900;

enum class SemaphoreResult : int { Held = 0, NotHeld = -1 };

class BusySemaphore {
 public:
  // createSemaphore: the semaphore on `path` with its extension made ".BSY". Touches no file.
  explicit BusySemaphore(std::string_view path);
  // Closes the file when it is still held, leaving it on disk.
  ~BusySemaphore();
  BusySemaphore(const BusySemaphore&) = delete;
  BusySemaphore& operator=(const BusySemaphore&) = delete;

  // Opens (creating when missing) the file for writing with every other open denied, retrying
  // once a second at most `retries` times while another program holds it. Any other failure
  // (a missing directory, a write-protected disk) ends the attempt at once.
  SemaphoreResult acquireSemaphore(int retries);
  // When held: closes the file and deletes it (one plain attempt; a failure is ignored).
  void releaseSemaphore();

  bool held() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<SharedFile> file_;
};

// Takes the semaphore `systemPath` + "FileBase.Bsy" for the run: at once, or, while another
// program holds it, after reporting "FileBase is BUSY: timeout in 15min" within `waitSeconds`.
// Ends the run with exit code 5: with "TimeOut !" when the holder did not let go in time, at once
// with "Error: Can't create <path>: <reason>" when the open fails for any other reason (no
// permission, no such directory). A dry run takes nothing and returns null, after ending the run
// in the same way when the semaphore could not be made (another holder is not waited for).
std::unique_ptr<BusySemaphore> takeFileBaseSemaphore(std::string_view systemPath,
                                                     int waitSeconds = FileBaseBusyWaitSeconds);

}  // namespace zub
