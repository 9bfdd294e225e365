// The busy semaphore FileBase.Bsy: taken and removed, refused while another program holds it,
// waited for, and the time-out that ends the run.
#include "filebase/busy_semaphore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/fatal_exit.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

// An extension already spelled Bsy is kept as written; any other extension is replaced by BSY, and
// a name without one gets .BSY added.
TEST(BusySemaphore, TheExtensionReadsBsy) {
  EXPECT_EQ(BusySemaphore("C:\\MAX\\FileBase.Bsy").path(), "C:\\MAX\\FileBase.Bsy");
  EXPECT_EQ(BusySemaphore("/max/filebase.sem").path(), "/max/filebase.BSY");
  EXPECT_EQ(BusySemaphore("/max/FileBase").path(), "/max/FileBase.BSY");
}

// A semaphore file already on disk is taken over as it is, its content untouched, and
// releaseSemaphore then deletes it.
TEST(BusySemaphore, ALeftoverFileIsTakenAndRemovedAtRelease) {
  TempDir dir;
  writeFile(dir / "FileBase.Bsy", "left over");
  BusySemaphore semaphore(dir / "FileBase.Bsy");
  // Constructing only names the file; holding starts with a successful acquireSemaphore.
  EXPECT_FALSE(semaphore.held());
  ASSERT_EQ(semaphore.acquireSemaphore(0), SemaphoreResult::Held);
  EXPECT_EQ(readFile(dir / "FileBase.Bsy"), "left over");
  semaphore.releaseSemaphore();
  EXPECT_FALSE(semaphore.held());
  EXPECT_FALSE(std::filesystem::exists(dir / "FileBase.Bsy"));
}

TEST(BusySemaphore, WhileHeldEveryOtherOpenFailsAndAnEarlyEndLeavesTheFile) {
  TempDir dir;
  {
    BusySemaphore semaphore(dir / "FileBase.Bsy");
    ASSERT_EQ(semaphore.acquireSemaphore(0), SemaphoreResult::Held);
    // While the semaphore is held, even a reader that only asks to deny writers is refused.
    EXPECT_FALSE(openShared(dir / "FileBase.Bsy", "rb", Sharing::DenyWrite, 0));
    BusySemaphore other(dir / "FileBase.Bsy");
    EXPECT_EQ(other.acquireSemaphore(1), SemaphoreResult::NotHeld);
  }
  // Leaving scope without releaseSemaphore lets go of the file but leaves it on disk, and the next
  // acquire takes it at once.
  EXPECT_TRUE(std::filesystem::exists(dir / "FileBase.Bsy"));
  BusySemaphore next(dir / "FileBase.Bsy");
  EXPECT_EQ(next.acquireSemaphore(0), SemaphoreResult::Held);
}

TEST(BusySemaphore, TheRunWaitsForAnotherProgramToLetGo) {
  TempDir dir;
  writeFile(dir / "FileBase.Bsy", "");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child holds the file open as another program of the board would; the pipe byte tells the
  // parent the open has happened before it starts waiting.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Another program of the board reading the semaphore file for three seconds.
    auto file = openShared(dir / "FileBase.Bsy", "rb", Sharing::DenyWrite, 0);
    const char signal = file ? 'y' : 'n';
    (void)!write(ready[1], &signal, 1);
    sleep(3);
    // _exit ends the child without running the test framework's exit handlers.
    _exit(0);
  }
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);
  ASSERT_EQ(signal, 'y');

  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  // The system path ends in a separator, and the semaphore is FileBase.Bsy inside it.
  std::unique_ptr<BusySemaphore> semaphore = takeFileBaseSemaphore(dir.path().string() + "/", 30);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The busy notice is printed once and reads 15min whether 30 or 2 is passed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FileBase is BUSY: timeout in 15min\n");
  ASSERT_TRUE(semaphore && semaphore->held());
  // The child kept the file open for three seconds after signalling, so the take must have waited.
  EXPECT_GE(waited, std::chrono::seconds(1));
  int status = 0;
  waitpid(holder, &status, 0);
  semaphore->releaseSemaphore();
  EXPECT_FALSE(std::filesystem::exists(dir / "FileBase.Bsy"));
}

TEST(BusySemaphore, AHolderThatNeverLetsGoEndsTheRunWithFive) {
  TempDir dir;
  BusySemaphore holder(dir / "FileBase.Bsy");
  ASSERT_EQ(holder.acquireSemaphore(0), SemaphoreResult::Held);
  testing::internal::CaptureStdout();
  // A holder in this same process that never releases outlasts the wait, and the run then ends
  // with ExitFileBaseBusy after printing TimeOut !.
  EXPECT_EQ(fatalCode([&] { takeFileBaseSemaphore(dir.path().string() + "/", 2); }),
            ExitFileBaseBusy);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FileBase is BUSY: timeout in 15min\nTimeOut !\n");
}

// A semaphore that cannot be created for another reason than a holder is no busy file base: the
// run ends at once with the system's reason.
TEST(BusySemaphore, ASemaphoreThatCannotBeCreatedEndsTheRunAtOnceWithTheReason) {
  TempDir dir;
  std::filesystem::create_directories(dir / "taken/FileBase.Bsy");
  struct Case {
    std::string systemPath;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "absent/", "No such file or directory"},
      {dir / "taken/", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemPath);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    // No second argument is given, so the full wait applies; the elapsed-time check shows that
    // this failure ends the run at once.
    EXPECT_EQ(fatalCode([&] { takeFileBaseSemaphore(c.systemPath); }), ExitFileBaseBusy);
    // The full wait is 900 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Can't create " + c.systemPath + "FileBase.Bsy: " + c.reason + "\n");
  }
  // A missing directory is reported, not created.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

}  // namespace
}  // namespace zub::test
