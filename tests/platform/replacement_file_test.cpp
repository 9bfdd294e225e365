// ReplacementFile: the new content reaches the target whole or not at all, the old file's mode
// and group carry over, no link planted under either name is written through, the default
// sibling is a hidden name beside the target, and a device or directory is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

class ReplacementFileTest : public testing::Test {
 protected:
  std::unique_ptr<ReplacementFile> create(bool textMode = true) {
    return ReplacementFile::create(target, sibling, textMode);
  }

  TempDir dir;
  const std::string target = dir / "LIST.TXT";
  const std::string sibling = dir / ".LIST.TXT.new";
};

TEST_F(ReplacementFileTest, PublishReplacesTheTargetWholeAndKeepsItsMode) {
  writeFile(target, "old\r\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto file = create();
  ASSERT_TRUE(file);
  file->file().write("new line\n");
  EXPECT_EQ(readFile(target), "old\r\n");  // nothing shows before the rename
  EXPECT_TRUE(file->publish(true));
  EXPECT_EQ(readFile(target), "new line\r\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(sibling));
}

TEST_F(ReplacementFileTest, ANewTargetIsCreatedInBinaryMode) {
  auto file = create(false);
  ASSERT_TRUE(file);
  file->file().write("a\nb");
  EXPECT_TRUE(file->publish(false));
  EXPECT_EQ(readFile(target), "a\nb");
}

// A target found in another letter case is replaced under its own name; the program's own name
// (taken as written, nothing looked up) gets a file of its own beside it. The sibling is always
// created under its name as written.
TEST_F(ReplacementFileTest, TheTargetIsFoundInAnyLetterCaseUnlessItIsTheProgramsOwnName) {
  writeFile(dir / "list.txt", "old");
  writeFile(dir / ".list.txt.new", "a leftover in another letter case");
  for (const bool own : {false, true}) {
    auto file = ReplacementFile::create(
        target, sibling, false,
        own ? ReplacementFile::Naming::Own : ReplacementFile::Naming::AsFound);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::exists(sibling));
    file->file().write(own ? "as written" : "found");
    EXPECT_TRUE(file->publish(false));
  }
  EXPECT_EQ(readFile(dir / "list.txt"), "found");
  EXPECT_EQ(readFile(dir / "LIST.TXT"), "as written");
  EXPECT_EQ(readFile(dir / ".list.txt.new"), "a leftover in another letter case");
}

// A link planted under the sibling's name, or standing at the target, is replaced; what it points
// to stays as it was.
TEST_F(ReplacementFileTest, PlantedLinksAreReplacedNeverWrittenThrough) {
  for (const bool atSibling : {true, false}) {
    SCOPED_TRACE(atSibling ? "link at the sibling" : "link at the target");
    writeFile(dir / "victim", "precious");
    fs::remove(target);
    fs::create_symlink(dir / "victim", atSibling ? sibling : target);
    auto file = create();
    ASSERT_TRUE(file);
    file->file().write("new\n");
    EXPECT_TRUE(file->publish(false));
    EXPECT_EQ(readFile(dir / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readFile(target), "new\r\n");
  }
}

TEST_F(ReplacementFileTest, AFailedWriteLeavesTheTargetAndRemovesTheSibling) {
  writeFile(target, "old");
  auto file = create();
  ASSERT_TRUE(file);
  {
    const test::FileSizeLimit fullDisk(100);
    file->file().write(std::string(200000, 'x'));
    EXPECT_FALSE(file->publish(true));
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_FALSE(fs::exists(sibling));
}

TEST_F(ReplacementFileTest, AnUnpublishedSiblingGoesWithItsObjectUnlessKept) {
  writeFile(target, "old");
  create()->file().write("abandoned");
  EXPECT_FALSE(fs::exists(sibling));
  auto kept = create();
  kept->file().write("kept");
  ASSERT_TRUE(kept->complete(false));
  kept->keep();
  kept.reset();
  EXPECT_EQ(readFile(sibling), "kept");
  EXPECT_EQ(readFile(target), "old");
}

TEST_F(ReplacementFileTest, ADirectoryInTheSiblingsPlaceIsLeftAlone) {
  fs::create_directory(sibling);
  EXPECT_FALSE(create());
  EXPECT_EQ(lastFailureReason(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(sibling));
  EXPECT_FALSE(ReplacementFile::create(dir / "absent/LIST.TXT", true));
  EXPECT_EQ(lastFailureReason(), "No such file or directory");
}

// With Replaced::KeptAsSpare the replaced file stays under the sibling's name, and the next
// replacement writes over it in place; but only over a regular file of ours with no other name:
// a link, a second name of another file or a FIFO there is removed, never written through.
TEST_F(ReplacementFileTest, ASpareIsWrittenOverOnlyWhenItIsOnlyOurs) {
  const auto replace = [this](const std::string& text) {
    auto file = ReplacementFile::create(target, sibling, false, ReplacementFile::Naming::AsFound,
                                        ReplacementFile::Replaced::KeptAsSpare);
    if (!file) return false;
    file->file().write(text);
    return file->publish(false);
  };
  writeFile(target, "first, long as it is");
  ASSERT_TRUE(replace("second"));
  EXPECT_EQ(readFile(target), "second");
  EXPECT_EQ(readFile(sibling), "first, long as it is");
  const auto inode = [](const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t spare = inode(sibling);
  ASSERT_TRUE(replace("third"));
  EXPECT_EQ(inode(target), spare);
  EXPECT_EQ(readFile(target), "third");
  EXPECT_EQ(readFile(sibling), "second");

  writeFile(dir / "victim", "precious");
  for (const char* planted : {"link", "hard link", "fifo"}) {
    SCOPED_TRACE(planted);
    fs::remove(sibling);
    if (std::string(planted) == "link") fs::create_symlink(dir / "victim", sibling);
    if (std::string(planted) == "hard link") fs::create_hard_link(dir / "victim", sibling);
    if (std::string(planted) == "fifo") {
      ASSERT_EQ(mkfifo(sibling.c_str(), 0600), 0);
    }
    ASSERT_TRUE(replace(planted));
    EXPECT_EQ(readFile(target), planted);
    EXPECT_EQ(readFile(dir / "victim"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sibling)));
  }
}

// The name a file is found under in another letter case is kept, or, for programs that open names
// exactly, the name as written is taken and the earlier spelling goes (a regular file only).
TEST_F(ReplacementFileTest, TheNameAsWrittenReplacesAnotherSpelling) {
  for (const auto naming : {ReplacementFile::Naming::AsFound, ReplacementFile::Naming::AsWritten}) {
    const bool asWritten = naming == ReplacementFile::Naming::AsWritten;
    SCOPED_TRACE(asWritten ? "as written" : "as found");
    fs::remove_all(dir / "area");
    writeFile(dir / "area/FILES.DAT", "old");
    fs::permissions(dir / "area/FILES.DAT", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "area/FILES.DMP");
    // An index written by the board's own program beside two that an earlier run left.
    writeFile(dir / "area/files.idx", "board's");
    writeFile(dir / "area/FILES.IDX", "earlier");
    writeFile(dir / "area/Files.Idx", "earlier");
    for (const char* name : {"files.dat", "files.dmp", "files.idx"}) {
      auto file = ReplacementFile::create(dir / (std::string("AREA/") + name), false, naming);
      ASSERT_TRUE(file) << name;
      file->file().write("new");
      ASSERT_TRUE(file->publish(false)) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "area")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        asWritten
            ? std::vector<std::string>{"FILES.DMP", "files.dat", "files.dmp", "files.idx"}
            : std::vector<std::string>{"FILES.DAT", "FILES.DMP", "FILES.IDX", "Files.Idx",
                                       "files.idx"};
    EXPECT_EQ(names, expected);
    const fs::path dat = dir / (asWritten ? "area/files.dat" : "area/FILES.DAT");
    EXPECT_EQ(readFile(dat), "new");
    EXPECT_EQ(fs::status(dat).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(dir / "victim"), "precious");
  }
}

TEST(ReplacementSibling, IsAHiddenNameBesideTheTarget) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\LISTS\\ALL.TXT", "C:\\LISTS\\.ALL.TXT.new"},
      {"/srv/lists/all.txt", "/srv/lists/.all.txt.new"},
      {"C:\\MAX/MaxFiles.Idx", "C:\\MAX/.MaxFiles.Idx.new"},
      {"C:ALL.TXT", "C:.ALL.TXT.new"},
      {"all.txt", ".all.txt.new"},
  };
  for (const auto& [target, sibling] : cases) {
    EXPECT_EQ(ReplacementFile::replacementSiblingPath(target), sibling) << target;
  }
}

TEST_F(ReplacementFileTest, TheDefaultSiblingIsUsedWhenNoneIsNamed) {
  writeFile(target, "old");
  auto file = ReplacementFile::create(target, true);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->siblingPath(), sibling);
  EXPECT_TRUE(fs::exists(sibling));
  file->file().write("new\n");
  EXPECT_TRUE(file->publish(false));
  EXPECT_TRUE(file->placed());
  EXPECT_EQ(readFile(target), "new\r\n");
}

// NUL (a device) is written to directly, never renamed over; a directory, or a link to a device
// or a directory, is not a file to replace.
TEST_F(ReplacementFileTest, WhatIsNoFileIsNeverReplaced) {
  auto device = ReplacementFile::create("NUL", true);
  ASSERT_TRUE(device);
  device->file().write("gone\n");
  EXPECT_TRUE(device->publish(false));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists(".NUL.new"));

  fs::create_directory(dir / "directory");
  fs::create_symlink("/dev/null", dir / "to-device");
  fs::create_symlink(dir / "directory", dir / "to-directory");
  for (const char* name : {"directory", "to-device", "to-directory"}) {
    EXPECT_FALSE(ReplacementFile::create(dir / name, true)) << name;
    EXPECT_FALSE(fs::exists(dir / (std::string(".") + name + ".new"))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "to-device"));
}

// A file reached through a link: replacing what linkTarget gives keeps the link and changes the
// file it leads to.
TEST_F(ReplacementFileTest, ReplacingTheLinkTargetKeepsTheLink) {
  writeFile(dir / "real/LIST.TXT", "old");
  fs::create_symlink(dir / "real/LIST.TXT", target);
  EXPECT_EQ(linkTarget(target), fs::canonical(dir / "real/LIST.TXT").string());
  EXPECT_EQ(linkTarget(dir / "real/LIST.TXT"), dir / "real/LIST.TXT");
  auto file = ReplacementFile::create(linkTarget(target), true);
  ASSERT_TRUE(file);
  file->file().write("new\n");
  EXPECT_TRUE(file->publish(false));
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(readFile(target), "new\r\n");
  EXPECT_FALSE(fs::exists(dir / "real/.LIST.TXT.new"));
}

// A dry run writes each new file in its own directory, never beside the target; putting it in
// place leaves the target (and its spare) as they were, and copyTo shows what it would have been.
TEST_F(ReplacementFileTest, ADryRunPutsNothingInPlaceAndCanShowTheNewFile) {
  writeFile(target, "old\r\n");
  const std::string spare = dir / ".LIST.TXT.spare";
  writeFile(spare, "older");
  EXPECT_FALSE(isDryRun());
  {
    const std::unique_ptr<DryRun> dryRun = DryRun::begin();
    ASSERT_TRUE(dryRun);
    EXPECT_TRUE(isDryRun());
    EXPECT_FALSE(DryRun::begin()) << "one dry run at a time";
    auto file = ReplacementFile::create(target, spare, true, ReplacementFile::Naming::AsFound,
                                        ReplacementFile::Replaced::KeptAsSpare);
    ASSERT_TRUE(file);
    file->file().write("new line\n");
    ASSERT_TRUE(file->complete(false));
    EXPECT_TRUE(file->copyTo(dir / "shown.txt"));
    EXPECT_TRUE(file->putInPlace());
    EXPECT_FALSE(file->placed());
    EXPECT_EQ(readFile(dir / "shown.txt"), "new line\r\n");

    fs::create_symlink(dir / "LIST.TXT", dir / "planted");
    EXPECT_FALSE(file->copyTo(dir / "planted")) << "copyTo follows no link";
  }
  EXPECT_FALSE(isDryRun());
  EXPECT_EQ(readFile(target), "old\r\n");
  EXPECT_EQ(readFile(spare), "older");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{".LIST.TXT.spare", "LIST.TXT", "planted", "shown.txt"}));
}

}  // namespace
}  // namespace zub
