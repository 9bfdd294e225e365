// SharedFile text mode and the sharing modes of openShared between two processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// In "wt" mode, write and print both turn each "\n" into "\r\n" on disk. In "rt" mode, readLine
// gives each line back without its line end. At the end of the file readLine returns false and the
// test expects the line left empty.
TEST(SharedFileText, WritesCrLfAndReadsBackWithoutCr) {
  TempDir dir;
  const std::string path = dir / "list.txt";
  auto out = openShared(path, "wt", Sharing::DenyWrite, 0);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->write("one\ntwo\n"));
  EXPECT_TRUE(out->print("%s %d\n", "three", 3));
  EXPECT_TRUE(out->close());
  EXPECT_EQ(readFile(path), "one\r\ntwo\r\nthree 3\r\n");

  auto in = openShared(path, "rt", Sharing::DenyWrite, 0);
  ASSERT_TRUE(in);
  std::string line;
  std::vector<std::string> lines;
  while (in->readLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three 3"}));
  EXPECT_TRUE(line.empty());
}

// Each line is traced through the reader. "a\r\n" gives "a". "b\rc\r\n" gives "bc", so a CR inside
// a line is dropped as well as one before the LF. "last" is cut at the Ctrl-Z, and "after" is
// never returned.
TEST(SharedFileText, CtrlZEndsTheFileAndCrIsDropped) {
  TempDir dir;
  const std::string path = dir / "files.bbs";
  writeFile(path,
            "a\r\nb\rc\r\nlast\x1A"
            "after\r\n");
  auto in = openShared(path, "rt", Sharing::DenyNone, 0);
  ASSERT_TRUE(in);
  std::string line;
  ASSERT_TRUE(in->readLine(line));
  EXPECT_EQ(line, "a");
  ASSERT_TRUE(in->readLine(line));
  EXPECT_EQ(line, "bc");
  ASSERT_TRUE(in->readLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(in->readLine(line));

  // After rewind, a plain read in text mode gives the same filtered text as readLine: CRs are gone
  // and nothing past the Ctrl-Z comes back. That is nine bytes in all, well under the 64-byte
  // buffer.
  ASSERT_TRUE(in->rewind());
  char bytes[64];
  EXPECT_EQ(std::string(bytes, in->read(bytes, sizeof bytes)), "a\nbc\nlast");

  // A binary "rb" open of the same file returns every byte unchanged, with its CRs, the Ctrl-Z and
  // the text after it.
  auto binary = openShared(path, "rb", Sharing::DenyNone, 0);
  ASSERT_TRUE(binary);
  EXPECT_EQ(std::string(bytes, binary->read(bytes, sizeof bytes)), readFile(path));
}

// With a limit of 10, readLine keeps only the first 10 characters of the 100000-character line and
// skips the rest up to its line end. So the next call starts at "next" and not at the eleventh
// 'x'.
TEST(SharedFileText, LongLineIsCutAndItsRestDiscarded) {
  TempDir dir;
  const std::string path = dir / "long.txt";
  writeFile(path, std::string(100000, 'x') + "\r\nnext\r\nend");
  auto in = openShared(path, "rt", Sharing::DenyNone, 0);
  ASSERT_TRUE(in);
  std::string line;
  ASSERT_TRUE(in->readLine(line, 10));
  EXPECT_EQ(line, std::string(10, 'x'));
  ASSERT_TRUE(in->readLine(line, 10));
  EXPECT_EQ(line, "next");
  ASSERT_TRUE(in->readLine(line, 10));  // a last line without its line end
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(in->readLine(line, 10));
}

// The "ab" write lands after the existing 10 bytes. In "r+b" the write goes where the 3-byte read
// stopped, so "xy" replaces "34" and the length stays 12. An unknown mode letter and a directory
// both fail to open.
TEST(SharedFileModes, AppendWritesAtTheEndAndUpdateWritesWhereReadStopped) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  writeFile(path, "0123456789");
  auto append = openShared(path, "ab", Sharing::DenyNone, 0);
  ASSERT_TRUE(append);
  EXPECT_TRUE(append->write("AB"));
  EXPECT_TRUE(append->close());
  EXPECT_EQ(readFile(path), "0123456789AB");

  auto update = openShared(path, "r+b", Sharing::Exclusive, 0);
  ASSERT_TRUE(update);
  char head[3];
  ASSERT_EQ(update->read(head, 3), 3u);
  EXPECT_TRUE(update->write("xy"));
  EXPECT_TRUE(update->close());
  EXPECT_EQ(readFile(path), "012xy56789AB");

  EXPECT_FALSE(openShared(path, "q", Sharing::DenyNone, 0));
  EXPECT_FALSE(openShared(dir.path().string(), "rb", Sharing::DenyNone, 0));
}

// Each case shows how a text append prepares the old tail. A trailing Ctrl-Z is removed. A last
// line without "\n" first gets "\r\n". An empty file gets only the new line. A lone trailing "\r"
// counts as unfinished, so a whole "\r\n" follows it.
TEST(SharedFileText, AppendingRemovesTheEndingCtrlZAndEndsAnUnfinishedLine) {
  TempDir dir;
  const std::string path = dir / "files.bbs";
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"one\r\n\x1A", "one\r\ntwo\r\n"},
      {"one\r\n", "one\r\ntwo\r\n"},
      {"", "two\r\n"},
      {"one", "one\r\ntwo\r\n"},
      {"one\x1A", "one\r\ntwo\r\n"},
      {"one\r", "one\r\r\ntwo\r\n"},  // read back as the lines one and two
  };
  for (const auto& c : cases) {
    writeFile(path, c.before);
    auto out = openShared(path, "at", Sharing::DenyWrite, 0);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->write("two\n"));
    EXPECT_TRUE(out->close());
    EXPECT_EQ(readFile(path), c.after) << c.before;
  }

  writeFile(path, "bin\x1A");  // binary appends leave the bytes alone
  auto out = openShared(path, "ab", Sharing::DenyWrite, 0);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->write("x"));
  EXPECT_TRUE(out->close());
  EXPECT_EQ(readFile(path), "bin\x1Ax");
}

// The umask cannot be read without setting it, so it is set to 0 and at once restored. The created
// file must then carry 0640 minus the masked bits. OpenText gives the same CRLF writing as a "t"
// mode, and a second close still reports success.
TEST(SharedFileModes, HandleFlagsAndPermissions) {
  TempDir dir;
  const std::string path = dir / "base.dat";
  const mode_t mask = umask(0);
  umask(mask);
  auto file = openSharedHandle(path, OpenWrite | OpenCreate | OpenTruncate | OpenText,
                               Sharing::Exclusive, 0640, 0);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("a\n"));
  EXPECT_TRUE(file->syncToDisk());
  EXPECT_TRUE(file->close());
  EXPECT_TRUE(file->close());
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u & ~mask);

  // Without OpenCreate or OpenTruncate, the reopen keeps "a\r\n". The "b" reaches the file only
  // through the handle's destructor, since close is never called.
  file = openSharedHandle(path, OpenWrite | OpenAppend, Sharing::DenyWrite, 0, 0);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("b"));
  file.reset();  // the destructor flushes
  EXPECT_EQ(readFile(path), "a\r\nb");
}

// /dev/full refuses every write for lack of space. The first write only fills the buffer, so it
// succeeds. The failure shows at flush, and after it the handle stays failed: later writes and
// close return false.
TEST(SharedFileModes, WriteErrorsAreReported) {
  auto full = openShared("/dev/full", "wb", Sharing::DenyNone, 0);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->write("buffered"));
  EXPECT_FALSE(full->flush());
  EXPECT_TRUE(full->failed());
  EXPECT_FALSE(full->write("more"));
  EXPECT_FALSE(full->close());
}

// No process holds the FIFO's other end. The write open is refused even with a last argument of 3,
// which elsewhere makes a locked open wait, and lastFailureWasLock stays false.
TEST(SharedFileModes, FifoNeverHangsTheOpen) {
  TempDir dir;
  const std::string path = dir / "FILES.BBS";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  auto reader = openShared(path, "rt", Sharing::DenyWrite, 0);
  ASSERT_TRUE(reader);
  std::string line;
  EXPECT_FALSE(reader->readLine(line));  // no writer: the end at once
  reader.reset();
  EXPECT_FALSE(openShared(path, "wt", Sharing::DenyNone, 3));  // no reader: fails at once
  EXPECT_FALSE(lastFailureWasLock());
}

// A child process that opens `path` with `mode` and `sharing` through openShared, tells the
// parent through a pipe that it holds the file, and keeps it open for about two seconds.
class LockHolder {
 public:
  // The pipe makes the constructor block until the child has tried its open. The child sends one
  // byte, 'y' only if openShared succeeded. So held() means the child really has the file before
  // the parent's own open runs.
  LockHolder(const std::string& path, const char* mode, Sharing sharing) {
    int ready[2];
    if (pipe(ready) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      auto file = openShared(path, mode, sharing, 0);
      const char status = file ? 'y' : 'n';
      // The child leaves through _exit, so it runs none of the exit handlers or test framework
      // state copied by fork. It exits with 2 if the pipe write fails and 1 if its open failed.
      if (write(ready[1], &status, 1) != 1) _exit(2);
      // The file stays open for two seconds. That is long enough for the parent's open without
      // retries to be refused, and short enough for a retrying open to succeed once the child
      // exits and its handle goes.
      usleep(2000 * 1000);
      _exit(file ? 0 : 1);
    }
    close(ready[1]);
    char status = 0;
    // A failed read or an 'n' leaves held_ false, and each test asserts on it before opening.
    held_ = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
  }
  // Ends the child at once when the test is done with it.
  ~LockHolder() {
    int status = 0;
    if (pid_ > 0) {
      // waitpid reaps the killed child, so no zombie process outlives the test. A child that has
      // already exited is reaped the same way.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// The steady clock is used so that a change to the wall clock cannot skew the measured waits.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One row gives the child's mode and sharing, then the mode and sharing of the parent's open, and
// whether the two must conflict.
struct LockCase {
  const char* holderMode;
  Sharing holderSharing;
  const char* mode;
  Sharing sharing;
  bool conflicts;
};

// gtest calls PrintTo to name a parameter in failure output; each Sharing value is printed as its
// integer.
void PrintTo(const LockCase& c, std::ostream* out) {
  *out << "held " << c.holderMode << "/" << static_cast<int>(c.holderSharing) << ", open " << c.mode
       << "/" << static_cast<int>(c.sharing);
}

class SharingBetweenProcesses : public ::testing::TestWithParam<LockCase> {};

// A conflicting open with a last argument of 0 must fail at once and count as a lock failure. It
// must leave the data alone even in "wt" mode. The same open with 3 must succeed once the child
// lets go, after at least half a second.
TEST_P(SharingBetweenProcesses, ConflictIsALockFailureAndRetriesWait) {
  const LockCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "shared.dat";
  writeFile(path, "original data");
  LockHolder holder(path, c.holderMode, c.holderSharing);
  ASSERT_TRUE(holder.held());

  auto file = openShared(path, c.mode, c.sharing, 0);
  if (!c.conflicts) {
    EXPECT_TRUE(file);
    return;
  }
  EXPECT_FALSE(file);
  EXPECT_TRUE(lastFailureWasLock());
  // The refused open must not have touched the holder's data.
  EXPECT_EQ(readFile(path), "original data");

  const auto start = std::chrono::steady_clock::now();
  file = openShared(path, c.mode, c.sharing, 3);
  EXPECT_TRUE(file);
  EXPECT_GE(secondsSince(start), 0.5);
}

// Rows traced: an Exclusive reader still admits a DenyNone reader but not a DenyWrite one. Two
// DenyWrite readers coexist, but a DenyWrite holder refuses "r+b" and "wt". An "ab" holder with
// DenyWrite refuses a DenyWrite reader. A DenyNone holder admits an Exclusive reader.
INSTANTIATE_TEST_SUITE_P(
    LockMapping, SharingBetweenProcesses,
    ::testing::Values(LockCase{"rb", Sharing::Exclusive, "rb", Sharing::DenyNone, false},
                      LockCase{"rb", Sharing::Exclusive, "rb", Sharing::DenyWrite, true},
                      LockCase{"rb", Sharing::Exclusive, "wt", Sharing::DenyWrite, true},
                      LockCase{"rb", Sharing::DenyWrite, "rb", Sharing::DenyWrite, false},
                      LockCase{"rb", Sharing::DenyWrite, "r+b", Sharing::DenyWrite, true},
                      LockCase{"ab", Sharing::DenyWrite, "rb", Sharing::DenyWrite, true},
                      LockCase{"rb", Sharing::DenyNone, "rb", Sharing::Exclusive, false},
                      LockCase{"rb", Sharing::DenyWrite, "wt", Sharing::Exclusive, true}));

// The refused opens in the mapping cases leave the data whole. Here the waiting "wt" open finds
// the file empty once it returns, so truncation comes only after the child lets go.
TEST(SharingBetweenProcesses, WaitingWriterTruncatesOnlyOnceItHoldsTheLock) {
  TempDir dir;
  const std::string path = dir / "catalog.bbs";
  writeFile(path, "kept while locked");
  LockHolder holder(path, "rb", Sharing::Exclusive);
  ASSERT_TRUE(holder.held());
  auto file = openShared(path, "wt", Sharing::Exclusive, 3);
  ASSERT_TRUE(file);
  EXPECT_EQ(readFile(path), "");
  EXPECT_TRUE(file->write("new\n"));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(readFile(path), "new\r\n");
}

// A missing file is no lock conflict, so neither call retries. Both return within half a second
// together despite their last argument of 5. The OpenRead handle without OpenCreate creates
// nothing.
TEST(SharingBetweenProcesses, MissingFileFailsAtOnceWithoutLockFailure) {
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(openShared(dir / "missing.dat", "rb", Sharing::DenyWrite, 5));
  EXPECT_FALSE(lastFailureWasLock());
  EXPECT_FALSE(openSharedHandle(dir / "missing.dat", OpenRead, Sharing::DenyNone, 0644, 5));
  EXPECT_LT(secondsSince(start), 0.5);
}

// Inside one process, sharing is checked against the process's own open handles as against another
// process's. An Exclusive handle refuses a DenyWrite reader but admits a DenyNone one, and closing
// it lifts the refusal.
TEST(SharingInOneProcess, TwoOpensExcludeEachOtherLikeTwoHandles) {
  TempDir dir;
  const std::string path = dir / "one.dat";
  auto first = openSharedHandle(path, OpenReadWrite | OpenCreate, Sharing::Exclusive, 0644, 0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(openShared(path, "rb", Sharing::DenyWrite, 0));
  EXPECT_TRUE(lastFailureWasLock());
  EXPECT_TRUE(openShared(path, "rb", Sharing::DenyNone, 0));
  EXPECT_TRUE(first->close());
  EXPECT_TRUE(openShared(path, "rb", Sharing::DenyWrite, 0));
}

// "NUL" is recognised in any letter case and is exempt from sharing: two Exclusive writers are
// both admitted at once.
TEST(SharingInOneProcess, NulTakesWritersInAnyMode) {
  auto first = openShared("NUL", "wt", Sharing::Exclusive, 0);
  auto second = openShared("nul", "wt", Sharing::Exclusive, 0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(first->write("gone\n"));
  EXPECT_TRUE(first->close());
}

}  // namespace
}  // namespace zub

namespace zub {
namespace {

// A link `link` to `target`, with the link owned by `linkOwner` and the target by `targetOwner`.
// Needs root to give links and files away; false without it.
bool plantLink(const std::string& link, const std::string& target, uid_t linkOwner,
               uid_t targetOwner) {
  // Without root, this returns false before anything is created. lchown gives away the link
  // itself, while chown follows it to the target; a group of -1 leaves the groups unchanged.
  if (geteuid() != 0) return false;
  std::filesystem::create_symlink(target, link);
  return lchown(link.c_str(), linkOwner, static_cast<gid_t>(-1)) == 0 &&
         chown(target.c_str(), targetOwner, static_cast<gid_t>(-1)) == 0;
}

TEST(SharedFileLinks, ALinkIsFollowedOnlyWhenItsOwnerOwnsItsTarget) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "giving links away needs root";
  const std::string victim = dir / "victim";
  const std::string own = dir / "own";
  writeFile(victim, "the victim's text\n");
  writeFile(own, "the sysop's catalogue\n");
  // Planted by the owner of a download directory (uid 4242) to a file of root's.
  ASSERT_TRUE(plantLink(dir / "PLANTED.BBS", victim, 4242, 0));
  // Placed by the sysop: link and target both his.
  ASSERT_TRUE(plantLink(dir / "PLACED.BBS", own, 4242, 4242));
  // This link is made by root and points at nothing.
  std::filesystem::create_symlink(dir / "nowhere", dir / "DANGLING.BBS");

  // Both flag sets carry OpenNoForeignLink; the append set also has OpenCreate, so it must still
  // refuse to create a file through the dangling link.
  const unsigned read = OpenRead | OpenText | OpenNoForeignLink;
  const unsigned append = OpenWrite | OpenAppend | OpenCreate | OpenText | OpenNoForeignLink;
  // The PLANTED.BBS link belongs to 4242 but its target to root, so both read and append refuse it
  // and the victim stays unchanged.
  EXPECT_FALSE(openSharedHandle(dir / "PLANTED.BBS", read, Sharing::DenyNone, 0, 0));
  EXPECT_FALSE(openSharedHandle(dir / "PLANTED.BBS", append, Sharing::DenyWrite, 0666, 0));
  EXPECT_FALSE(openSharedHandle(dir / "DANGLING.BBS", append, Sharing::DenyWrite, 0666, 0));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(readFile(victim), "the victim's text\n");
  EXPECT_TRUE(isForeignLink(dir / "PLANTED.BBS"));
  EXPECT_TRUE(isForeignLink(dir / "DANGLING.BBS"));

  // Link and target share owner 4242, so the link is followed. OpenText adds the new line as
  // "\r\n" after the existing "\n"-ended text.
  auto placed = openSharedHandle(dir / "PLACED.BBS", append, Sharing::DenyWrite, 0666, 0);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(placed->write("one more line\n"));
  EXPECT_TRUE(placed->close());
  EXPECT_EQ(readFile(own), "the sysop's catalogue\none more line\r\n");
  EXPECT_FALSE(isForeignLink(dir / "PLACED.BBS"));

  // Plain files open as before, and are created where nothing stands.
  EXPECT_FALSE(isForeignLink(own));
  EXPECT_TRUE(openSharedHandle(own, read, Sharing::DenyNone, 0, 0));
  EXPECT_TRUE(openSharedHandle(dir / "NEW.BBS", append, Sharing::DenyWrite, 0666, 0));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "NEW.BBS"));
}

}  // namespace
}  // namespace zub
