// The DOS services the rest of ZUB expects, provided on Linux.
//
// Path text inside the program stays as the board and the configuration wrote it (C:\FILES\UTIL\,
// /srv/bbs/files/util/, FILES.BBS in any letter case). It becomes a host path only here, at the
// system call:
//   - "\" and "/" both separate path components;
//   - "X:" at the start goes through the drive map (setDriveMapping); an unmapped drive does not
//     exist;
//   - a component that does not exist exactly is looked up without regard to ASCII letter case
//     (exact match first; among several case-insensitive matches the first in byte order); a new
//     file is created under the name as written, in the directory found this way;
//   - the DOS device name NUL is /dev/null.
// Sharing modes are flock(2) locks held while the file is open; a lock that cannot be had is a
// sharing violation, retried once a second. Read-only is the owner's write bit clear or a file
// system mounted read-only; hidden is a name that begins with a dot; nothing is a system file.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// ---- Paths and drives ----------------------------------------------------------------------

// True for both path separators, "\" and "/".
constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// Maps DOS drive `letter` (either case) to `hostDirectory`; a later call for the same letter
// replaces the earlier one.
void setDriveMapping(char letter, std::string hostDirectory);
// Forgets every drive mapping.
void clearDriveMappings();

// The host path that `dosPath` names: separators turned into "/", the drive mapped, each
// component that exists only in another letter case replaced by the name on disk. Components
// that do not exist stay as written. Returns "" for a drive that has no mapping.
std::string hostPath(std::string_view dosPath);

// Why `dosPath` cannot be opened for reading, as a line under an error message that names it:
// "drive D: has no DriveMap" when its drive letter has no mapping, else the host path it became
// and the system's reason ("/srv/bbs/c/MAX/MAX.PRM: No such file or directory"). When it can be
// opened, the host path and `contentProblem` (what the caller refused in it). Touches nothing.
std::string explainUnreadable(std::string_view dosPath, std::string_view contentProblem);

// Why the last open, create or write of `dosPath` failed, as a line under an error message that
// names it: "drive D: has no DriveMap", else the host path and lastFailureReason().
std::string explainFailure(std::string_view dosPath);

// Drops whatever the directory listing cache knows. The platform calls it itself after every
// external program; the program's own creates, removes and renames keep the cache correct.
void forgetCachedDirectories();

// ---- Opening files with sharing modes ------------------------------------------------------

enum class Sharing { DenyNone, DenyWrite, Exclusive };

// Flags of openSharedHandle, combined with "|".
enum OpenFlags : unsigned {
  OpenRead = 0x01,
  OpenWrite = 0x02,
  OpenReadWrite = OpenRead | OpenWrite,
  OpenAppend = 0x04,
  OpenCreate = 0x08,
  OpenTruncate = 0x10,
  // DOS text mode; binary otherwise. Appending in text mode first takes away a Ctrl-Z that ends
  // the file and gives an unfinished last line its line end.
  OpenText = 0x20,
  // With OpenWrite alone: like OpenTruncate, but the old content is written over and cut at
  // close (or syncToDisk) to what was written, so the file system need not free and allocate
  // its blocks again. Until then a reader sees the old content beyond what was written.
  OpenReplace = 0x40,
  // The path may be a symbolic link only when the link's owner also owns the file it points to
  // (the rule Linux applies to links in sticky directories): a link that somebody else planted
  // to a file of ours is refused, never read or written through. A dangling link is refused
  // too, so that no file is created where it points.
  OpenNoForeignLink = 0x80,
};

// An open file: buffered, in DOS text mode (written "\n" becomes CR LF; on reading CR bytes are
// dropped and a Ctrl-Z byte ends the file) or binary mode. Closing it releases its lock.
class SharedFile {
 public:
  // With `cutAtClose` the file is cut at close to the end of what was written (OpenReplace).
  SharedFile(int fd, bool textMode, bool appendMode, bool cutAtClose = false);
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Reads one line into `line` without its line end. Keeps at most `maxChars` characters and
  // reads and throws away the rest of a longer line. Returns false at the end of the file or on
  // a read error, with `line` empty.
  bool readLine(std::string& line, size_t maxChars = SIZE_MAX);
  // Reads up to `size` bytes; returns how many were read (0 at the end or on error).
  size_t read(void* data, size_t size);
  // Writes `text` (translated in text mode). Returns false once any write has failed.
  bool write(std::string_view text);
  // printf-style write. Returns false once any write has failed.
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes buffered output to the file. False on a write error.
  bool flush();
  // Writes `text` (translated in text mode) to the file at once, after what is buffered; when
  // that fails part way (a full disk), cuts the file back to the length it had before, so that
  // no part of `text` stays. False on failure.
  bool writeWhole(std::string_view text);
  // Flushes and asks the kernel to put the data on disk (fsync). False on any error.
  bool syncToDisk();
  // Goes back to the first byte for reading. False on error.
  bool rewind() { return seek(0); }
  // Goes to byte `offset` for reading or writing. False on error.
  bool seek(uint64_t offset);
  // Reads up to `size` bytes from byte `offset` on, past the stream's buffer and without moving
  // its position (for readers that seek on their own). Returns how many were read, 0 at the end;
  // -1 on a read error.
  int64_t readAt(uint64_t offset, void* data, size_t size);
  // The size of the file in bytes, or -1 when it cannot be had.
  int64_t size() const;
  // Flushes and closes. False when a buffered write or the close failed. Idempotent.
  bool close();
  // True once a read or write error has happened.
  bool failed() const { return failed_; }

  // Turns the text given to write and print into the bytes written (a character set
  // conversion), before the text mode's line ends: `filter` appends what `text` becomes to `out`.
  using WriteFilter = void (*)(std::string& out, std::string_view text);
  // Passes everything written from now on through `filter`; null writes the bytes as given.
  void setWriteFilter(WriteFilter filter) { writeFilter_ = filter; }
  int descriptor() const { return fd_; }

 private:
  bool fillReadBuffer();
  bool writeRaw(const char* data, size_t size);
  bool cutToWrittenEnd();

  int fd_;
  bool textMode_;
  bool appendMode_;
  bool cutAtClose_;
  uint64_t writePosition_ = 0;  // with cutAtClose_: where the next write lands
  uint64_t writtenEnd_ = 0;     // with cutAtClose_: the end of what was written
  bool failed_ = false;
  bool atEnd_ = false;
  WriteFilter writeFilter_ = nullptr;
  std::string readBuffer_;
  size_t readPos_ = 0;
  std::string writeBuffer_;
};

// Opens `path` as a stream. `mode` is "rb", "rt", "wb", "wt", "ab", "at", optionally with "+"
// after the first letter ("r+b"): r reads an existing file, w creates or truncates, a appends.
// A stream opened for writing follows the rule of OpenNoForeignLink.
// Retries once a second, at most `retries` times, while the failure is a sharing or lock
// conflict; any other failure returns null at once.
std::unique_ptr<SharedFile> openShared(std::string_view path, std::string_view mode,
                                       Sharing sharing, int retries);

// Opens `path` with OpenFlags and `permissions` (used when the file is created), with the same
// sharing and retry rules as openShared. Returns null when it cannot be opened.
std::unique_ptr<SharedFile> openSharedHandle(std::string_view path, unsigned flags,
                                             Sharing sharing, unsigned permissions, int retries);

// True when the last failed open, remove or rename failed because of a sharing or lock conflict.
bool lastFailureWasLock();

// The system's reason for the last failure of an open (openShared, openSharedHandle), a write
// of a SharedFile, or a ReplacementFile that could not be created, completed or put in place,
// unless it was a sharing or lock conflict ("Permission denied", "No space left on device");
// "" after a conflict or when nothing failed yet.
std::string lastFailureReason();

// ---- Replacing files whole ----------------------------------------------------------------

// A new file written beside its target under a sibling name and put in the target's place in
// one rename once complete, so that a reader sees the old file or the new one whole, never a
// part, and a run killed or a disk filled meanwhile leaves the old file as it was.
//
// The sibling is created new, with an exclusive create that follows no symbolic link: whatever
// stands under its name (the leftover of a killed run, a link planted there) is removed first,
// never written through. A link standing at the target is replaced by the rename, not followed.
// A target that is a character device (NUL) is written to directly: there is no file to replace,
// and a rename would put a plain file in the device's place.
class ReplacementFile {
 public:
  // Which name the new file takes.
  enum class Naming {
    // The name the target is found under in any letter case, or as written when it is new.
    AsFound,
    // Exactly the name as written (its directory still found in any letter case), for programs
    // that open names exactly: every regular file under another letter case of the name (an
    // earlier FILES.DAT where files.dat is written, whether or not files.dat exists too) is
    // removed once the new file is in place, so that none stays beside it.
    AsWritten,
    // Exactly the name as written, with no other letter case looked for, for a file the program
    // alone writes under a name it makes up (a web page): looking reads the directory, which each
    // file put in place changes again.
    Own,
  };

  // What becomes of the file that is replaced.
  enum class Replaced {
    // It goes when the new file takes its place.
    Removed,
    // It stays under the sibling's name as a spare, and the next replacement of the same target
    // writes over the spare in place before the two swap names in one step: the file system
    // then neither frees the old file's blocks nor allocates new ones, which for the thousands
    // of files of a run is most of what replacing them costs. Only a regular file with no other
    // name, owned by this process or by the target's owner, is written over as a spare; whatever
    // else stands under the sibling's name is removed, never written through.
    KeptAsSpare,
  };

  // Creates `sibling` (DOS path text; its name is taken, in the directory where `target` is
  // found) to replace `target`, in text or binary mode. The target's place is found here, once.
  // Null when it cannot be created (a directory in the way, no such directory, no permission;
  // lastFailureReason() tells) or the target is a directory.
  static std::unique_ptr<ReplacementFile> create(std::string_view target, std::string_view sibling,
                                                 bool textMode, Naming naming = Naming::AsFound,
                                                 Replaced replaced = Replaced::Removed);
  // create() with the sibling named by replacementSiblingPath(target).
  static std::unique_ptr<ReplacementFile> create(std::string_view target, bool textMode,
                                                 Naming naming = Naming::AsFound) {
    return create(target, replacementSiblingPath(target), textMode, naming);
  }
  // The default sibling of `target`: a hidden name beside it, "." + its name + ".new"
  // (C:\LISTS\ALL.TXT gives C:\LISTS\.ALL.TXT.new). Hidden files are never taken for files of an
  // area, so a sibling left by a killed run in a download directory is no upload.
  static std::string replacementSiblingPath(std::string_view target);
  // Removes the sibling unless it was put in place or kept.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The stream to write the new content to. REQUIRES: not completed yet.
  SharedFile& file() { return *file_; }

  // Completes the sibling: flushes it (to the disk with `sync`), gives it the permission bits,
  // owner and group of the target when there is one (as far as this process may: another owner
  // needs root), and closes it, freeing its buffers: a completed file may wait long for its
  // turn. False when a write failed on the way or the close failed; the sibling is then removed
  // and the target stays as it was.
  bool complete(bool sync);
  // Renames the completed sibling over the target (with Replaced::KeptAsSpare: swaps the two,
  // where the file system can). False (the sibling removed, the target as it was) when the
  // rename fails or the sibling was not completed.
  bool putInPlace();
  // complete(sync), then putInPlace().
  bool publish(bool sync) { return complete(sync) && putInPlace(); }
  // Copies the completed new file to `path` (created or truncated; a link there is not followed),
  // leaving the target alone: what a dry run does with a file it is asked to show. False when the
  // file was not completed or the copy fails, with the reason for lastFailureReason.
  bool copyTo(std::string_view path) const;
  // Leaves the completed sibling on disk beside the target.
  void keep() { kept_ = true; }
  // True once the new file is in the target's place.
  bool placed() const { return placed_; }

  const std::string& targetPath() const { return target_; }
  const std::string& siblingPath() const { return sibling_; }

 private:
  ReplacementFile(std::string target, std::string sibling, int fd, bool textMode, bool device,
                  bool spare);
  void removeSibling();

  std::string target_;
  std::string sibling_;
  std::string targetHost_;   // where the new file goes
  std::string siblingHost_;
  std::string formerHost_;   // the target as found, when it is not targetHost_ (Naming::AsWritten)
  std::vector<std::string> otherSpellings_;  // the name in other letter cases (Naming::AsWritten)
  std::unique_ptr<SharedFile> file_;
  bool device_;  // the target is a character device, written to directly
  bool spare_;   // Replaced::KeptAsSpare
  bool reused_ = false;  // a spare is written over; its owner, group and mode follow
  uint32_t reusedOwner_ = 0;
  uint32_t reusedGroup_ = 0;
  uint32_t reusedMode_ = 0;
  bool completed_ = false;
  bool placed_ = false;
  bool kept_ = false;
};

// What `path` names through symbolic links: the host path of the file that a link standing at
// `path` finally leads to, so that a ReplacementFile for it replaces that file and keeps the link;
// `path` as it is when it is no link, a broken one, or one whose owner does not own what it leads
// to (somebody else planted it: a ReplacementFile then replaces the link itself).
std::string linkTarget(std::string_view path);

// ---- Status, attributes, names -------------------------------------------------------------

enum PathStatus : int {
  PathIsFile = 1,      // exists and is not a directory
  PathIsDir = 2,       // a directory
  PathWritable = 4,    // the read-only attribute is not set
  PathIsDevice = 8,    // a character device (alone)
};

// What pathStatus can tell about a path besides its kind.
struct PathDetails {
  uint32_t reserved1 = 0;  // always 0
  uint32_t reserved2 = 0;  // always 0
  uint32_t modified = 0;   // modification time, calendar seconds
  uint32_t size = 0;       // size in bytes (cut to 32 bits)
};

// The PathStatus bits of `path`, 0 when it does not exist. A path that ends in a separator asks
// for a directory (0 when it is something else); a root ("C:\", "\", "/") is a directory. A path
// with "*" or "?" does not exist. `details` is filled when given and the path exists.
int pathStatus(std::string_view path, PathDetails* details = nullptr);

// The modification time as the DOS file system keeps it (rounded down to an even second), or 0
// when the file cannot be opened.
uint32_t fileTime(std::string_view path);

enum RemoveResult : int {
  RemoveAttributesUnreadable = -1,
  RemoveDone = 0,
  RemoveNoSuchFile = 1,
  RemoveProtected = 2,
  RemoveStillThere = 3,
};
// Deletes the file `path`. Without `force` a read-only or hidden file is left alone
// (RemoveProtected); with it the read-only attribute is cleared first. A failed delete is tried
// again once a second, at most `retries` times.
RemoveResult removeFile(std::string_view path, int retries, bool force);

// Deletes the regular file whose directory entry in `directory` is exactly `name`: the name is
// neither looked up without regard to letter case nor split at separators, so any name a
// directory can hold (one with a backslash, a colon or a line feed in it) is reached. Anything
// that is not a regular file under that name (a symbolic link, a directory, a FIFO) and a name
// that is gone give RemoveNoSuchFile; a read-only file gives RemoveProtected and stays.
RemoveResult removeDirectoryEntry(std::string_view directory, std::string_view name);

// Renames `from` to `to` in one step, replacing `to` when it exists. False on failure.
bool renameFile(std::string_view from, std::string_view to);

// Gives the file that `path` finds the letter case of `path`'s file name as written, for
// programs that open names exactly: a regular file found only under another letter case is
// renamed to that spelling. True when the name exists as written, when nothing exists under any
// letter case, or after the rename; false when what stands under another letter case is no
// regular file (a directory, a link) or the rename failed.
bool renameToWrittenCase(std::string_view path);

// Creates the directory `path` (its parent must exist). False on failure.
bool makeDirectory(std::string_view path);

// The absolute form of `path`: the current directory put in front of a relative path, "." and
// ".." resolved, "\" as separator. "" when it cannot be formed.
std::string absolutePath(std::string_view path);

// True when both paths name the same place (absolute forms compared without regard to letter
// case, one trailing separator ignored). False when either is empty.
bool samePath(std::string_view a, std::string_view b);

// What tells one file or directory from every other on this machine, whatever path leads to it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what `path` names (a symbolic link followed; "" is the current directory);
// false when it does not exist.
bool identityOf(std::string_view path, FileIdentity& identity);

// The names in the directory of `path` that spell its last component without regard to ASCII
// letter case, in byte order: one name when the spelling is unambiguous, none when nothing of
// that name exists, several when uploads or copies made it exist in more than one letter case.
std::vector<std::string> caseVariants(std::string_view path);

// True when `path` is a symbolic link that OpenNoForeignLink refuses: its owner does not own
// the file it points to, or it points to nothing.
bool isForeignLink(std::string_view path);

// True when this process may write `path` as the system decides for its effective user, group
// and privileges: change the file, or create, rename and remove files in the directory. Unlike
// PathWritable, which is the read-only attribute the sysop sets, this is what a write would find:
// a catalogue of another user without group or other write permission has no read-only
// attribute, yet a run as this user cannot write it. When it may not, `reason` (when given) gets
// the system's reason ("Permission denied", "Read-only file system", "No such file or
// directory").
bool mayWrite(std::string_view path, std::string* reason = nullptr);

// True when this process could open the file `path` for writing as mayWrite decides: the file
// when it exists (not a directory), else its directory, to create it in. What a dry run asks of a
// file it does not open. When not, `reason` (when given) gets the reason.
bool mayOpenForWriting(std::string_view path, std::string* reason = nullptr);

// ---- Directory search ----------------------------------------------------------------------

// One normal file found by searchNormalFiles. `name` is valid only during the callback.
struct FoundFile {
  std::string_view name;
  uint64_t size;
  uint32_t modified;  // calendar seconds
};

// Calls `found` for every normal file of `directory`: regular files only, hidden (dot) files,
// subdirectories and everything else left out, in no particular order. False when the directory
// cannot be read.
bool searchNormalFiles(std::string_view directory,
                       const std::function<void(const FoundFile&)>& found);

// ---- Time ----------------------------------------------------------------------------------

// The current calendar time.
uint32_t currentTime();
// `calendar` as broken-down local time (the TZ variable applies).
std::tm localTime(uint32_t calendar);
// Broken-down local time as calendar time, daylight saving decided by the library; 0 on failure.
uint32_t makeLocalTime(std::tm broken);

// ---- Programs and process ------------------------------------------------------------------

// Bounds for a program that works on what strangers sent (an archiver unpacking an upload). It
// runs in a session of its own, so it has no terminal to prompt on, with standard input from
// /dev/null, in `workingDirectory`; it cannot make a file longer than `fileSizeLimit` bytes (a
// write beyond fails, SIGXFSZ is ignored); once `timeLimitSeconds` have passed it is killed with
// every process it started, and reaped.
struct ProgramBounds {
  std::string workingDirectory;  // host path; empty: this process's
  uint64_t fileSizeLimit = 0;    // bytes; 0: no limit
  int timeLimitSeconds = 0;      // 0: no limit
};

// Which bound stopped a bounded program.
enum class ProgramStop { None, TimeLimit, FileSizeLimit };

// Starts `argv[0]`, found along PATH, with `argv` as its arguments, and waits for it. Returns its
// exit code, or -1 when it could not be started. No shell is involved. With `bounds` the program
// runs within them, and `stop` (when given) tells whether one of them stopped it: the time
// limit, or a write past the file-size limit that killed it (a program that takes the failed
// write as an error and ends by itself is not told apart here).
int runProgram(const std::vector<std::string>& argv, const ProgramBounds* bounds = nullptr,
               ProgramStop* stop = nullptr);

// Runs `commandLine` through the command processor: COMSPEC when it is set, else /bin/sh, given
// "-c" and the text. Returns its exit code, or -1 when it could not be started. `bounds` and
// `stop` as for runProgram.
int runCommandProcessor(const std::string& commandLine, const ProgramBounds* bounds = nullptr,
                        ProgramStop* stop = nullptr);

// `text` quoted for the command processor so that it stays one word whatever it holds.
std::string quoteForShell(std::string_view text);

// Asks for `wanted` open file handles; returns how many are available afterwards.
int raiseFileHandleLimit(int wanted);

// ---- Dry runs ------------------------------------------------------------------------------

// A dry run: the process shows what a run would change and changes nothing. While one lasts,
// every ReplacementFile is written in a private scratch directory instead of beside its target,
// and putting it in place only removes it again (and counts as done). The rest of the program
// asks isDryRun() before anything else it would change.
class DryRun {
 public:
  // Starts the dry run of this process. Null when its scratch directory cannot be made, with the
  // reason for lastFailureReason, or when one is running already.
  static std::unique_ptr<DryRun> begin();
  // Ends it, removing the scratch directory with everything left in it.
  ~DryRun();
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

 private:
  DryRun() = default;
};

// True while a dry run lasts.
bool isDryRun();

// ---- The scratch directory -----------------------------------------------------------------

// A private directory of one run (mode 0700, under TMPDIR or else /tmp) in which programs that
// unpack uploads do their work, so that nothing they extract lands among the board's files or in
// the directory the run was started in. It is removed with everything in it when the object
// goes. While it lives it is locked; a run that was killed leaves its directory unlocked, and
// the next run that makes one removes such leftovers of its own user.
//
// Nothing in it is trusted: it is emptied without following links, whatever an archiver left
// there (files, links, directories without permissions, FIFOs), and a file is read from it only
// when it is a regular file, opened without following a link.
class ScratchDirectory {
 public:
  // Makes a new scratch directory, after removing the leftovers of killed runs. Null when it
  // cannot be made.
  static std::unique_ptr<ScratchDirectory> create();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory's absolute host path.
  const std::string& path() const { return path_; }
  // The directory under which scratch directories are made: TMPDIR, else /tmp.
  static std::string parentDirectory();

  // Removes everything inside, following no link. False when something could not be removed.
  bool clear();
  // Makes the symbolic link `name` in the directory, pointing to the host path `target` (made
  // absolute). False on failure.
  bool link(std::string_view name, std::string_view target);
  // Opens for reading, in DOS text mode, the entry that spells `name` without regard to letter
  // case (the exact spelling first, else the first in byte order), without following a link and
  // without waiting on a FIFO. Null unless it is a regular file. `size` gets its size in bytes.
  std::unique_ptr<SharedFile> openRegularFile(std::string_view name, uint64_t& size);

 private:
  ScratchDirectory(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_;  // the directory, open and locked
};

}  // namespace zub
