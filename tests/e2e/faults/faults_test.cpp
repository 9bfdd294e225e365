// End-to-end fault tests: the real zub binary maintains a board (lines of missing files removed,
// orphans adopted, lists written, file base compiled, new files announced) while things go wrong
// around it: killed at many moments, writes failing part way, catalogues and lists held locked by
// another process, a second run started meanwhile, board files vanishing or cut between runs.
// Nothing the sysop owns may be lost: every catalogue is afterwards the old one or the new one
// (whole, plus whole appended entries), every list and the date store the old or the new one
// whole, every download file is still there, no announcement is lost, and the next run completes
// and gives what an undisturbed run gives.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../msgapi/message_reader.h"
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
  d += "directory lists\ndirectory msg\n";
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
       "NewFiles ${BOARD}/lists/new.txt\nOkFile ${BOARD}/lists/ok.txt\n"
       "FromNode 2:331/100\nAreaPath ${BOARD}/msg/ann\nAnnounce *\nend\n";
  return d;
}

// The lists of the board's configuration.
const char* const ListNames[] = {"all.txt", "new.txt", "ok.txt"};

// What each list held before the run: the lists of the last run.
std::string oldList(const std::string& name) { return "the " + name + " of the last run\r\n"; }

// The date store before the run: version 2, slot 0 at 2026-06-01 00:00 (so the files adopted in
// June are announced), the other slots unset.
std::string oldDateStore() {
  std::string bytes = "\x02";
  const uint32_t since = 1780272000;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(since >> shift);
  return bytes + std::string(36, '\xFF');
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
  // RLIMIT_FSIZE, with SIGXFSZ ignored: a write past it fails, as on a full disk.
  std::optional<rlim_t> fileSizeLimit = {};
  // With fileSizeLimit: SIGXFSZ kills zub at the write past the limit instead, in the middle of
  // writing whatever file reaches it first.
  bool limitKills = false;
  std::optional<std::string> killAt = {};  // SIGKILL once the output shows this text ("": at once)
  std::string config = "zub.cfg";     // the configuration, in the board's directory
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
  std::string config = "-c" + (board / options.config).string();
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
      if (options.limitKills) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
      } else {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      }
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
    for (const char* name : ListNames) test::writeFile(root_ / "lists" / name, oldList(name));
    test::writeFile(dateStorePath(), oldDateStore());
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

  // Files that only a run in progress should have: rewrite files of catalogues and of the date
  // store, new files of the lists, messages being written. (The spares of the file base stay
  // by design.)
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (name.find("$$") != std::string::npos || name.back() == '$' ||
          (name.front() == '.' && (name.ends_with(".new") || name.ends_with(".tmp")))) {
        found.push_back(fs::relative(entry.path(), root_).string());
      }
    }
    return found;
  }

  // Every list by name ("" for one that is not there), the board's directory in the request
  // list's lines written as ${BOARD}, so that the lists of two boards compare.
  std::map<std::string, std::string> lists() const {
    std::map<std::string, std::string> all;
    for (const char* name : ListNames) {
      const fs::path list = root_ / "lists" / name;
      std::string text = fs::exists(list) ? test::readFile(list) : std::string();
      for (size_t at = text.find(root_.string()); at != std::string::npos;
           at = text.find(root_.string(), at)) {
        text.replace(at, root_.string().size(), "${BOARD}");
      }
      all[name] = text;
    }
    return all;
  }

  fs::path dateStorePath() const { return root_ / "zub.Dat"; }
  std::string dateStore() const { return test::readFile(dateStorePath()); }

  // The texts of the announcement messages posted so far (everything after the MSGID line), in
  // message number order; a message a killed run left cut short is one of them as it is. Files
  // not named <number>.msg are no messages.
  std::vector<std::string> announcements() const {
    std::map<int, std::string> byNumber;
    const fs::path area = root_ / "msg" / "ann";
    if (!fs::exists(area)) return {};
    for (const auto& entry : fs::directory_iterator(area)) {
      const std::string stem = entry.path().stem().string();
      if (entry.path().extension() != ".msg" || stem.empty() ||
          stem.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const std::string body = test::readFile(entry.path()).substr(std::min<size_t>(
          190, fs::file_size(entry.path())));
      const size_t msgid = body.find("\x01MSGID: ");
      const size_t end = msgid == std::string::npos ? msgid : body.find('\r', msgid);
      byNumber[std::stoi(stem)] =
          end == std::string::npos ? body : body.substr(end + 1);
    }
    std::vector<std::string> texts;
    for (const auto& [number, text] : byNumber) texts.push_back(text);
    return texts;
  }

 private:
  test::TempDir dir_;
  fs::path root_;
};

// What an undisturbed run makes of a fresh board: the old and new catalogues, the download files,
// the lists, the date store and the announcements. Computed once.
struct Reference {
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::map<std::string, uintmax_t> files;
  std::map<std::string, std::string> lists;
  std::string dateStore;
  std::vector<std::string> announcements;
};

const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    const Board board;
    r.before = board.catalogues();
    r.files = board.downloadFiles();
    const RunResult run = runZub(board.root());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    r.after = board.catalogues();
    r.lists = board.lists();
    r.dateStore = board.dateStore();
    r.announcements = board.announcements();
    return r;
  }();
  return ref;
}

// True when every message of `wanted` is among `posted`.
bool allPosted(const std::vector<std::string>& posted, const std::vector<std::string>& wanted) {
  const std::set<std::string> have(posted.begin(), posted.end());
  for (const std::string& text : wanted) {
    if (!have.contains(text)) return false;
  }
  return true;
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

// The checks after a disturbed run `run`: catalogues, lists and the date store whole (each the
// old or the new one), download files all there, what the run's exit code promises kept, no
// announcement lost; then the next run completes and gives the undisturbed result.
void expectNothingLostAndRecovered(const Board& board, const RunResult& run,
                                   const std::string& what) {
  const Reference& ref = reference();
  const std::vector<std::string> catalogues = board.catalogues();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_TRUE(wholeCatalogue(catalogues[a], ref.before[a], ref.after[a]))
        << what << ": catalogue of " << areaName(a) << " is torn:\n"
        << catalogues[a];
  }
  EXPECT_EQ(board.downloadFiles(), ref.files) << what;
  const std::map<std::string, std::string> lists = board.lists();
  for (const char* name : ListNames) {
    EXPECT_TRUE(lists.at(name) == oldList(name) || lists.at(name) == ref.lists.at(name))
        << what << ": " << name << " is neither the old list nor the new one:\n"
        << lists.at(name);
  }
  const std::string dateStore = board.dateStore();
  EXPECT_TRUE(dateStore == oldDateStore() || dateStore == ref.dateStore) << what;
  // Dates are saved only after every announcement was posted.
  if (dateStore == ref.dateStore) {
    EXPECT_TRUE(allPosted(board.announcements(), ref.announcements)) << what;
  }
  if (!run.killed) {
    // A normal end published everything; any other keeps the old dates, so that the next run
    // announces the same files again.
    EXPECT_EQ(dateStore == ref.dateStore, run.exitCode == 0) << what << "\n" << run.output;
    if (run.exitCode == 0) {
      EXPECT_EQ(lists, ref.lists) << what;
    }
    // A list that could not be written whole was reported and kept every list as it was.
    if (run.exitCode == 252) {
      for (const char* name : ListNames) {
        EXPECT_EQ(lists.at(name), oldList(name)) << what;
      }
      EXPECT_NE(run.output.find("Error writing " + (board.root() / "lists").string()),
                std::string::npos)
          << what << ": no list failure reported\n"
          << run.output;
    }
  }

  const RunResult next = runZub(board.root());
  ASSERT_EQ(next.exitCode, 0) << what << ": the next run\n" << next.output;
  const std::vector<std::string> recovered = board.catalogues();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_EQ(recovered[a], ref.after[a]) << what << ": " << areaName(a) << " after the next run";
  }
  EXPECT_EQ(board.downloadFiles(), ref.files) << what << ": after the next run";
  EXPECT_EQ(board.lists(), ref.lists) << what << ": lists after the next run";
  EXPECT_EQ(board.dateStore(), ref.dateStore) << what << ": dates after the next run";
  EXPECT_TRUE(allPosted(board.announcements(), ref.announcements))
      << what << ": announcements lost";
  EXPECT_EQ(board.leftovers(), std::vector<std::string>{}) << what << ": after the next run";
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "faketime is not installed";
  }
};

TEST_F(FaultsTest, UndisturbedRunMaintainsEveryCatalogueAndAnnouncesTheNewFiles) {
  const Reference& ref = reference();
  for (int a = 0; a < Areas; ++a) {
    EXPECT_NE(ref.after[a], ref.before[a]);
    EXPECT_EQ(ref.after[a].find("G000.ZIP"), std::string::npos);
    EXPECT_NE(ref.after[a].find("N009.ZIP"), std::string::npos);
  }
  EXPECT_EQ(ref.files.size(), static_cast<size_t>(Areas * (PresentFiles + Orphans + 1)));
  for (const char* name : ListNames) EXPECT_NE(ref.lists.at(name), oldList(name)) << name;
  EXPECT_NE(ref.dateStore, oldDateStore());
  // The adopted files of June are announced, the old ones are not.
  std::string announced;
  for (const std::string& text : ref.announcements) announced += text;
  EXPECT_NE(announced.find("N009.ZIP"), std::string::npos);
  EXPECT_NE(announced.find("Area: a11"), std::string::npos);
  EXPECT_EQ(announced.find("F000.ZIP"), std::string::npos);
}

// SIGKILL at moments spread over a whole run: at once, at its start, while the lists are
// created, as each area begins (its catalogue about to be rewritten and appended to, the lists
// being written), while the lists are finished and the file base is compiled, while the
// announcement is posted, and at the end. The moments follow the run's progress on its console,
// whatever the machine's speed.
TEST_F(FaultsTest, KilledAtManyMomentsLosesNothingAndTheNextRunCompletes) {
  std::vector<std::string> moments = {"", "ZUB 1.40", "Creating", "ok.txt"};
  for (int a = 0; a < Areas; ++a) moments.push_back("Processing: " + areaName(a));
  for (const char* late : {"Area Processing Complete", "Creating file base indexes",
                           "Announcing new files", "Announcing in", "Done !"}) {
    moments.push_back(late);
  }
  size_t killedRuns = 0;
  for (const std::string& moment : moments) {
    Board board;
    RunOptions options;
    options.killAt = moment;
    const RunResult run = runZub(board.root(), options);
    killedRuns += run.killed;
    expectNothingLostAndRecovered(board, run, "killed at \"" + moment + "\"");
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

// Writes fail with EFBIG once a file would grow past the limit (SIGXFSZ ignored), as on a full
// disk: catalogue rewrites, entries appended for adopted files (2000 falls inside them), lists,
// file base and the date store meet it at one limit or another.
TEST_F(FaultsTest, WritesFailingPartWayLoseNothingAndAreReported) {
  for (rlim_t limit : {0, 41, 600, 2000, 2500, 3000, 8000, 30000}) {
    Board board;
    RunOptions options;
    options.fileSizeLimit = limit;
    const RunResult run = runZub(board.root(), options);
    const std::string what = "file size limit " + std::to_string(limit);
    EXPECT_FALSE(run.killed) << what << "\n" << run.output;
    EXPECT_NE(run.output.find("ZUB 1.40"), std::string::npos) << what;
    expectNothingLostAndRecovered(board, run, what);
  }
}

// A configuration of the board whose lists show the first area only and that compiles no file
// base, so that the announcement of every area is the largest file a run writes.
void writeAnnounceConfig(const Board& board, const std::string& name) {
  std::string text = test::readFile(board.root() / "zub.cfg");
  text.replace(text.find("ListAreas *"), 11, "ListAreas a00");
  text.erase(text.find("FBCompile\r\n"), 11);
  test::writeFile(board.root() / name, text);
  test::writeFile(board.root() / (name.substr(0, name.size() - 3) + "Dat"), oldDateStore());
}

// A message that cannot be posted (the disk full under it) ends the run with 251 naming the
// area, and keeps the slot's old date: the next run announces the same files.
TEST_F(FaultsTest, AnnouncementThatCannotBePostedKeepsTheDatesForTheNextRun) {
  const Reference& ref = reference();
  Board board;
  writeAnnounceConfig(board, "announce.cfg");
  RunOptions options;
  options.config = "announce.cfg";
  options.fileSizeLimit = 6000;
  const RunResult run = runZub(board.root(), options);
  EXPECT_EQ(run.exitCode, 251) << run.output;
  const std::string area = (board.root() / "msg" / "ann").string();
  EXPECT_NE(run.output.find(" !\nError: Can't post to message area " + area), std::string::npos)
      << run.output;
  EXPECT_EQ(test::readFile(board.root() / "announce.Dat"), oldDateStore());
  EXPECT_FALSE(allPosted(board.announcements(), ref.announcements));
  EXPECT_EQ(board.catalogues(), ref.after);

  options.fileSizeLimit.reset();
  const RunResult next = runZub(board.root(), options);
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(allPosted(board.announcements(), ref.announcements));
  EXPECT_EQ(test::readFile(board.root() / "announce.Dat"), ref.dateStore);
}

// Dates that cannot be saved (a directory standing where the store is written, a full disk) end
// the run with 249 after everything else was done; the store keeps its old dates, so the next run
// announces the same files again rather than losing them.
TEST_F(FaultsTest, DatesThatCannotBeSavedEndTheRunWith249) {
  const Reference& ref = reference();
  Board board;
  fs::create_directory(board.root() / "zub.Da$");
  const RunResult run = runZub(board.root());
  EXPECT_EQ(run.exitCode, 249) << run.output;
  EXPECT_NE(run.output.find("Cannot save data to \"" + board.dateStorePath().string() + "\""),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Done !"), std::string::npos) << run.output;
  EXPECT_EQ(board.dateStore(), oldDateStore());
  EXPECT_EQ(board.catalogues(), ref.after);
  EXPECT_EQ(board.lists(), ref.lists);
  EXPECT_TRUE(allPosted(board.announcements(), ref.announcements));

  fs::remove(board.root() / "zub.Da$");
  expectNothingLostAndRecovered(board, run, "dates not saved");
  EXPECT_EQ(board.announcements().size(), 2 * ref.announcements.size());

  // The disk full under the store: a configuration that writes nothing else.
  test::writeFile(board.root() / "dates.cfg",
                  "MaxPrm " + (board.root() / "max" / "max.prm").string() + "\nListPriv Normal\n");
  test::writeFile(board.root() / "dates.Dat", oldDateStore());
  RunOptions options;
  options.config = "dates.cfg";
  options.fileSizeLimit = 40;
  const RunResult full = runZub(board.root(), options);
  EXPECT_EQ(full.exitCode, 249) << full.output;
  EXPECT_NE(full.output.find("Error writing \"" + (board.root() / "dates.Dat").string() + "\""),
            std::string::npos)
      << full.output;
  EXPECT_EQ(test::readFile(board.root() / "dates.Dat"), oldDateStore());
  EXPECT_EQ(board.leftovers(), std::vector<std::string>{});
}

// The board's data cut in the middle of an area record (the board rewriting it) is unreadable:
// the run ends with 253 before any area is touched, instead of leaving the later areas out.
TEST_F(FaultsTest, AreaDataCutShortEndsTheRunBeforeAnyAreaIsTouched) {
  const Board board;
  const fs::path areaData = board.root() / "max" / "farea.dat";
  const std::string whole = test::readFile(areaData);
  test::writeFile(areaData, whole.substr(0, whole.size() * 2 / 3));
  const RunResult run = runZub(board.root());
  EXPECT_EQ(run.exitCode, 253) << run.output;
  const std::string areaFileName = (board.root() / "max" / "farea").string();
  EXPECT_NE(run.output.find("Cannot get area info from \"" + areaFileName + "\".\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Processing"), std::string::npos) << run.output;
  EXPECT_EQ(board.catalogues(), reference().before);
  for (const auto& [name, list] : board.lists()) EXPECT_EQ(list, oldList(name));
  EXPECT_EQ(board.dateStore(), oldDateStore());

  test::writeFile(areaData, whole);
  expectNothingLostAndRecovered(board, run, "area data cut short");
}

// Another program holds a catalogue (as a writer) for a few seconds: the run waits for it and
// then processes it fully. A program reading a list is not waited for.
TEST_F(FaultsTest, LockedCatalogueIsWaitedForAndAListIsReplacedUnderItsReader) {
  const Reference& ref = reference();
  {
    Board board;
    const Clock::time_point start = Clock::now();
    const RunResult run = [&] {
      test::LockHolder writer(board.catalogue(5), true, 3,
                              "N005.ZIP      Described by its uploader\r\n");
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
    // A mailer sending yesterday's list keeps reading it whole while the run puts the new list
    // in its place: the run neither waits for it nor changes what it reads.
    Board board;
    const fs::path list = board.root() / "lists" / "all.txt";
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t reader = fork();
    if (reader == 0) {
      const int fd = open(list.c_str(), O_RDONLY);
      char byte = 0;
      if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(ready[1], "x", 1) != 1 ||
          read(done[0], &byte, 1) != 1) {
        _exit(2);
      }
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
      _exit(text == oldList("all.txt") ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const RunResult run = runZub(board.root());
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(reader, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader's list changed";
    EXPECT_EQ(board.catalogues(), ref.after);
    EXPECT_EQ(board.lists(), ref.lists);
  }
}

// Another run holds the board (its run lock, ZubRun.Lck in the system directory) for a few
// seconds: the run waits for it before it touches anything, then does its work.
TEST_F(FaultsTest, AnotherRunHoldingTheBoardIsWaitedForBeforeAnythingIsTouched) {
  const Reference& ref = reference();
  Board board;
  const fs::path lock = board.root() / "max" / "ZubRun.Lck";
  test::writeFile(lock, "");
  RunResult run;
  Clock::duration took{};
  {
    test::LockHolder otherRun(lock, true, 3);
    std::thread waiting([&] {
      const Clock::time_point start = Clock::now();
      run = runZub(board.root());
      took = Clock::now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(board.catalogues(), ref.before);
    EXPECT_EQ(board.leftovers(), std::vector<std::string>{});
    for (const auto& [name, list] : board.lists()) EXPECT_EQ(list, oldList(name));
    waiting.join();
  }
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(took, std::chrono::seconds(2)) << "the run did not wait";
  EXPECT_EQ(run.output.find("Another ZUB run holds"), std::string::npos) << run.output;
  EXPECT_EQ(board.catalogues(), ref.after);
  EXPECT_EQ(board.lists(), ref.lists);
  EXPECT_EQ(board.dateStore(), ref.dateStore);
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

// ---- The file base and the message bases, killed or full while written ------------------------

// The date store of the configurations below: slot 0 at 2026-05-01 00:00, so that the files
// present in May are new and every area has files to announce.
std::string mayDateStore() {
  std::string bytes = "\x02";
  const uint32_t since = 1777593600;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(since >> shift);
  return bytes + std::string(36, '\xFF');
}

// Writes the configuration `name` of the board that writes nothing but what `statements` ask for
// (the file base, or announcements into one area), with its date store beside it.
void writeOnlyConfig(const Board& board, const std::string& name, const std::string& statements) {
  test::writeFile(board.root() / name, "MaxPrm " + (board.root() / "max" / "max.prm").string() +
                                           "\r\n" + statements + "ListPriv Normal\r\n");
  test::writeFile(board.root() / (name.substr(0, name.size() - 3) + "Dat"), mayDateStore());
}

// The files of the board's file base, by path relative to the board.
std::vector<std::string> fileBaseFiles() {
  std::vector<std::string> files = {"max/MaxFiles.Idx", "max/UniFiles.Idx"};
  for (int a = 0; a < Areas; ++a) {
    for (const char* name : {"FILES.DAT", "FILES.DMP", "FILES.IDX"}) {
      files.push_back("files/" + areaName(a) + "/" + name);
    }
  }
  return files;
}

// What each file of the base holds.
std::map<std::string, std::string> fileBase(const Board& board) {
  std::map<std::string, std::string> base;
  for (const std::string& file : fileBaseFiles()) {
    base[file] = fs::exists(board.root() / file) ? test::readFile(board.root() / file) : "(none)";
  }
  return base;
}

// A board whose file base was written by an earlier run: each file names itself.
std::map<std::string, std::string> plantOldFileBase(const Board& board) {
  for (const std::string& file : fileBaseFiles()) {
    test::writeFile(board.root() / file, "the old " + file);
  }
  return fileBase(board);
}

// The file base compiled while a write reaches the file-size limit: in an area's .DAT (1000)
// or in MaxFiles.Idx (5000, past every area's files), the run killed there or the write failing
// as on a full disk. Nothing of the new base is put in place: every file of it is the old one,
// whole; the catalogues and the sysop's files are untouched; the next run writes the whole new
// base, as an undisturbed run does, and leaves no file of the killed run behind.
TEST_F(FaultsTest, FileBaseKilledOrFullWhileWrittenStaysTheOldOneWhole) {
  const std::string statements = "FBCompile\r\n";
  const std::map<std::string, std::string> newBase = [&] {
    Board board;
    writeOnlyConfig(board, "base.cfg", statements);
    plantOldFileBase(board);
    const RunResult run = runZub(board.root(), {.config = "base.cfg"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return fileBase(board);
  }();
  for (const rlim_t limit : {1000, 5000}) {
    for (const bool kills : {true, false}) {
      const std::string what = std::string(kills ? "killed" : "full") + " at " +
                               std::to_string(limit) + " bytes";
      SCOPED_TRACE(what);
      Board board;
      writeOnlyConfig(board, "base.cfg", statements);
      const std::map<std::string, std::string> oldBase = plantOldFileBase(board);
      const RunResult run = runZub(
          board.root(), {.fileSizeLimit = limit, .limitKills = kills, .config = "base.cfg"});
      if (kills) {
        EXPECT_TRUE(run.killed) << run.output;
        EXPECT_EQ(test::readFile(board.root() / "base.Dat"), mayDateStore());
      } else {
        // Errors of the file base are reported; the run itself goes on to its normal end.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Error: FB cannot create " +
                                  (board.root() / "max" / "MaxFiles.Idx").string() + "\n"),
                  std::string::npos)
            << run.output;
      }
      EXPECT_EQ(fileBase(board), oldBase);
      EXPECT_EQ(board.catalogues(), reference().before);
      EXPECT_EQ(board.downloadFiles(), reference().files);

      const RunResult next = runZub(board.root(), {.config = "base.cfg"});
      ASSERT_EQ(next.exitCode, 0) << next.output;
      EXPECT_EQ(fileBase(board), newBase);
      EXPECT_EQ(board.leftovers(), std::vector<std::string>{});
    }
  }
}

// The texts of the messages in the announcement area `area` of the board (everything after the
// MSGID of a *.MSG, the text of a Squish frame), in the order stored. A Squish base that does not
// add up fails the test as it is read.
std::vector<std::string> postedTexts(const Board& board, const std::string& area, bool squish) {
  if (!squish) {
    // Board::announcements reads msg/ann.
    return board.announcements();
  }
  const fs::path base = board.root() / "msg" / area;
  if (!fs::exists(base.string() + ".sqd")) return {};
  std::vector<std::string> texts;
  for (const test::SquishFrame& frame :
       test::readSquishBase(base.string() + ".sqd", base.string() + ".sqi").messages) {
    texts.push_back(frame.text);
  }
  return texts;
}

// Announcements posted while a write reaches the file-size limit, the run killed there or the
// write failing as on a full disk: into a *.MSG area, a new Squish base, and a Squish base that
// holds the messages of an earlier run. Every message there is whole, the earlier ones as they
// were and each new one as an undisturbed run writes it; the dates stay unsaved; the next run
// posts whatever the cut run did not, and leaves nothing of it behind.
TEST_F(FaultsTest, AnnouncementsKilledOrFullWhileWrittenLeaveEveryMessageWhole) {
  const struct {
    const char* what;
    const char* area;  // in msg/
    bool squish;
    bool earlierRun;   // the base holds an earlier run's messages
    rlim_t limit;
  } cases[] = {
      {"a *.MSG message, in its header", "ann", false, false, 100},
      {"a *.MSG message, in its text", "ann", false, false, 6000},
      {"a new Squish base, in its header", "sq", true, false, 100},
      {"a new Squish base, in its first message", "sq", true, false, 6000},
      {"a Squish base with messages", "sq", true, true, 6000},
  };
  for (const auto& c : cases) {
    const std::string statements = std::string("FromNode 2:331/100\r\nAreaPath ") +
                                   "${BOARD}/msg/" + c.area + (c.squish ? " -$" : "") +
                                   "\r\nAnnounce *\r\n";
    const auto configure = [&](const Board& board) {
      std::string text = statements;
      text.replace(text.find("${BOARD}"), 8, board.root().string());
      writeOnlyConfig(board, "ann.cfg", text);
    };
    const std::vector<std::string> wanted = [&] {
      Board board;
      configure(board);
      const RunResult run = runZub(board.root(), {.config = "ann.cfg"});
      EXPECT_EQ(run.exitCode, 0) << run.output;
      return postedTexts(board, c.area, c.squish);
    }();
    ASSERT_FALSE(wanted.empty());
    for (const bool kills : {true, false}) {
      const std::string what = std::string(kills ? "killed" : "full") + " in " + c.what;
      SCOPED_TRACE(what);
      Board board;
      configure(board);
      if (c.earlierRun) {
        ASSERT_EQ(runZub(board.root(), {.config = "ann.cfg"}).exitCode, 0);
        test::writeFile(board.root() / "ann.Dat", mayDateStore());
      }
      const std::vector<std::string> before = postedTexts(board, c.area, c.squish);
      const RunResult run = runZub(
          board.root(), {.fileSizeLimit = c.limit, .limitKills = kills, .config = "ann.cfg"});
      if (kills) {
        EXPECT_TRUE(run.killed) << run.output;
      } else {
        EXPECT_EQ(run.exitCode, 251) << run.output;
        EXPECT_NE(run.output.find("MSGAPI Error: "), std::string::npos) << run.output;
      }
      const std::vector<std::string> after = postedTexts(board, c.area, c.squish);
      ASSERT_GE(after.size(), before.size());
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
      for (size_t i = before.size(); i < after.size(); ++i) {
        EXPECT_NE(std::find(wanted.begin(), wanted.end(), after[i]), wanted.end())
            << "message " << i << " is not whole:\n"
            << after[i];
      }
      EXPECT_EQ(test::readFile(board.root() / "ann.Dat"), mayDateStore());
      EXPECT_EQ(board.catalogues(), reference().before);

      const RunResult next = runZub(board.root(), {.config = "ann.cfg"});
      ASSERT_EQ(next.exitCode, 0) << next.output;
      EXPECT_TRUE(allPosted(postedTexts(board, c.area, c.squish), wanted));
      EXPECT_NE(test::readFile(board.root() / "ann.Dat"), mayDateStore());
      EXPECT_EQ(board.leftovers(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace zub
