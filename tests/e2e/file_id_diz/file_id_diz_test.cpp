// End-to-end runs of zub adopting uploads with descriptions from FILE_ID.DIZ, extracted by the
// real unzip and arj in the board's directory: the maintained catalogue is compared byte for
// byte with file_id_diz/expected (LF standing for CR LF), once keeping multi-line descriptions
// and once joining them; the archivers work in a scratch directory under TMPDIR that is gone after
// the run, and the run must change nothing else in the board (a working file another program
// left in the board's directory included), whatever the shell characters in an upload's name ask
// for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

const fs::path CaseDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e" / "file_id_diz";
constexpr const char* FakeNow = "2026-06-15 12:00:00";
// An upload whose name asks a shell to run commands and plant files.
const std::string EvilName = "evil;touch${IFS}pwned&$(touch${IFS}pwned2)'q'|`touch${IFS}p3`.zip";

class EndToEndFileIdDiz : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    board_ = dir_.path() / "board";
    test::makeBoard(CaseDir / "board.txt", board_);
    ASSERT_FALSE(HasFailure());
    uploads_ = board_ / "c" / "files" / "uploads";

    pack("zip", "multi.zip",
         {{"FILE_ID.DIZ", "Multi 1.0 - a demo\r\nSecond line\r\nThird line\r\n"},
          {"MULTI.EXE", "MZ program"}});
    pack("zip", "lower.zip", {{"file_id.diz", "Stored in lower case\n"}});
    pack("zip", "nodiz.zip", {{"README", "No description inside"}});
    pack("arj", "arjprog.arj", {{"FILE_ID.DIZ", "Packed by arj\r\n"}, {"README", "text"}});
    pack("zip", EvilName, {{"FILE_ID.DIZ", "Shell characters stay in the name\r\n"}});
    pack("zip", "inner.zip", {{"FILE_ID.DIZ", "Self-extracting setup\r\n"}});
    test::writeFile(uploads_ / "setup.exe",
                    std::string("MZ\x90\x00 stub ", 10) +
                        test::readFile(uploads_ / "inner.zip"));
    fs::remove(uploads_ / "inner.zip");
    test::writeFile(uploads_ / "readme.txt", "Not an archive\r\n");

    // Upload times, so that the list dates are fixed.
    std::vector<std::string> touch = {"-d", "2026-06-14 10:00:00 UTC"};
    for (const char* name : {"multi.zip", "lower.zip", "nodiz.zip", "arjprog.arj", "setup.exe",
                             "readme.txt"}) {
      touch.push_back((uploads_ / name).string());
    }
    touch.push_back((uploads_ / EvilName).string());
    ASSERT_EQ(test::runProcess("touch", touch).exitCode, 0);
  }

  // Packs `members` with `program` ("zip" or "arj") into the upload `name`.
  void pack(const std::string& program, const std::string& name,
            const std::map<std::string, std::string>& members) {
    const fs::path staging = dir_.path() / "staging";
    fs::remove_all(staging);
    const std::string archive = (uploads_ / name).string();
    std::vector<std::string> arguments = program == "zip"
                                             ? std::vector<std::string>{"-q", "-X", archive}
                                             : std::vector<std::string>{"a", "-y", archive};
    for (const auto& [member, content] : members) {
      test::writeFile(staging / member, content);
      arguments.push_back(member);
    }
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const test::ProcessResult result = test::runProcess(program, arguments, options);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    fs::remove_all(staging);
  }

  // Runs zub on the configuration `config`, in the board's directory, at the fixed time, with
  // its scratch directories in a temporary directory of the test's.
  test::ProcessResult runZub(const std::string& config) {
    test::ProcessOptions options = test::zubOptions(FakeNow, board_);
    options.environment.emplace_back("TMPDIR", tmp_.path().string());
    return test::runProcess(ZUB_BINARY, {"-c" + (board_ / config).string()}, options);
  }

  test::TempDir dir_;
  test::TempDir tmp_;
  fs::path board_;
  fs::path uploads_;
};

TEST_P(EndToEndFileIdDiz, AdoptsUploadsWithTheirDescriptions) {
  const std::string variant = GetParam();
  const std::set<std::string> before = test::pathsBelow(board_);

  const std::string config = variant == "multi" ? "zub" : "single";
  const test::ProcessResult run = runZub(config + ".cfg");
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;

  EXPECT_EQ(test::readFile(uploads_ / "FILES.BBS"),
            test::withCrLf(test::readFile(CaseDir / "expected" / variant / "FILES.BBS")));

  // The adopted uploads are listed as new files with their descriptions.
  const std::string list = test::readFile(board_ / "lists" / "all.txt");
  for (const auto& [name, description] :
       std::map<std::string, std::string>{{"lower.zip", "Stored in lower case"},
                                          {"nodiz.zip", "(description missing)"},
                                          {"readme.txt", "(description missing)"},
                                          {"setup.exe", "Self-extracting setup"}}) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s%8ju 06-14-26* %s\r\n", name.c_str(),
                  static_cast<uintmax_t>(fs::file_size(uploads_ / name)), description.c_str());
    EXPECT_NE(list.find(line), std::string::npos) << line << "\nin\n" << list;
  }

  // The read-only working file another program left in the run's directory is no description
  // and stays as it was.
  EXPECT_EQ(test::readFile(board_ / "file_id.diz"), "STALE text of another program\r\n");
  EXPECT_EQ(list.find("STALE"), std::string::npos);

  // Nothing else appeared or went: no file planted by a shell, nothing extracted in the board,
  // and the scratch directory is gone; the run lock stays in the system directory.
  std::set<std::string> expected = before;
  expected.insert({config + ".Dat", "lists/all.txt", "c/max/ZubRun.Lck"});
  EXPECT_EQ(test::pathsBelow(board_), expected);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

INSTANTIATE_TEST_SUITE_P(MultiLineDesc, EndToEndFileIdDiz, ::testing::Values("multi", "single"));

}  // namespace
}  // namespace zub
