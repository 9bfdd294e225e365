// End-to-end runs of zub compiling the file base of tests/e2e/file_base/board.txt: the area
// databases and master indexes are compared byte for byte with file_base/expected (written in the
// notation below), the duplicate report is read back from its *.MSG area, the request list's
// index line must name the master index on disk, and the busy semaphore is waited for while
// another process holds it; a system directory where nothing can be created ends the run at once.
//
// Notation of the expected *.bytes files, tokens separated by blanks, "#" to the end of the line
// a comment:
//   "text"     the characters as written (no escapes)
//   n"NAME"    a 12-byte name field: the characters, NUL-filled
//   zN         N zero bytes
//   bN wN dN   a byte, a 16-bit and a 32-bit little-endian number (decimal or 0x hex)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../msgapi/message_reader.h"
#include "../board_file_base_reader.h"
#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

const fs::path CaseDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e" / "file_base";

// The bytes an expected file describes; fails the test on a token it cannot read.
std::string parseBytes(const std::string& notation) {
  std::string bytes;
  size_t i = 0;
  const auto number = [&](size_t& pos) {
    size_t used = 0;
    const unsigned long value = std::stoul(notation.substr(pos), &used, 0);
    pos += used;
    return value;
  };
  while (i < notation.size()) {
    const char c = notation[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '#') {
      i = notation.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '"' || (c == 'n' && i + 1 < notation.size() && notation[i + 1] == '"')) {
      const size_t open = notation.find('"', i);
      const size_t close = notation.find('"', open + 1);
      if (close == std::string::npos) {
        ADD_FAILURE() << "unterminated text at " << i;
        return bytes;
      }
      std::string text = notation.substr(open + 1, close - open - 1);
      if (c == 'n') text.resize(12, '\0');
      bytes += text;
      i = close + 1;
    } else if (c == 'z' || c == 'b' || c == 'w' || c == 'd') {
      ++i;
      const unsigned long value = number(i);
      if (c == 'z') bytes.append(value, '\0');
      const int width = c == 'b' ? 1 : c == 'w' ? 2 : c == 'd' ? 4 : 0;
      for (int k = 0; k < width; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
    } else {
      ADD_FAILURE() << "unknown token at " << i << ": " << notation.substr(i, 10);
      return bytes;
    }
  }
  return bytes;
}

// Runs zub on `board` under faketime at Mon Jun 15 12:00:00 2026 UTC, file times unfaked;
// through `prefix` (a program and its arguments) when it is given.
ProcessResult runZub(const fs::path& board, std::vector<std::string> prefix = {}) {
  const ProcessOptions options = zubOptions("2026-06-15 12:00:00", board);
  prefix.push_back(ZUB_BINARY);
  prefix.push_back("-c" + (board / "zub.cfg").string());
  const std::string program = prefix.front();
  prefix.erase(prefix.begin());
  return runProcess(program, prefix, options);
}

TEST(EndToEndFileBase, DatabasesMasterIndexesAndTheDuplicateReport) {
  TempDir dir;
  const fs::path board = dir.path() / "board";
  makeBoard(CaseDir / "board.txt", board);
  const ProcessResult run = runZub(board);
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
  EXPECT_NE(run.out.find("\nCreating file base indexes\nReporting duplicates\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("BUSY"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Error: FB cannot write in C:\\FILES\\RONLY\\, area ronly left out of the "
                         "file base\n"),
            std::string::npos)
      << run.out;

  const fs::path expected = CaseDir / "expected";
  int compared = 0;
  for (const auto& file : fs::recursive_directory_iterator(expected)) {
    if (!file.is_regular_file()) continue;
    const fs::path relative = fs::relative(file.path(), expected).replace_extension();
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(board / relative));
    EXPECT_EQ(readFile(board / relative), parseBytes(readFile(file.path())));
    ++compared;
  }
  EXPECT_EQ(compared, 14);

  // Read-only directory, AreaNoIndex passed over: no database. The database of every area the
  // scan processed exists.
  for (const char* absent :
       {"c/FILES/RONLY/FILES.DAT", "c/FILES/RONLY/FILES.DMP", "c/FILES/RONLY/FILES.IDX",
        "c/FILES/HIDDEN/FILES.DAT", "c/FILES/HIDDEN/FILES.DMP", "c/FILES/HIDDEN/FILES.IDX",
        "c/MAX/FileBase.Bsy", "c/MAX/FileBase.BSY"}) {
    EXPECT_FALSE(fs::exists(board / absent)) << absent;
  }
  for (const char* area : {"NOIDX", "AREA5"}) {
    EXPECT_EQ(fs::file_size(board / "c/FILES" / area / "FILES.DAT"), 64u) << area;
  }

  // The board's reading: every master-index entry leads to its record and texts.
  const StoredPathMap onDriveC = [&board](std::string stored) {
    EXPECT_EQ(stored.rfind("C:\\", 0), 0u) << stored;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return board / "c" / stored.substr(3);
  };
  const std::vector<ResolvedEntry> entries =
      resolveMasterIndex(board / "c/MAX/FAREA", BoardLayout::Dos, onDriveC,
                         board / "c/MAX/MaxFiles.Idx");
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[3].name, "FOO.ZIP");
  EXPECT_EQ(entries[3].description, "Foo in three");
  EXPECT_EQ(entries[4].description, "Foo in seven");
  EXPECT_EQ(entries[7].name, "ODD.ZIP");
  EXPECT_EQ(entries[7].directory, "C:\\OTHER\\");
  EXPECT_EQ(entries[7].acs, "X");

  // The request list names the master index of this run, under the name it has on disk.
  EXPECT_EQ(readFile(board / "lists/ok.txt"), "*C:\\MAX\\UniFiles.Idx\r\n");
  EXPECT_TRUE(fs::exists(board / "c/MAX/UniFiles.Idx"));

  // The duplicate report: FOO.ZIP of area 3 kept after an empty line, area 7's left out.
  const StoredMessage message = readStoredMessage((board / "msg/dupes/2.msg").string());
  EXPECT_EQ(message.subject, "Duplicate files");
  // The text after the kludge lines (INTL, MSGID) of a netmail message.
  const size_t msgid = message.body.find("\x01MSGID: ");
  ASSERT_NE(msgid, std::string::npos) << message.body;
  const size_t msgidEnd = message.body.find('\r', msgid);
  EXPECT_EQ(message.body.substr(msgidEnd + 1),
            std::string("\r* C:\\FILES\\AREA3\\FOO.ZIP    4000 04-01-26  Area: area3   \r"
                        "  C:\\FILES\\AREA7\\FOO.ZIP    4096 04-02-26  Area: area7   \r"
                        "\r\rTotal Dupes Removed from UniFiles.Idx: 1\r\r"
                        "\r--- ZUB 1.40+\r") +
                '\0');
  EXPECT_FALSE(fs::exists(board / "msg/dupes/3.msg"));
}

TEST(EndToEndFileBase, TheRunWaitsWhileAnotherProgramHoldsTheSemaphore) {
  TempDir dir;
  const fs::path board = dir.path() / "board";
  makeBoard(CaseDir / "board.txt", board);
  const std::string semaphore = (board / "c/MAX/FileBase.Bsy").string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Another program of the board reading the semaphore for three seconds.
    const int fd = open(semaphore.c_str(), O_RDONLY | O_CREAT, 0644);
    const char signal = fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &signal, 1);
    sleep(3);
    _exit(0);
  }
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);
  ASSERT_EQ(signal, 'y');

  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = runZub(board);
  const auto took = std::chrono::steady_clock::now() - start;
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
  EXPECT_NE(run.out.find("Creating " + (board / "lists/ok.txt").string() +
                         "\nFileBase is BUSY: timeout in 15min\n\n"),
            std::string::npos)
      << run.out;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_EQ(fs::file_size(board / "c/MAX/MaxFiles.Idx"), 9 * 16u);
  EXPECT_FALSE(fs::exists(semaphore));
}

// A system directory where nothing can be created ends the run at once with the system's
// reason, before any list is touched: without the directory, at the run lock (exit code 6);
// where this user may not write, at the busy semaphore (exit code 5), after taking the lock on
// the run-lock file through a read-only open.
TEST(EndToEndFileBase, ASystemDirectoryWithoutRoomEndsTheRunAtOnceWithTheReason) {
  {
    TempDir dir;
    const fs::path board = dir.path() / "board";
    makeBoard(CaseDir / "no_system_dir.txt", board);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = runZub(board);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 6) << run.out << run.err;
    EXPECT_NE(run.out.find("Error: Can't create C:\\NOWHERE\\ZubRun.Lck: No such file or "
                           "directory\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Creating"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(board / "c/NOWHERE"));
  }
  {
    TempDir dir;
    const fs::path board = dir.path() / "board";
    makeBoard(CaseDir / "board.txt", board);
    writeFile(board / "lists/ok.txt", "the request list of the last run\r\n");
    writeFile(board / "c/MAX/ZubRun.Lck", "");
    fs::permissions(board / "c/MAX/ZubRun.Lck", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(board / "c/MAX", fs::perms::owner_write | fs::perms::group_write |
                                         fs::perms::others_write,
                    fs::perm_options::remove);
    // The superuser writes everywhere; without these capabilities it is refused like anyone.
    std::vector<std::string> prefix;
    if (geteuid() == 0) prefix = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run = runZub(board, prefix);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    fs::permissions(board / "c/MAX", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_NE(run.out.find("Error: Can't create C:\\MAX\\FileBase.Bsy: Permission denied\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("BUSY"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Processing"), std::string::npos) << run.out;
    // The lists of the last run stay, and the run's own new lists are gone.
    EXPECT_EQ(readFile(board / "lists/ok.txt"), "the request list of the last run\r\n");
    for (const auto& entry : fs::directory_iterator(board / "lists")) {
      EXPECT_EQ(entry.path().filename(), "ok.txt");
    }
  }
}

}  // namespace
}  // namespace zub::test
