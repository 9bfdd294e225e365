// Tests of extracting FILE_ID.DIZ with real archivers (zip and unzip, arj) into the current
// directory: line feeds, letter case of the stored and the left-over working file, archives
// without the file, self-extracting programs, exit codes, the read limit and upload names that
// hold shell metacharacters.
#include "archives/file_id_diz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archives/compress_config.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// The archivers as a Linux board configures them: unzip matches the member name without regard
// to letter case (-C); arj cannot, so its command names the member as DOS archivers store it.
constexpr std::string_view CompressCfg =
    "Archiver ZIP\n"
    "  Extension ZIP\n"
    "  Ident 0,504b0304\n"
    "  Add zip -q %a %f\n"
    "  Extract unzip -o -qq -C %a %f\n"
    "End\n"
    "Archiver ARJ\n"
    "  Extension ARJ\n"
    "  Ident 0,60ea\n"
    "  Add arj a -y %a %f\n"
    "  Extract arj e -y %a FILE_ID.DIZ\n"
    "End\n"
    "Archiver COPY\n"
    "  Ident 0,445a\n"
    "  Extract cp %a %f\n"
    "End\n"
    "Archiver NOTHING\n"
    "  Ident 0,4e4f\n"
    "  Extract true %a %f\n"
    "End\n";

using Members = std::map<std::string, std::string>;

// Runs each test in a temporary current directory, where the extraction works.
class FileIdDizTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    test::writeFile("compress.cfg", CompressCfg);
    archivers_ = readCompressConfig("compress.cfg");
    ASSERT_EQ(archivers_.size(), 4u);
  }
  void TearDown() override { fs::current_path(previous_); }

  // Packs `members` with `program` ("zip" or "arj") into the archive `name` of the directory.
  void pack(const std::string& program, const std::string& name, const Members& members) {
    const fs::path staging = dir_.path() / "staging";
    const std::string path = dir_ / name;
    fs::remove_all(staging);
    std::vector<std::string> arguments =
        program == "zip" ? std::vector<std::string>{"-q", "-X", path}
                         : std::vector<std::string>{"a", "-y", path};
    for (const auto& [name, content] : members) {
      test::writeFile(staging / name, content);
      arguments.push_back(name);
    }
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const test::ProcessResult result = test::runProcess(program, arguments, options);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    fs::remove_all(staging);
  }

  // The names in the current directory that spell the working file in some letter case.
  std::vector<std::string> workingFiles() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      std::string name = entry.path().filename().string();
      std::string upper = name;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      if (upper == "FILE_ID.DIZ") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A file left behind by another program, read-only.
  void leaveReadOnly(const std::string& name, std::string_view content) {
    test::writeFile(name, content);
    fs::permissions(name, fs::perms::owner_write, fs::perm_options::remove);
  }

  test::TempDir dir_;
  fs::path previous_;
  ArchiverList archivers_;
};

TEST_F(FileIdDizTest, ReadsAMultiLineDescriptionFromAZip) {
  pack("zip", "PROG.ZIP", {{"FILE_ID.DIZ", "Prog 1.0\r\nA useful tool\r\n\r\n"},
                           {"PROG.EXE", "MZ program"}});
  EXPECT_EQ(extractDescription(archivers_, "PROG.ZIP", true), "Prog 1.0\nA useful tool\n");
  EXPECT_EQ(extractDescription(archivers_, "PROG.ZIP", false), "Prog 1.0 A useful tool ");
  // The working file stays until the next extraction.
  EXPECT_EQ(workingFiles(), std::vector<std::string>{"FILE_ID.DIZ"});

  pack("zip", "ONE.ZIP", {{"FILE_ID.DIZ", "One line"}});
  EXPECT_EQ(extractDescription(archivers_, "ONE.ZIP", false), "One line");
}

TEST_F(FileIdDizTest, FindsTheMemberInAnyLetterCase) {
  for (const std::string member : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"}) {
    pack("zip", "CASE.ZIP", {{member, "Stored as " + member + "\n"}});
    EXPECT_EQ(extractDescription(archivers_, "CASE.ZIP", true), "Stored as " + member);
    EXPECT_EQ(workingFiles(), std::vector<std::string>{member});
    fs::remove("CASE.ZIP");
  }
}

TEST_F(FileIdDizTest, ReadsADescriptionFromAnArj) {
  pack("arj", "PROG.ARJ", {{"FILE_ID.DIZ", "Arj packed\r\nsecond line\r\n"},
                                         {"README", "text"}});
  EXPECT_EQ(extractDescription(archivers_, "PROG.ARJ", true), "Arj packed\nsecond line");
  pack("arj", "NODIZ.ARJ", {{"README", "text"}});
  EXPECT_EQ(extractDescription(archivers_, "NODIZ.ARJ", true), "");
}

TEST_F(FileIdDizTest, ReadOnlyLeftoversAreRemovedAndNeverReadAsTheDescription) {
  pack("zip", "NODIZ.ZIP", {{"README.TXT", "no description here"}});
  leaveReadOnly("File_Id.Diz", "stale text");
  EXPECT_EQ(extractDescription(archivers_, "NODIZ.ZIP", true), "");
  EXPECT_TRUE(workingFiles().empty());

  // Leftovers in two letter cases: both go before the extraction.
  pack("zip", "PROG.ZIP", {{"file_id.diz", "Fresh text\n"}});
  leaveReadOnly("FILE_ID.DIZ", "stale upper");
  leaveReadOnly("File_Id.Diz", "stale mixed");
  EXPECT_EQ(extractDescription(archivers_, "PROG.ZIP", true), "Fresh text");
  EXPECT_EQ(workingFiles(), std::vector<std::string>{"file_id.diz"});
}

TEST_F(FileIdDizTest, GivesUpWhenTheWorkingFileCannotBeRemoved) {
  pack("zip", "PROG.ZIP", {{"FILE_ID.DIZ", "text"}});
  fs::create_directory("file_id.diz");
  EXPECT_EQ(extractDescription(archivers_, "PROG.ZIP", true), "");
}

TEST_F(FileIdDizTest, OnlyAnExtractedFileCountsWhateverTheExitCode) {
  // unzip warns about the program in front of the archive and ends with exit code 1.
  pack("zip", "inner.zip", {{"FILE_ID.DIZ", "Self-extracting\n"}});
  test::writeFile("SETUP.EXE", std::string("MZ\x90\x00 stub ", 10) +
                                   test::readFile("inner.zip"));
  EXPECT_EQ(extractDescription(archivers_, "SETUP.EXE", true), "Self-extracting");
  fs::rename("SETUP.EXE", "SETUP.BIN");
  EXPECT_EQ(extractDescription(archivers_, "SETUP.BIN", true), "");

  // A command that ends with exit code 0 but extracts nothing.
  test::writeFile("EMPTY.NO", "NO archive");
  EXPECT_EQ(extractDescription(archivers_, "EMPTY.NO", true), "");
}

TEST_F(FileIdDizTest, ReadsAtMost4095CharactersAsText) {
  // The COPY archiver's command copies the whole "archive" to the working file.
  std::string big = "DZ";
  while (big.size() < 5000) big += "0123456789";
  test::writeFile("BIG.DZ", big);
  EXPECT_EQ(extractDescription(archivers_, "BIG.DZ", true), big.substr(0, DescriptionTextMax));

  struct Case {
    std::string content;
    std::string keep;
    std::string blank;
  } cases[] = {
      {"DZ line\r\n", "DZ line", "DZ line"},
      {"DZ a\r\nb\r\n\r\n", "DZ a\nb\n", "DZ a b "},
      {std::string("DZ cut\0after", 12), "DZ cut", "DZ cut"},
      {"DZ end\x1A" "after", "DZ end", "DZ end"},
  };
  for (const Case& c : cases) {
    test::writeFile("TEXT.DZ", c.content);
    EXPECT_EQ(extractDescription(archivers_, "TEXT.DZ", true), c.keep) << c.content;
    EXPECT_EQ(extractDescription(archivers_, "TEXT.DZ", false), c.blank) << c.content;
  }
}

TEST_F(FileIdDizTest, UnrecognisedOrUnreadableFilesRunNoCommand) {
  test::writeFile("README.TXT", "Plain text, no archive");
  EXPECT_EQ(extractDescription(archivers_, "README.TXT", true), "");
  EXPECT_EQ(extractDescription(archivers_, "ABSENT.ZIP", true), "");
  test::writeFile("DATA.DZ", "DZ would be copied");
  EXPECT_EQ(extractDescription({}, "DATA.DZ", true), "");
  EXPECT_TRUE(workingFiles().empty());
}

TEST_F(FileIdDizTest, UploadNamesReachTheArchiverAsOneArgument) {
  const std::string names[] = {
      "a b; touch PWNED; 'q' \"d\" $(touch PWNED2) `touch PWNED3` & | > x.zip",
      "-o.zip",
      "[ab] {c}.zip",
  };
  for (const std::string& name : names) {
    pack("zip", name, {{"FILE_ID.DIZ", "From " + name + "\n"}});
    EXPECT_EQ(extractDescription(archivers_, name, true), "From " + name);
    fs::remove(dir_.path() / name);
  }
  for (const char* planted : {"PWNED", "PWNED2", "PWNED3", "x.zip"}) {
    EXPECT_FALSE(fs::exists(planted)) << planted;
  }
}

TEST_F(FileIdDizTest, DosPathsReachTheArchiverAsHostPaths) {
  fs::create_directories("files/util");
  pack("zip", "files/util/prog.zip", {{"FILE_ID.DIZ", "Through the drive map\n"}});
  setDriveMapping('F', (dir_.path() / "files").string());
  const std::string description = extractDescription(archivers_, "F:\\UTIL\\PROG.ZIP", true);
  clearDriveMappings();
  EXPECT_EQ(description, "Through the drive map");
}

}  // namespace
}  // namespace zub
