// Tests of extracting FILE_ID.DIZ with real archivers (zip and unzip, arj) in the scratch
// directory: line feeds, letter case of the stored file, archives without the file,
// self-extracting programs, exit codes, the read limit, upload names that hold shell
// metacharacters or patterns, members that are links or directories, and the bounds an archiver
// runs in (its directory, standard input, file size and time).
#include "archives/file_id_diz.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
    "End\n"
    "Archiver SCRIPT\n"
    "  Ident 0,2321\n"
    "  Extract sh %a %f\n"
    "End\n";

using Members = std::map<std::string, std::string>;

// Runs each test in a temporary current directory, with TMPDIR pointing at a directory of the
// test, where the scratch directory is made.
class FileIdDizTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    const char* tmp = getenv("TMPDIR");
    savedTmp_ = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    test::writeFile("compress.cfg", CompressCfg);
    archivers_ = readCompressConfig("compress.cfg");
    ASSERT_EQ(archivers_.size(), 5u);
  }
  void TearDown() override {
    extractor_.reset();
    // Whatever happened, the scratch directory is gone with the extractor.
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
    if (savedTmp_) {
      setenv("TMPDIR", savedTmp_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::current_path(previous_);
  }

  // The description of `archive` from the extractor of the test (made at the first call, with
  // `limits`).
  std::string extract(std::string_view archive, bool keepLineFeeds,
                      ArchiverLimits limits = {}) {
    if (!extractor_) extractor_ = std::make_unique<DescriptionExtractor>(archivers_, limits);
    return extractor_->extract(archive, keepLineFeeds);
  }

  // Packs `members` with `program` ("zip" or "arj") into the archive `name` of the directory;
  // `options` go to zip first.
  void pack(const std::string& program, const std::string& name, const Members& members,
            const std::vector<std::string>& options = {}) {
    const fs::path staging = dir_.path() / "staging";
    const std::string path = dir_ / name;
    fs::remove_all(staging);
    std::vector<std::string> arguments =
        program == "zip" ? std::vector<std::string>{"-q", "-X"}
                         : std::vector<std::string>{"a", "-y"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path);
    for (const auto& [name, content] : members) {
      test::writeFile(staging / name, content);
      arguments.push_back(name);
    }
    zipStaged(program, arguments, staging);
  }

  // Runs `program` with `arguments` in `staging`, then removes it.
  void zipStaged(const std::string& program, const std::vector<std::string>& arguments,
                 const fs::path& staging) {
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const test::ProcessResult result = test::runProcess(program, arguments, options);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    fs::remove_all(staging);
  }

  // Every name in the current directory, sorted.
  std::vector<std::string> currentDirectory() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every path in the test's TMPDIR.
  std::vector<std::string> scratchContents() {
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp_.path())) {
      paths.push_back(entry.path().lexically_relative(tmp_.path()).string());
    }
    return paths;
  }

  test::TempDir dir_;
  test::TempDir tmp_;
  std::optional<std::string> savedTmp_;
  fs::path previous_;
  ArchiverList archivers_;
  std::unique_ptr<DescriptionExtractor> extractor_;
};

TEST_F(FileIdDizTest, ReadsAMultiLineDescriptionFromAZip) {
  pack("zip", "PROG.ZIP", {{"FILE_ID.DIZ", "Prog 1.0\r\nA useful tool\r\n\r\n"},
                           {"PROG.EXE", "MZ program"}});
  EXPECT_EQ(extract("PROG.ZIP", true), "Prog 1.0\nA useful tool\n");
  EXPECT_EQ(extract("PROG.ZIP", false), "Prog 1.0 A useful tool ");

  pack("zip", "ONE.ZIP", {{"FILE_ID.DIZ", "One line"}});
  EXPECT_EQ(extract("ONE.ZIP", false), "One line");
}

TEST_F(FileIdDizTest, NothingIsLeftInTheCurrentDirectoryOrTheScratchDirectory) {
  pack("zip", "PROG.ZIP", {{"FILE_ID.DIZ", "Fresh text\n"}});
  // What another program left in the current directory is neither read nor removed.
  test::writeFile("File_Id.Diz", "stale text");
  fs::permissions("File_Id.Diz", fs::perms::owner_write, fs::perm_options::remove);
  const std::vector<std::string> before = currentDirectory();
  EXPECT_EQ(extract("PROG.ZIP", true), "Fresh text");
  EXPECT_EQ(currentDirectory(), before);
  // The scratch directory stays for the next archive, empty.
  const std::vector<std::string> scratch = scratchContents();
  ASSERT_EQ(scratch.size(), 1u);
  EXPECT_EQ(scratch[0].rfind("zub-scratch.", 0), 0u) << scratch[0];
}

TEST_F(FileIdDizTest, FindsTheMemberInAnyLetterCase) {
  for (const std::string member : {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"}) {
    pack("zip", "CASE.ZIP", {{member, "Stored as " + member + "\n"}});
    EXPECT_EQ(extract("CASE.ZIP", true), "Stored as " + member);
    fs::remove("CASE.ZIP");
  }
}

TEST_F(FileIdDizTest, ReadsADescriptionFromAnArj) {
  pack("arj", "PROG.ARJ", {{"FILE_ID.DIZ", "Arj packed\r\nsecond line\r\n"},
                                         {"README", "text"}});
  EXPECT_EQ(extract("PROG.ARJ", true), "Arj packed\nsecond line");
  pack("arj", "NODIZ.ARJ", {{"README", "text"}});
  EXPECT_EQ(extract("NODIZ.ARJ", true), "");
}

TEST_F(FileIdDizTest, OnlyAnExtractedFileCountsWhateverTheExitCode) {
  // unzip warns about the program in front of the archive and ends with exit code 1.
  pack("zip", "inner.zip", {{"FILE_ID.DIZ", "Self-extracting\n"}});
  test::writeFile("SETUP.EXE", std::string("MZ\x90\x00 stub ", 10) +
                                   test::readFile("inner.zip"));
  EXPECT_EQ(extract("SETUP.EXE", true), "Self-extracting");
  fs::rename("SETUP.EXE", "SETUP.BIN");
  EXPECT_EQ(extract("SETUP.BIN", true), "");

  // A command that ends with exit code 0 but extracts nothing.
  test::writeFile("EMPTY.NO", "NO archive");
  EXPECT_EQ(extract("EMPTY.NO", true), "");
}

TEST_F(FileIdDizTest, ReadsAtMost4095CharactersAsText) {
  // The COPY archiver's command copies the whole "archive" to the working file.
  std::string big = "DZ";
  while (big.size() < 5000) big += "0123456789";
  test::writeFile("BIG.DZ", big);
  EXPECT_EQ(extract("BIG.DZ", true), big.substr(0, DescriptionTextMax));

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
    EXPECT_EQ(extract("TEXT.DZ", true), c.keep) << c.content;
    EXPECT_EQ(extract("TEXT.DZ", false), c.blank) << c.content;
  }
}

TEST_F(FileIdDizTest, UnrecognisedOrUnreadableFilesRunNoCommand) {
  test::writeFile("README.TXT", "Plain text, no archive");
  EXPECT_EQ(extract("README.TXT", true), "");
  EXPECT_EQ(extract("ABSENT.ZIP", true), "");
  // Nothing was recognised: no scratch directory was made.
  EXPECT_TRUE(scratchContents().empty());
  test::writeFile("DATA.DZ", "DZ would be copied");
  EXPECT_EQ(DescriptionExtractor({}).extract("DATA.DZ", true), "");
}

TEST_F(FileIdDizTest, UploadNamesAreNeitherCommandsNorOptionsNorPatterns) {
  // unzip expands [..] in the archive name it is given: "[a].zip" would read a.zip. (Names
  // with the DOS wildcards * and ? name no file at all.)
  pack("zip", "a.zip", {{"FILE_ID.DIZ", "The plain a.zip\n"}});
  const std::string names[] = {
      "a b; touch PWNED; 'q' \"d\" $(touch PWNED2) `touch PWNED3` & | > x.zip",
      "-o.zip",
      "[a].zip",
      "-x a.zip",
  };
  for (const std::string& name : names) {
    pack("zip", name, {{"FILE_ID.DIZ", "From " + name + "\n"}});
    EXPECT_EQ(extract(name, true), "From " + name);
  }
  for (const std::string& name : names) fs::remove(dir_.path() / name);
  for (const char* planted : {"PWNED", "PWNED2", "PWNED3", "x.zip"}) {
    EXPECT_FALSE(fs::exists(planted)) << planted;
  }
  EXPECT_EQ(extract("a.zip", true), "The plain a.zip");
}

TEST_F(FileIdDizTest, DosPathsReachTheArchiverAsHostPaths) {
  fs::create_directories("files/util");
  pack("zip", "files/util/prog.zip", {{"FILE_ID.DIZ", "Through the drive map\n"}});
  setDriveMapping('F', (dir_.path() / "files").string());
  const std::string description = extract("F:\\UTIL\\PROG.ZIP", true);
  clearDriveMappings();
  EXPECT_EQ(description, "Through the drive map");
}

// Members that unzip restores as they are stored: a symbolic link (to a secret of the sysop's,
// to a device that never ends, to a FIFO, to the run's own standard output) or a directory. None
// of them is a description, none makes the extraction wait, and the next archive is read as if
// they had never been there.
TEST_F(FileIdDizTest, MembersThatAreNoRegularFileGiveNoDescription) {
  const std::string secret = dir_ / "secret.key";
  test::writeFile(secret, "PRIVATE KEY of the sysop\n");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string what;
    std::string target;  // where the link member points; empty: a directory member
  } cases[] = {
      {"secret", secret},
      {"device", "/dev/zero"},
      {"fifo", dir_ / "fifo"},
      {"own output", "/proc/self/fd/1"},
      {"directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path staging = dir_.path() / "staging";
    fs::create_directories(staging);
    if (c.target.empty()) {
      fs::create_directories(staging / "FILE_ID.DIZ" / "inner");
      test::writeFile(staging / "FILE_ID.DIZ" / "inner" / "deep", "not a description");
    } else {
      fs::create_symlink(c.target, staging / "FILE_ID.DIZ");
    }
    zipStaged("zip", {"-q", "-X", "-r", "--symlinks", dir_ / "LINKED.ZIP", "FILE_ID.DIZ"},
              staging);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extract("LINKED.ZIP", true), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    fs::remove("LINKED.ZIP");

    pack("zip", "NEXT.ZIP", {{"FILE_ID.DIZ", "The next upload\n"}});
    EXPECT_EQ(extract("NEXT.ZIP", true), "The next upload");
    fs::remove("NEXT.ZIP");
  }
  EXPECT_EQ(test::readFile(secret), "PRIVATE KEY of the sysop\n");
}

// The SCRIPT archiver runs the "archive" as a shell script with the working file's name: it
// shows where and how archivers run.
TEST_F(FileIdDizTest, ArchiversRunInTheScratchDirectoryWithNoInput) {
  test::writeFile("WHERE.SH", "#!\npwd > \"$1\"\nreadlink /proc/self/fd/0 >> \"$1\"\n");
  const std::string description = extract("WHERE.SH", true);
  const std::string parent = tmp_.path().string() + "/zub-scratch.";
  EXPECT_EQ(description.rfind(parent, 0), 0u) << description;
  EXPECT_EQ(description.substr(description.find('\n') + 1), "/dev/null");
  // The directory is private to the run.
  struct stat status;
  const std::string scratch = description.substr(0, description.find('\n'));
  ASSERT_EQ(stat(scratch.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(FileIdDizTest, ALimitThatTripsIsReportedAndGivesNoDescription) {
  // An archiver that writes a description of 2 MiB against a limit of 1 MiB.
  test::writeFile("HUGE.SH", "#!\nhead -c 2097152 /dev/zero | tr '\\0' x > \"$1\"\n");
  // One that leaves a helper behind and hangs itself.
  test::writeFile("HANG.SH",
                  "#!\n(sleep 2; touch " + (dir_ / "LATE") + ") &\nsleep 30\necho late > \"$1\"\n");
  const ArchiverLimits limits{1024 * 1024, 1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(extract("HUGE.SH", true, limits), "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(extract("HANG.SH", true, limits), "");
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(output,
            "Warning: HUGE.SH: archiver reached the file-size limit of 1048576 bytes, no "
            "description taken\n"
            "Warning: HANG.SH: archiver still running after 1 s, killed, no description taken\n");
  EXPECT_LT(took, std::chrono::seconds(10));
  // The helper went with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(fs::exists(dir_ / "LATE"));
  // A name that would break a report line is shown in caret notation.
  fs::copy_file("HUGE.SH", "A\nB.SH");
  testing::internal::CaptureStdout();
  EXPECT_EQ(extract("A\nB.SH", true, limits), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: A^JB.SH: archiver reached the file-size limit of 1048576 bytes, no "
            "description taken\n");
}

}  // namespace
}  // namespace zub
