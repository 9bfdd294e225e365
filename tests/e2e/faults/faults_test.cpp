// End-to-end fault tests: the real zub binary maintains a board (lines of missing files removed,
// orphans adopted, lists written, file base compiled) while things go wrong around it: killed at
// many moments, writes failing part way, catalogues and lists held locked by another process,
// board files vanishing between runs. Nothing the sysop owns may be lost: every catalogue is
// afterwards the old one or the new one (whole, plus whole appended entries), every download file
// is still there, and the next run completes and gives what an undisturbed run gives.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

extern char** environ;

namespace zub {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Areas = 12;
constexpr int PresentFiles = 40;  // catalogued and on disk
constexpr int MissingFiles = 10;  // catalogued, not on disk: their lines are removed
constexpr int Orphans = 10;       // on disk, not catalogued: adopted at the end of the catalogue
constexpr const char* FakeNow = "2026-06-15 12:00:00";

std::string areaName(int area) {
  char name[8];
  std::snprintf(name, sizeof name, "a%02d", area);
  return name;
}

std::string fileName(char letter, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%03d.ZIP", letter, i);
  return name;
}

// The board: Areas areas whose catalogues each lose MissingFiles lines (with continuation lines
// among them) and gain Orphans adopted entries; every catalogue ends its old part with LAST.ZIP.
std::string boardDescription() {
  std::string d =
      "board\n  prmFile max/max.prm\n  accessFile max/access.dat\n  areaDataFile max/farea.dat\n"
      "  systemPath ${BOARD}/max/\n  accessFileName ${BOARD}/max/access\n"
      "  areaFileName ${BOARD}/max/farea\nclass Normal 30\n";
  for (int a = 0; a < Areas; ++a) {
    d += "area " + areaName(a) + "\n  acs Normal\n  downloadPath ${BOARD}/files/" + areaName(a) +
         "/\n  dates dir\n";
  }
  d += "directory lists\n";
  for (int a = 0; a < Areas; ++a) {
    d += "directory files/" + areaName(a) + "\n";
    for (int i = 0; i < PresentFiles; ++i) {
      d += "file " + fileName('F', i) + " " + std::to_string(1000 + 37 * i) + " 2026-05-" +
           std::to_string(10 + i % 18) + "T10:00\n";
    }
    for (int i = 0; i < Orphans; ++i) {
      d += "file " + fileName('N', i) + " " + std::to_string(500 + i) + " 2026-06-1" +
           std::to_string(i % 5) + "T08:00\n";
    }
    d += "file LAST.ZIP 42 2026-01-01T00:00\n";
    d += "catalogue files/" + areaName(a) + "/FILES.BBS\n- Files of area " + areaName(a) + "\n";
    for (int i = 0; i < PresentFiles; ++i) {
      d += fileName('F', i) + "      Present file " + std::to_string(i) + "\n";
      if (i % 5 == 0) d += "                               | its continuation line\n";
      if (i < MissingFiles) {
        d += fileName('G', i) + "      Missing file " + std::to_string(i) + "\n";
        if (i % 3 == 0) d += "                               | gone with it\n";
      }
    }
    d += "LAST.ZIP      The last line of the old catalogue\nend\n";
  }
  d += "textfile zub.cfg\nMaxPrm ${BOARD}/max/max.prm\nMultiLineDesc 31 |\nAdopt *\nRemMis *\n"
       "FBCompile\nListPriv Normal\nListAreas *\nAllFiles ${BOARD}/lists/all.txt\n"
       "NewFiles ${BOARD}/lists/new.txt\nend\n";
  return d;
}

// The library faketime preloads, or "" when faketime is not installed.
std::string fakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (fs::exists(path)) return path;
  }
  return "";
}

struct RunOptions {
  std::optional<rlim_t> fileSizeLimit;          // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::optional<std::string> killAt;  // SIGKILL once the output shows this text ("": at once)
};

struct RunResult {
  bool killed = false;  // ended by a signal
  int exitCode = -1;
  std::string output;   // standard output and standard error
};

// Runs zub in `board` on its zub.cfg at the fixed clock (faketime's library preloaded, file times
// unfaked), with the options' limits; its output is read through a pipe, which no file-size
// limit touches.
RunResult runZub(const fs::path& board, const RunOptions& options = {}) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    environment.push_back(entry);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":verify_asan_link_order=0");
  environment.push_back("LD_PRELOAD=" + fakeTimeLibrary());
  environment.push_back(std::string("FAKETIME=") + FakeNow);
  environment.push_back("NO_FAKE_STAT=1");
  environment.push_back("TZ=UTC");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = ZUB_BINARY;
  std::string config = "-c" + (board / "zub.cfg").string();
  char* argv[] = {binary.data(), config.data(), nullptr};

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (chdir(board.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  RunResult result;
  bool killSent = false;
  for (;;) {
    if (options.killAt && !killSent && result.output.find(*options.killAt) != std::string::npos) {
      kill(pid, SIGKILL);
      killSent = true;
    }
    pollfd poller{pipeEnds[0], POLLIN, 0};
    if (poll(&poller, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.killed = WIFSIGNALED(status);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.killed) {
    // libfaketime removes its shared memory and semaphore when the process ends; a killed one
    // leaves them, and a later process that gets the same id would find them in its way.
    std::error_code ignored;
    fs::remove("/dev/shm/faketime_shm_" + std::to_string(pid), ignored);
    fs::remove("/dev/shm/sem.faketime_sem_" + std::to_string(pid), ignored);
  }
  return result;
}

// A board written by mkboard into a fresh temporary directory.
class Board {
 public:
  Board() : root_(dir_.path() / "board") {
    test::writeFile(dir_.path() / "board.txt", boardDescription());
    test::ProcessOptions options;
    options.environment = {{"TZ", "UTC"}};
    const test::ProcessResult made = test::runProcess(
        MKBOARD_BINARY, {(dir_.path() / "board.txt").string(), root_.string()}, options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
  }

  const fs::path& root() const { return root_; }
  fs::path catalogue(int area) const { return root_ / "files" / areaName(area) / "FILES.BBS"; }

  // Every catalogue's bytes, by area ("" for one that is not there).
  std::vector<std::string> catalogues() const {
    std::vector<std::string> all;
    for (int a = 0; a < Areas; ++a) {
      all.push_back(fs::exists(catalogue(a)) ? test::readFile(catalogue(a)) : std::string());
    }
    return all;
  }

  // The sysop's files in the download directories (the *.ZIP files), with their sizes.
  std::map<std::string, uintmax_t> downloadFiles() const {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "files")) {
      if (entry.is_regular_file() && entry.path().extension() == ".ZIP") {
        files[fs::relative(entry.path(), root_).string()] = entry.file_size();
      }
    }
    return files;
  }

  // Files that only a run in progress should have: rewrite files of catalogues.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path().filename().string().find("$$") != std::string::npos) {
        found.push_back(fs::relative(entry.path(), root_).string());
      }
    }
    return found;
  }

  std::string lists() const {
    return test::readFile(root_ / "lists" / "all.txt") + test::readFile(root_ / "lists" / "new.txt");
  }

 private:
  test::TempDir dir_;
  fs::path root_;
};

// What an undisturbed run makes of a fresh board: the old and new catalogues, the download files
// and the lists. Computed once.
struct Reference {
  std::unique_ptr<Board> board;  // kept for its lists
  fs::path listsDir;
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::map<std::string, uintmax_t> files;
  std::string lists;
};

const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    r.board = std::make_unique<Board>();
    const Board& board = *r.board;
    r.listsDir = board.root() / "lists";
    r.before = board.catalogues();
    r.files = board.downloadFiles();
    const RunResult run = runZub(board.root());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    r.after = board.catalogues();
    r.lists = board.lists();
    return r;
  }();
  return ref;
}

// True when `now` is a state a catalogue may be left in by a run that ended early: the old
// catalogue, or the rewritten one (old lines kept whole, up to LAST.ZIP) followed by some of the
// adopted entries, each whole.
bool wholeCatalogue(const std::string& now, const std::string& before, const std::string& after) {
  if (now == before) return true;
  const size_t rewritten = after.find("LAST.ZIP");
  if (rewritten == std::string::npos) return false;
  const size_t rewrittenEnd = after.find("\r\n", rewritten) + 2;
  return after.compare(0, now.size(), now) == 0 && now.size() >= rewrittenEnd &&
         now.compare(now.size() - 2, 2, "\r\n") == 0;
}

// The checks after a disturbed run: catalogues whole, download files all there; then the next
// run completes and gives the undisturbed result.
void expectNothingLostAndRecovered(const Board& board, const std::string& what) {
  const Reference& ref = reference();
  const std::vector<std::string> catalogues = board.catalogues();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_TRUE(wholeCatalogue(catalogues[a], ref.before[a], ref.after[a]))
        << what << ": catalogue of " << areaName(a) << " is torn:\n"
        << catalogues[a];
  }
  EXPECT_EQ(board.downloadFiles(), ref.files) << what;

  const RunResult next = runZub(board.root());
  ASSERT_EQ(next.exitCode, 0) << what << ": the next run\n" << next.output;
  const std::vector<std::string> recovered = board.catalogues();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_EQ(recovered[a], ref.after[a]) << what << ": " << areaName(a) << " after the next run";
  }
  EXPECT_EQ(board.downloadFiles(), ref.files) << what << ": after the next run";
  EXPECT_EQ(board.lists(), ref.lists) << what << ": lists after the next run";
  EXPECT_EQ(board.leftovers(), std::vector<std::string>{}) << what << ": after the next run";
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "faketime is not installed";
  }
};

TEST_F(FaultsTest, UndisturbedRunMaintainsEveryCatalogue) {
  const Reference& ref = reference();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_NE(ref.after[a], ref.before[a]);
    EXPECT_EQ(ref.after[a].find("G000.ZIP"), std::string::npos);
    EXPECT_NE(ref.after[a].find("N009.ZIP"), std::string::npos);
  }
  EXPECT_EQ(ref.files.size(), static_cast<size_t>(Areas * (PresentFiles + Orphans + 1)));
}

// SIGKILL at moments spread over a whole run: at once, at its start, as each area begins (its
// catalogue about to be rewritten and appended to), while the file base is compiled, and at the
// end. The moments follow the run's progress on its console, whatever the machine's speed.
TEST_F(FaultsTest, KilledAtManyMomentsLosesNothingAndTheNextRunCompletes) {
  std::vector<std::string> moments = {"", "ZUB 1.40", "Creating"};
  for (int a = 0; a < Areas; ++a) moments.push_back("Processing: " + areaName(a));
  for (const char* late : {"Area Processing Complete", "Creating file base indexes",
                           "Announcing new files", "Done !"}) {
    moments.push_back(late);
  }
  size_t killedRuns = 0;
  for (const std::string& moment : moments) {
    Board board;
    RunOptions options;
    options.killAt = moment;
    const RunResult run = runZub(board.root(), options);
    killedRuns += run.killed;
    expectNothingLostAndRecovered(board, "killed at \"" + moment + "\"");
  }
  // The kill at once always cuts the run short; how many later moments still find zub running
  // depends on the machine's speed (a whole run may take less than one poll of its output).
  EXPECT_GE(killedRuns, 1u) << "of " << moments.size() << " runs";
}

// A run killed while it rewrote a catalogue leaves the rewrite file (FILES$$0) beside it, in the
// download directory: the next run does not take it for an upload to adopt.
TEST_F(FaultsTest, RewriteFileOfAKilledRunIsNoUpload) {
  const Reference& ref = reference();
  Board board;
  test::writeFile(board.root() / "files" / "a00" / "FILES$$0", "F000.ZIP      Present file 0\r\n");
  const RunResult run = runZub(board.root());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(board.catalogues(), ref.after);
  EXPECT_EQ(board.lists(), ref.lists);
  EXPECT_EQ(board.leftovers(), std::vector<std::string>{});
}

// Runs zub on a fresh board with writes failing past `limit` bytes, then checks that nothing was
// lost, that every list cut short was reported, and that the next run recovers.
void runWithFileSizeLimit(rlim_t limit) {
  Board board;
  RunOptions options;
  options.fileSizeLimit = limit;
  const RunResult run = runZub(board.root(), options);
  const std::string what = "file size limit " + std::to_string(limit);
  EXPECT_FALSE(run.killed) << what << "\n" << run.output;
  EXPECT_NE(run.output.find("ZUB 1.40"), std::string::npos) << what;
  for (const char* name : {"all.txt", "new.txt"}) {
    const fs::path list = board.root() / "lists" / name;
    if (fs::exists(list) && test::readFile(list) == test::readFile(reference().listsDir / name)) {
      continue;
    }
    EXPECT_NE(run.output.find("Error writing " + list.string()), std::string::npos)
        << what << ": " << name << " cut short without a word\n" << run.output;
  }
  expectNothingLostAndRecovered(board, what);
}

// Writes fail with EFBIG once a file would grow past the limit (SIGXFSZ ignored), as on a full
// disk: catalogue rewrites, entries appended for adopted files (2000 falls inside them), lists,
// file base and the date store meet it at one limit or another.
TEST_F(FaultsTest, WritesFailingPartWayLoseNothingAndAreReported) {
  for (rlim_t limit : {0, 41, 600, 2000, 2500, 3000, 8000, 30000}) runWithFileSizeLimit(limit);
}

// Holds an flock lock on `path` from another process for `seconds`: exclusive for a writer, which
// appends `line` before it lets go, shared for a reader. The lock is held once the constructor
// returns.
class LockHolder {
 public:
  LockHolder(const fs::path& path, bool exclusive, int seconds, std::string line = "") {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), exclusive ? O_WRONLY | O_APPEND : O_RDONLY);
      if (fd < 0 || flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      sleep(static_cast<unsigned>(seconds));
      if (!line.empty() && write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        _exit(1);
      }
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the lock on " << path << " was not taken";
    close(ready[0]);
  }
  ~LockHolder() {
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Another program holds a catalogue (as a writer) or a list (as a reader, for example a mailer
// sending it) for a few seconds: the run waits for it and then processes it fully.
TEST_F(FaultsTest, LockedCatalogueAndListAreWaitedForThenProcessed) {
  const Reference& ref = reference();
  {
    Board board;
    const Clock::time_point start = Clock::now();
    const RunResult run = [&] {
      LockHolder writer(board.catalogue(5), true, 3, "N005.ZIP      Described by its uploader\r\n");
      return runZub(board.root());
    }();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(2)) << "the lock was not waited for";
    const std::vector<std::string> catalogues = board.catalogues();
    for (int a = 0; a < Areas; ++a) {
      if (a != 5) {
        EXPECT_EQ(catalogues[a], ref.after[a]) << areaName(a);
      }
    }
    // The writer's line is kept (the catalogue was read only after the writer let go of it), so
    // the file it names is no orphan to adopt.
    EXPECT_NE(catalogues[5].find("N005.ZIP      Described by its uploader\r\n"), std::string::npos)
        << catalogues[5];
    EXPECT_EQ(catalogues[5].find("N005.ZIP     (description missing)"), std::string::npos)
        << catalogues[5];
  }
  {
    Board board;
    test::writeFile(board.root() / "lists" / "all.txt", "the list of the last run\r\n");
    const RunResult run = [&] {
      LockHolder reader(board.root() / "lists" / "all.txt", false, 3);
      return runZub(board.root());
    }();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(board.catalogues(), ref.after);
    EXPECT_EQ(board.lists(), ref.lists);
  }
}

// Board files vanish between two runs: a download file (its line goes at the next run), a
// catalogue (the area's files are adopted into a new one), a whole download directory (the area
// is passed over, the others are processed), the parameter file (the run ends with its message
// and exit code 253 and touches no catalogue).
TEST_F(FaultsTest, BoardFilesVanishingBetweenRunsLoseNothingElse) {
  const Reference& ref = reference();
  Board board;
  ASSERT_EQ(runZub(board.root()).exitCode, 0);

  fs::remove(board.root() / "files" / "a01" / "F007.ZIP");
  fs::remove(board.catalogue(2));
  fs::remove_all(board.root() / "files" / "a03");
  RunResult run = runZub(board.root());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> catalogues = board.catalogues();
  EXPECT_EQ(catalogues[1].find("F007.ZIP"), std::string::npos);
  EXPECT_NE(catalogues[1].find("F008.ZIP"), std::string::npos);
  for (const char* name : {"F000.ZIP", "F039.ZIP", "N009.ZIP", "LAST.ZIP"}) {
    EXPECT_NE(catalogues[2].find(name), std::string::npos) << name << " not adopted again";
  }
  for (int a = 4; a < Areas; ++a) EXPECT_EQ(catalogues[a], ref.after[a]);

  const fs::path prm = board.root() / "max" / "max.prm";
  fs::rename(prm, board.root() / "max" / "max.old");
  const std::vector<std::string> kept = board.catalogues();
  run = runZub(board.root());
  EXPECT_EQ(run.exitCode, 253) << run.output;
  EXPECT_NE(run.output.find("max.prm"), std::string::npos) << run.output;
  EXPECT_EQ(board.catalogues(), kept);
}

}  // namespace
}  // namespace zub
