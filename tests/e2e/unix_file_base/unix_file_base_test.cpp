// End-to-end run of zub compiling the file base of a board of the Unix port, held against what
// the board's own Unix-port compiler wrote for the same board. fixture/ is a copy of the
// project's shared fixture: the board before compiling, the 19 files that compiler wrote
// (fb-output/), EXPECTED.md and compare.py, which compares another program's output with them
// field by field. masked_compare.py runs that comparison with zub's intended differences masked.
//
// The board's files store the paths /srv/bbs/..., so zub runs in a private mount namespace in
// which the test's copy of the board is /srv/bbs; the clock is the one of the compiler's run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../board_file_base_reader.h"
#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

const fs::path CaseDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e" / "unix_file_base";
const fs::path Fixture = CaseDir / "fixture";
constexpr const char* BoardRoot = "/srv/bbs/";

// The names in `directory`, in byte order.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Copies the fixture board to `root`/bbs with the modes and modification times it had when the
// board's compiler ran: the CD-ROM directory and its files read-only, everything else writable.
void copyBoard(const fs::path& root) {
  const fs::path board = root / "bbs";
  fs::create_directories(root);
  fs::copy(Fixture / "board", board, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  const ProcessResult times =
      runProcess("python3", {(Fixture / "compare.py").string(), "--set-mtimes", board.string()});
  ASSERT_EQ(times.exitCode, 0) << times.out << times.err;
  for (const char* file : {"cdrom/CDFILE1.ZIP", "cdrom/CDFILE2.ZIP"}) {
    fs::permissions(board / file, fs::perms(0444));
  }
  fs::permissions(board / "cdrom", fs::perms(0555));
}

// Runs zub with `config` where `root` is mounted on /srv, under faketime at the moment the
// board's compiler ran (2026-12-13 04:26:33 UTC), file times unfaked.
ProcessResult runZubOnSrv(const fs::path& root, const fs::path& config) {
  const ProcessOptions options = zubOptions("2026-12-13 04:26:33", config.parent_path());
  // Root may mount in a namespace of its own; anyone else first maps himself to root in a user
  // namespace.
  std::vector<std::string> arguments{"--mount", "--propagation", "private"};
  if (geteuid() != 0) arguments.push_back("--map-root-user");
  for (const std::string& word :
       {std::string("sh"), std::string("-c"), std::string("mount --bind \"$0\" /srv && exec \"$@\""),
        root.string(), std::string(ZUB_BINARY), "-c" + config.string()}) {
    arguments.push_back(word);
  }
  return runProcess("unshare", arguments, options);
}

TEST(EndToEndUnixFileBase, MatchesTheBoardsOwnCompilerAndReadsAsTheBoardReadsIt) {
  ASSERT_TRUE(fs::is_directory("/srv")) << "the board's paths need /srv to mount on";
  TempDir dir;
  const fs::path root = dir.path() / "srv";
  copyBoard(root);
  const fs::path board = root / "bbs";
  // An earlier run wrote the database of one area and the master index under their DOS names.
  for (const char* old : {"files/dir/FILES.DAT", "files/dir/FILES.DMP", "files/dir/FILES.IDX",
                          "MAX/MaxFiles.Idx"}) {
    writeFile(board / old, "an earlier run's file");
  }
  writeFile(dir.path() / "zub.cfg",
            "MaxPrm /srv/bbs/MAX/MAX.PRM\n"
            "FBCompile\n"
            "ListPriv Sysop\n"
            "ListAreas *\n"
            "AllFiles " + (dir / "all.txt") + "\n");

  const ProcessResult run = runZubOnSrv(root, dir.path() / "zub.cfg");
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
  EXPECT_NE(run.out.find("\nCreating file base indexes\n"), std::string::npos) << run.out;

  // Record layout, length byte, file names, every field and both index layouts against the
  // board's compiler, with zub's own catalogue rules masked (masked_compare.py says which, and
  // why).
  const ProcessResult compared = runProcess(
      "python3", {(CaseDir / "masked_compare.py").string(), Fixture.string(), board.string()});
  EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
  EXPECT_NE(compared.out.find("\nno differences outside the masked fields\n"), std::string::npos)
      << compared.out;

  // The earlier run's files became the ones the board opens; none is left beside them.
  EXPECT_EQ(namesIn(board / "MAX"),
            (std::vector<std::string>{"MAX.PRM", "UniFiles.Idx", "ZubRun.Lck", "access.dat",
                                      "farea.dat", "farea.idx", "maxfiles.idx"}));
  for (const char* area : {"files/dir", "files/none", "files/free", "files/default"}) {
    const std::vector<std::string> names = namesIn(board / area);
    EXPECT_TRUE(std::find(names.begin(), names.end(), "files.dat") != names.end()) << area;
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& name) {
      return name.find(".DAT") != std::string::npos || name.find(".DMP") != std::string::npos ||
             name.find(".IDX") != std::string::npos;
    })) << area;
  }

  // The board's reading: every master-index entry leads to its record.
  const StoredPathMap onSrv = [&board](const std::string& stored) {
    EXPECT_EQ(stored.rfind(BoardRoot, 0), 0u) << stored;
    return board / stored.substr(std::string(BoardRoot).size());
  };
  const std::vector<ResolvedEntry> entries =
      resolveMasterIndex(board / "MAX/farea", BoardLayout::Unix, onSrv, board / "MAX/maxfiles.idx");
  EXPECT_EQ(entries.size(), 37u);
  const auto find = [&entries](const std::string& name, uint16_t area) {
    return std::find_if(entries.begin(), entries.end(), [&](const ResolvedEntry& e) {
      return e.name == name && e.area == area;
    });
  };
  const auto pathed = find("PATHED.ZIP", 0);
  ASSERT_NE(pathed, entries.end());
  EXPECT_EQ(pathed->directory, "/srv/bbs/files/other/");
  EXPECT_EQ(pathed->size, 7000u);
  const auto listed = find("DUPNAME.ZIP", 2);
  ASSERT_NE(listed, entries.end());
  EXPECT_EQ(listed->description, "dup across areas");
  EXPECT_EQ(listed->acs, "Normal/AB");
  EXPECT_EQ(find("HIDDEN.ZIP", 5), entries.end());  // the NoIndex area
}

}  // namespace
}  // namespace zub::test
