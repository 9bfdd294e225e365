// The scratch directory: where it is made and how, emptying it of whatever an archiver left
// (links followed nowhere, directories without permissions, FIFOs, deep trees), reading only
// regular files from it, its removal, and the removal of what killed runs left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Every test makes its scratch directories under a TMPDIR of its own.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  ScratchDirectoryTest() {
    const char* saved = getenv("TMPDIR");
    if (saved != nullptr) saved_ = saved;
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  ~ScratchDirectoryTest() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // The names in TMPDIR.
  std::vector<std::string> parentEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp;
  TempDir outside;
  std::optional<std::string> saved_;
};

TEST_F(ScratchDirectoryTest, IsPrivateUnderTmpdirAndGoesWithEverythingInIt) {
  std::string path;
  {
    const auto scratch = ScratchDirectory::create();
    ASSERT_TRUE(scratch);
    path = scratch->path();
    EXPECT_EQ(fs::path(path).parent_path(), tmp.path());
    EXPECT_EQ(fs::path(path).filename().string().rfind("zub-scratch.", 0), 0u);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    writeFile(path + "/left/behind", "x");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  unsetenv("TMPDIR");
  EXPECT_EQ(ScratchDirectory::parentDirectory(), "/tmp");
}

TEST_F(ScratchDirectoryTest, ClearingRemovesAnythingAndFollowsNoLink) {
  const auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch);
  const std::string in = scratch->path();
  writeFile(outside / "victim/secret", "keep me");
  writeFile(in + "/FILE_ID.DIZ", "text");
  fs::create_symlink(outside / "victim", in + "/dirlink");
  fs::create_symlink(outside / "victim/secret", in + "/filelink");
  fs::create_symlink("/dev/zero", in + "/zero");
  ASSERT_EQ(mkfifo((in + "/fifo").c_str(), 0600), 0);
  writeFile(in + "/locked/inner/file", "x");
  chmod((in + "/locked/inner").c_str(), 0);
  chmod((in + "/locked").c_str(), 0);
  // Deeper than a path can name (and than descriptors would allow if every level were held open).
  int level = open(in.c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 2100 && level >= 0; ++depth) {
    ASSERT_EQ(mkdirat(level, "d", 0700), 0);
    const int below = openat(level, "d", O_RDONLY | O_DIRECTORY);
    close(level);
    level = below;
  }
  ASSERT_GE(level, 0);
  const int bottom = openat(level, "bottom", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(bottom, 0);
  close(bottom);
  close(level);

  EXPECT_TRUE(scratch->clear());
  EXPECT_TRUE(fs::is_empty(in));
  EXPECT_EQ(readFile(outside / "victim/secret"), "keep me");
  // Usable again at once.
  writeFile(in + "/again", "x");
  EXPECT_TRUE(scratch->clear());
  EXPECT_TRUE(fs::is_empty(in));
}

TEST_F(ScratchDirectoryTest, OnlyARegularFileIsOpenedInAnyLetterCase) {
  const auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch);
  const std::string in = scratch->path();
  uint64_t size = 0;

  writeFile(in + "/file_id.diz", "lower\r\ncase\r\n");
  auto file = scratch->openRegularFile("File_Id.Diz", size);
  ASSERT_TRUE(file);
  std::string text(100, '\0');
  text.resize(file->read(text.data(), text.size()));
  EXPECT_EQ(text, "lower\ncase\n");  // text mode
  EXPECT_EQ(size, 13u);

  // The exact spelling first, else the first in byte order.
  writeFile(in + "/FILE_ID.DIZ", "upper");
  file = scratch->openRegularFile("File_Id.Diz", size);
  ASSERT_TRUE(file);
  EXPECT_EQ(size, 5u);
  writeFile(in + "/File_Id.Diz", "exact!");
  EXPECT_TRUE(scratch->openRegularFile("File_Id.Diz", size));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(scratch->clear());

  writeFile(outside / "secret", "PRIVATE");
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"link to a file", [&](const std::string& p) { fs::create_symlink(outside / "secret", p); }},
      {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    c.make(in + "/FILE_ID.DIZ");
    EXPECT_FALSE(scratch->openRegularFile("File_Id.Diz", size)) << c.what;
    ASSERT_TRUE(scratch->clear()) << c.what;
  }
  EXPECT_FALSE(scratch->openRegularFile("File_Id.Diz", size));
}

TEST_F(ScratchDirectoryTest, LinksPointToAbsolutePaths) {
  const auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch);
  writeFile(outside / "upload.zip", "archive");
  const fs::path previous = fs::current_path();
  fs::current_path(outside.path());
  EXPECT_TRUE(scratch->link("upload.zip", "upload.zip"));
  fs::current_path(previous);
  EXPECT_EQ(fs::read_symlink(scratch->path() + "/upload.zip"), outside / "upload.zip");
  EXPECT_FALSE(scratch->link("upload.zip", "again"));  // the name is taken
}

TEST_F(ScratchDirectoryTest, LeftoversOfKilledRunsGoThoseInUseOrNotOursStay) {
  writeFile(outside / "victim", "keep me");
  // Left by a killed run: private, unlocked, with a link and a directory without permissions.
  const std::string left = tmp / "zub-scratch.LEFT01";
  writeFile(left + "/sub/FILE_ID.DIZ", "x");
  fs::create_symlink(outside / "victim", left + "/link");
  chmod((left + "/sub").c_str(), 0);
  chmod(left.c_str(), 0700);
  // In use by a live run, which holds its lock.
  const std::string live = tmp / "zub-scratch.LIVE01";
  fs::create_directory(live);
  chmod(live.c_str(), 0700);
  const int held = open(live.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Not made by a run: open to others, a plain file, a link to a directory of somebody's.
  const std::string shared = tmp / "zub-scratch.OPEN01";
  fs::create_directory(shared);
  chmod(shared.c_str(), 0755);
  writeFile(tmp / "zub-scratch.FILE01", "x");
  fs::create_directory_symlink(outside.path(), tmp / "zub-scratch.LINK01");
  writeFile(tmp / "other", "x");

  const auto scratch = ScratchDirectory::create();
  ASSERT_TRUE(scratch);
  const std::string own = fs::path(scratch->path()).filename().string();
  std::vector<std::string> expected{"other",         "zub-scratch.FILE01", "zub-scratch.LINK01",
                                    "zub-scratch.LIVE01", "zub-scratch.OPEN01", own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(parentEntries(), expected);
  EXPECT_EQ(readFile(outside / "victim"), "keep me");
  close(held);
}

}  // namespace
}  // namespace zub
