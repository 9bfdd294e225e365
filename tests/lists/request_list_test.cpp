// The OkFile request list: header files, magic-name lines (newest match, password form,
// warnings, the empty line after each magic file), the index line and the per-area lines.
#include "lists/request_list.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "base/fatal_exit.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

// Each test gets its own temporary directory, and the OkFile path set in SetUp points inside it,
// so every test starts with no ok.lst.
class RequestList : public testing::Test {
 protected:
  void SetUp() override { section.okFilePath = dir / "ok.lst"; }
  // The drive-map test maps X to the temporary directory; clearing the mappings here keeps that
  // mapping from reaching later tests.
  void TearDown() override { clearDriveMappings(); }

  // Writes a file of the area with modification time `modified` (calendar seconds).
  void addFile(const std::string& relative, uint32_t modified) {
    test::writeFile(dir / relative, "data");
    // Access and modification time are both set to `modified`. The newest match for a magic line
    // is picked by these times, so each test sets its order through them.
    const utimbuf times{static_cast<time_t>(modified), static_cast<time_t>(modified)};
    ASSERT_EQ(utime((dir / relative).c_str(), &times), 0);
  }

  // Creates the request list and puts it in place, returning what it reported on the console.
  std::string create(std::string_view systemPath = "C:\\MAX\\") {
    // Stdout is captured across both creation and publish, so the returned text holds the messages
    // of both steps.
    testing::internal::CaptureStdout();
    const auto list = createRequestList(section, systemPath);
    EXPECT_TRUE(list->publish(false));
    return testing::internal::GetCapturedStdout();
  }

  std::string okFile() const { return test::readFile(*section.okFilePath); }

  test::TempDir dir;
  ListSection section;
};

// Of the files matching zub*.zip, zub_1.41.zip is the newest (1'700'000'100 against
// 1'700'000'000). The newer .zub_hidden.zip and ZUB_ZIP.TXT do not match, and the directory
// zub_dir.zip, whose time is the current one, is not taken either.
TEST_F(RequestList, WritesHeadersMagicLinesAndWarnings) {
  addFile("files/ZUB_140.ZIP", 1'700'000'000);
  addFile("files/zub_1.41.zip", 1'700'000'100);
  addFile("files/.zub_hidden.zip", 1'800'000'000);
  addFile("files/ZUB_ZIP.TXT", 1'800'000'000);
  std::filesystem::create_directory(dir / "files/zub_dir.zip");
  test::writeFile(dir / "header", "Request list\r\n");
  // A missing header only gives an error on the console, and the list is still written; the
  // header's text comes first, then an empty line.
  section.okHeaders = {dir / "header", dir / "no-such-header"};
  const std::string spec = dir / "files/zub*.zip";
  // The comment line and the blank line are skipped, blanks and tabs both separate fields, and the
  // third field becomes "!pass" with the rest dropped. NONE matches nothing and gives a warning;
  // ONLYNAME has no specification and gives neither a line nor a message.
  test::writeFile(dir / "magic1",
                  "; the program\r\n"
                  "  ZUB\t" + spec + "\r\n"
                  "SECRET " + spec + "  pass  further fields\r\n"
                  "NONE " + (dir / "files/*.arj") + "\r\n"
                  "ONLYNAME\r\n"
                  "\r\n");
  test::writeFile(dir / "magic2", ";only a comment\n");
  section.magicFiles = {dir / "magic1", dir / "no-such-magic", dir / "magic2"};

  const std::string newest = dir / "files/zub_1.41.zip";
  EXPECT_EQ(create(), "Creating " + *section.okFilePath + "\n"
                      "Error: Can't open " + (dir / "no-such-header") + "\n"
                      "  " + (dir / "no-such-header") + ": No such file or directory\n"
                      "Magic  : ZUB " + newest + "\n"
                      "Magic *: SECRET " + newest + "\n"
                      "Warning: No " + (dir / "files/*.arj") + " for magic NONE\n"
                      "Error: Can't open " + (dir / "no-such-magic") + "\n"
                      "  " + (dir / "no-such-magic") + ": No such file or directory\n");
  // One empty line follows magic1 and one follows magic2; the missing magic file adds none.
  EXPECT_EQ(okFile(), "Request list\r\n\r\n"
                      "@ZUB " + newest + "\r\n"
                      "@SECRET !pass " + newest + "\r\n"
                      "\r\n"
                      "\r\n");
}

// The specification reaches the disk through the X drive and matches regardless of letter case.
// The written line keeps the drive and directories as given, but the name is spelled as on disk
// and is the newer of the two matches.
TEST_F(RequestList, NamesTheFileAsTheDirectoryHoldsIt) {
  // A DOS specification through the drive map, in another letter case than the disk.
  addFile("Files/New/Util-2.ZIP", 1'700'000'000);
  addFile("Files/New/util-1.zip", 1'600'000'000);
  setDriveMapping('X', dir.path().string());
  test::writeFile(dir / "magic", "UTIL X:\\FILES\\NEW\\UTIL-?.Z*\n");
  section.magicFiles = {dir / "magic"};
  create();
  EXPECT_EQ(okFile(), "@UTIL X:\\FILES\\NEW\\Util-2.ZIP\r\n\r\n");
}

TEST_F(RequestList, OfEqualTimesTheFirstNameInByteOrderStays) {
  // 1000 and 1001 are one time for the DOS file system, which keeps even seconds.
  addFile("b.zip", 1'700'000'001);
  addFile("a.zip", 1'700'000'000);
  addFile("c.zip", 1'700'000'000);
  // An upper-case pattern matches the lower-case names on disk.
  test::writeFile(dir / "magic", "M " + (dir / "*.ZIP") + "\n");
  section.magicFiles = {dir / "magic"};
  create();
  EXPECT_EQ(okFile(), "@M " + (dir / "a.zip") + "\r\n\r\n");
}

TEST_F(RequestList, ReadsMagicLinesUpTo255Characters) {
  addFile("a.zip", 1'700'000'000);
  // The spaces pad the first line to exactly 255 characters, so "pw" starts at the 256th and is
  // dropped; the next line is read normally and keeps its password pw2.
  const std::string start = "M " + (dir / "a.zip");
  // The password begins after character 255: it is cut away with the rest of the line.
  test::writeFile(dir / "magic", start + std::string(255 - start.size(), ' ') + "pw\n" +
                                     "N " + (dir / "a.zip") + " pw2\n");
  section.magicFiles = {dir / "magic"};
  create();
  EXPECT_EQ(okFile(), "@M " + (dir / "a.zip") + "\r\n@N !pw2 " + (dir / "a.zip") + "\r\n\r\n");
}

TEST_F(RequestList, MasterIndexModeEndsWithTheIndexLine) {
  addFile("a.zip", 1'700'000'000);
  test::writeFile(dir / "magic", "A " + (dir / "a.zip") + "\n");
  section.magicFiles = {dir / "magic"};
  section.okMode = OkMaxFiles;
  create("C:\\MAX\\");
  // The index line is "*" followed by the system path as given, with "UniFiles.Idx" appended
  // directly. It comes after the empty line that ends the magic file.
  EXPECT_EQ(okFile(), "@A " + (dir / "a.zip") + "\r\n\r\n*C:\\MAX\\UniFiles.Idx\r\n");
}

// When the OkFile's directory does not exist, createRequestList reports the failed open and leaves
// through a FatalExit carrying ExitListCreate, so nothing after the call runs.
TEST_F(RequestList, CannotBeCreated) {
  section.okFilePath = dir / "missing/ok.lst";
  testing::internal::CaptureStdout();
  try {
    createRequestList(section, "");
    ADD_FAILURE() << "no fatal exit";
  } catch (const FatalExit& fatal) {
    EXPECT_EQ(fatal.code(), ExitListCreate);
  }
  const std::string path = *section.okFilePath;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating " + path + "\nError: Can't open " + path + "\n  " + path +
                ": No such file or directory\n");
}

// OkWildcard appends "*.*" to the path as given, OkDirsOnly drops the trailing separator, and
// OkDirsSlash keeps it; backslash and slash both count. An empty path gives "*.*" or an empty
// line, and OkMaxFiles writes no area line.
TEST_F(RequestList, AreaLineOfEachMode) {
  struct Case {
    OkMode mode;
    std::string expected;
  };
  const Case cases[] = {
      {OkWildcard, "C:\\FILES\\UTIL\\*.*\r\n/srv/files/*.*\r\n*.*\r\n"},
      {OkDirsOnly, "C:\\FILES\\UTIL\r\n/srv/files\r\n\r\n"},
      {OkDirsSlash, "C:\\FILES\\UTIL\\\r\n/srv/files/\r\n\r\n"},
      {OkMaxFiles, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    section.okMode = c.mode;
    // The file is emptied for each case so that only this mode's lines are compared.
    test::writeFile(*section.okFilePath, "");
    SectionLists lists(section);
    // writeRequestListAreaLine writes through lists.okStream, so the stream must be open and set
    // before the calls.
    const auto okStream = openShared(*section.okFilePath, "at", Sharing::DenyWrite, 0);
    ASSERT_TRUE(okStream);
    lists.okStream = okStream.get();
    writeRequestListAreaLine(lists, "C:\\FILES\\UTIL\\");
    writeRequestListAreaLine(lists, "/srv/files/");
    writeRequestListAreaLine(lists, "");
    // Closing flushes the buffered lines before the file is read back.
    ASSERT_TRUE(okStream->close());
    EXPECT_EQ(okFile(), c.expected);
  }
}

}  // namespace
}  // namespace zub
