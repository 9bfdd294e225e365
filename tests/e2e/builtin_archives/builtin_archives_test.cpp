// End-to-end runs of zub adopting uploads with descriptions read by the built-in archive reader:
// one table of uploads, an archive of each format packed by the real tools (lha, cab and rar from
// committed fixtures) and hostile ones, adopted in one run; the maintained catalogue is compared
// byte for byte with builtin_archives/expected (LF standing for CR LF). With the reader alone
// nothing but the catalogue, the list and the date store may appear in the board; with a
// compress configuration too, only the files the reader does not recognise reach its commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

const fs::path CaseDir = fs::path(ZUB_SOURCE_DIR) / "tests" / "e2e" / "builtin_archives";
constexpr const char* FakeNow = "2026-06-15 12:00:00";

// Members in the order they go into an archive: path inside it, content. A content starting
// with "->" makes a symbolic link to the rest.
using Members = std::vector<std::pair<std::string, std::string>>;

// How one upload is made: a command run in a staging directory holding `members`, "@" in it
// standing for the upload's path; with `cutTo` the upload is then cut to that many bytes.
struct Upload {
  std::string name;
  std::vector<std::string> command;
  Members members;
  uintmax_t cutTo = 0;
};

const std::string Hostile = (CaseDir / "hostile.py").string();
const std::string Fixtures = (CaseDir / "fixtures").string();
const std::string LongDiz = std::string(3000, 'x') + "\r\n";

// Every upload of the area, formats first, then what the reader passes over or must survive.
const std::vector<Upload> Uploads = {
    {"a-zip.zip", {"zip", "-q", "-X", "@", "README.TXT", "FILE_ID.DIZ"},
     {{"README.TXT", "Read me"}, {"FILE_ID.DIZ", "Zip 1.0 - packed by zip\r\nsecond line\r\n"}}},
    {"b-7z.7z", {"7z", "a", "-bd", "-bso0", "@", "FILE_ID.DIZ", "PROG.EXE"},
     {{"FILE_ID.DIZ", "Seven 2.1 - packed by 7z\r\n"}, {"PROG.EXE", "MZ program"}}},
    {"c-tar.tar", {"tar", "-cf", "@", "FILE_ID.DIZ"}, {{"FILE_ID.DIZ", "Tape 3.0\n"}}},
    {"d-tgz.tgz", {"tar", "-czf", "@", "docs", "file_id.diz"},
     {{"docs/readme", "x"}, {"file_id.diz", "Gzipped tape 4.0\n"}}},
    {"e-lha.lzh", {"cp", Fixtures + "/desc.lzh", "@"}, {}},
    {"f-cab.cab", {"cp", Fixtures + "/desc.cab", "@"}, {}},
    {"g-rar.rar", {"cp", Fixtures + "/desc.rar", "@"}, {}},
    {"h-sdi.zip", {"zip", "-q", "-X", "@", "DESC.SDI"}, {{"DESC.SDI", "Short one from DESC.SDI"}}},
    // Not recognised: an arj and a gzip-compressed text.
    {"i-arj.arj", {"arj", "a", "-y", "@", "FILE_ID.DIZ"}, {{"FILE_ID.DIZ", "Packed by arj\r\n"}}},
    {"j-notes.gz", {"sh", "-c", "gzip -c notes.txt >@"}, {{"notes.txt", "FILE_ID.DIZ text\n"}}},
    // Links: symbolic links in a zip and a tar, a hard link in a tar; devices in a tar.
    {"k-symlink.zip", {"zip", "-q", "-X", "-y", "@", "FILE_ID.DIZ"},
     {{"FILE_ID.DIZ", "->/etc/passwd"}}},
    {"l-symlink.tar", {"tar", "-cf", "@", "FILE_ID.DIZ", "DESC.SDI"},
     {{"FILE_ID.DIZ", "->/etc/passwd"}, {"DESC.SDI", "->../../zub.cfg"}}},
    {"m-hardlink.tar", {"sh", "-c", "ln README.TXT FILE_ID.DIZ && tar -cf @ README.TXT FILE_ID.DIZ"},
     {{"README.TXT", "Hard linked\r\n"}}},
    {"n-device.tar", {Hostile, "device", "@"}, {}},
    // An archive inside the archive and a FILE_ID.DIZ in a directory.
    {"o-nested.zip", {"sh", "-c", "zip -q -X inner.zip FILE_ID.DIZ && zip -q -X -r @ inner.zip docs"},
     {{"FILE_ID.DIZ", "Inner archive\r\n"}, {"docs/FILE_ID.DIZ", "In a directory\r\n"}}},
    // A FILE_ID.DIZ of 1 GiB; 100,000 entries with FILE_ID.DIZ the last.
    {"p-bomb.zip", {Hostile, "bomb", "@"}, {}},
    {"q-many.zip", {Hostile, "many", "@"}, {}},
    // Cut short: a 7z without its headers, a zip in the middle of its stored FILE_ID.DIZ.
    {"r-truncated.7z", {"7z", "a", "-bd", "-bso0", "@", "FILE_ID.DIZ", "DATA"},
     {{"FILE_ID.DIZ", "Never seen\r\n"}, {"DATA", std::string(20000, 'd')}},
     200},
    {"s-truncated.zip", {"zip", "-q", "-X", "-0", "@", "FILE_ID.DIZ"}, {{"FILE_ID.DIZ", LongDiz}},
     1500},
    // Encrypted entries: zip, 7z with its data encrypted, 7z with its headers encrypted too.
    {"t-encrypted.zip", {"zip", "-q", "-X", "-P", "secret", "@", "FILE_ID.DIZ"},
     {{"FILE_ID.DIZ", "Secret zip\r\n"}}},
    {"u-encrypted.7z", {"7z", "a", "-bd", "-bso0", "-psecret", "@", "FILE_ID.DIZ"},
     {{"FILE_ID.DIZ", "Secret 7z\r\n"}}},
    {"v-hidden.7z", {"7z", "a", "-bd", "-bso0", "-psecret", "-mhe=on", "@", "FILE_ID.DIZ"},
     {{"FILE_ID.DIZ", "Secret headers\r\n"}}},
};

class EndToEndBuiltinArchives : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    board_ = dir_.path() / "board";
    test::makeBoard(CaseDir / "board.txt", board_);
    ASSERT_FALSE(HasFailure());
    uploads_ = board_ / "c" / "files" / "uploads";

    std::vector<std::string> touch = {"-d", "2026-06-14 10:00:00 UTC"};
    for (const Upload& upload : Uploads) {
      ASSERT_NO_FATAL_FAILURE(make(upload));
      touch.push_back((uploads_ / upload.name).string());
    }
    // Upload times, so that the list dates are fixed.
    ASSERT_EQ(test::runProcess("touch", touch).exitCode, 0);
  }

  void make(const Upload& upload) {
    const fs::path staging = dir_.path() / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    for (const auto& [member, content] : upload.members) {
      const fs::path path = staging / member;
      fs::create_directories(path.parent_path());
      if (content.starts_with("->")) {
        fs::create_symlink(content.substr(2), path);
      } else {
        test::writeFile(path, content);
      }
    }
    const std::string archive = (uploads_ / upload.name).string();
    std::vector<std::string> words;
    for (std::string word : upload.command) {
      for (size_t at = word.find('@'); at != std::string::npos; at = word.find('@', at)) {
        word.replace(at, 1, archive);
        at += archive.size();
      }
      words.push_back(word);
    }
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const std::string program = words.front();
    words.erase(words.begin());
    const test::ProcessResult result = test::runProcess(program, words, options);
    ASSERT_EQ(result.exitCode, 0) << upload.name << ": " << result.out << result.err;
    ASSERT_TRUE(fs::is_regular_file(archive)) << upload.name;
    if (upload.cutTo != 0) {
      ASSERT_GT(fs::file_size(archive), upload.cutTo) << upload.name;
      fs::resize_file(archive, upload.cutTo);
    }
    fs::remove_all(staging);
  }

  // Runs zub on the configuration `config`, in the board's directory, at the fixed time.
  test::ProcessResult runZub(const std::string& config) {
    return test::runProcess(ZUB_BINARY, {"-c" + (board_ / config).string()},
                            test::zubOptions(FakeNow, board_));
  }

  test::TempDir dir_;
  fs::path board_;
  fs::path uploads_;
};

TEST_P(EndToEndBuiltinArchives, AdoptsEveryUploadWithWhatItsArchiveHolds) {
  const std::string variant = GetParam();
  const std::set<std::string> before = test::pathsBelow(board_);

  const test::ProcessResult run = runZub(variant + ".cfg");
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;

  EXPECT_EQ(test::readFile(uploads_ / "FILES.BBS"),
            test::withCrLf(test::readFile(CaseDir / "expected" / variant / "FILES.BBS")));

  // Nothing was extracted into the board; only the arj and the gzip file reached the archivers
  // (which work in a scratch directory of their own). The run lock stays in the system directory.
  std::set<std::string> expected = before;
  expected.insert(
      {"c/files/uploads/FILES.BBS", variant + ".Dat", "lists/all.txt", "c/max/ZubRun.Lck"});
  if (variant == "both") expected.insert("gz-extractor-ran");
  EXPECT_EQ(test::pathsBelow(board_), expected);
}

INSTANTIATE_TEST_SUITE_P(Routes, EndToEndBuiltinArchives, ::testing::Values("builtin", "both"));

}  // namespace
}  // namespace zub
