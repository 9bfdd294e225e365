// The run lock ZubRun.Lck: taken and kept, waited for while another run holds it, refused with
// exit code 6 when the other run does not end in time or the file cannot be had at all.
#include "driver/run_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/fatal_exit.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

TEST(RunLock, IsHeldWhileOpenAndTheFileStays) {
  test::TempDir dir;
  const std::string system = dir / "";
  {
    auto lock = takeRunLock(system, 0);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(openShared(dir / "ZubRun.Lck", "rb", Sharing::Exclusive, 0));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "ZubRun.Lck"));
  EXPECT_TRUE(takeRunLock(system, 0));
}

TEST(RunLock, WaitsForAnotherRunToEnd) {
  test::TempDir dir;
  test::writeFile(dir / "ZubRun.Lck", "");
  test::LockHolder otherRun(dir / "ZubRun.Lck", true, 2);
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(takeRunLock(dir / "", 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(RunLock, EndsTheRunWithSixWhenItCannotBeHad) {
  test::TempDir dir;
  test::writeFile(dir / "held/ZubRun.Lck", "");
  test::LockHolder otherRun(dir / "held/ZubRun.Lck", true, 3);
  struct Case {
    std::string systemPath;
    std::string message;
  };
  const Case cases[] = {
      {dir / "held/", "Another ZUB run holds " + dir / "held/ZubRun.Lck" + "\n"},
      {dir / "absent/",
       "Error: Can't create " + dir / "absent/ZubRun.Lck" + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemPath);
    testing::internal::CaptureStdout();
    EXPECT_EQ(test::fatalCode([&] { takeRunLock(c.systemPath, 1); }), ExitOtherRun);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

}  // namespace
}  // namespace zub
