// The cache of directory listings behind the lookup of names without regard to letter case: it
// keeps only a few listings, and a directory whose listing gave way is read again when needed.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::TempDir;
using test::writeFile;

TEST(ListingCache, ManyDirectoriesStillResolveAfterTheirListingsGaveWay) {
  TempDir dir;
  constexpr int kDirectories = 80;  // more than the cache keeps
  for (int i = 0; i < kDirectories; ++i) {
    const std::string sub = dir / ("d" + std::to_string(i));
    ASSERT_TRUE(makeDirectory(sub));
    writeFile(sub + "/file" + std::to_string(i) + ".zip", "x");
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kDirectories; ++i) {
      const std::string number = std::to_string(i);
      EXPECT_EQ(hostPath(dir / ("D" + number + "/FILE" + number + ".ZIP")),
                dir / ("d" + number + "/file" + number + ".zip"))
          << "round " << round << ", directory " << i;
    }
  }
  // A file added to a directory whose listing was read before is found too.
  writeFile(dir / "d0/late.txt", "y");
  EXPECT_EQ(hostPath(dir / "D0/LATE.TXT"), dir / "d0/late.txt");
}

}  // namespace
}  // namespace zub
