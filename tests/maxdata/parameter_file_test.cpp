// Tests of the parameter file: both layouts, the ".PRM" default extension, and damaged files.
#include "maxdata/parameter_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "board_files.h"
#include "fixture_paths.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::Damage;
using test::putWord;

using test::TempDir;
using test::writeFile;

// The flags 0x0041 lack the 0x0200 bit that the other tests pair with defaultDirDates being true.
test::ParameterSpec dosSpec() {
  return {0x0041, "C:\\MAX\\", "ACCESS", "C:\\SQUISH\\ECHOTOSS.LOG", "C:\\MAX\\FAREA"};
}

TEST(ParameterFileTest, ReadsTheUnixPortLayoutByItsHeapOffset) {
  ParameterFile params;
  // The name without extension gets ".PRM"; the file on disk is max.prm.
  ASSERT_TRUE(params.load(test::unixFixtureDir() + "max"));
  EXPECT_TRUE(params.loaded());
  EXPECT_EQ(params.layout(), BoardLayout::Unix);
  // 0x0241 includes 0x0200, and defaultDirDates is expected to be true for it.
  EXPECT_EQ(params.boardFlags(), 0x0241);
  EXPECT_TRUE(params.defaultDirDates());
  EXPECT_EQ(params.systemPath(), "/var/max/");
  EXPECT_EQ(params.accessFileName(), "/var/max/etc/access");
  EXPECT_EQ(params.echoTossLogName(), "/var/max/log/echotoss.log");
  EXPECT_EQ(params.areaFileName(), "/var/max/etc/farea");
}

TEST(ParameterFileTest, ReadsTheDosLayout) {
  TempDir dir;
  writeFile(dir / "MAX.PRM", test::dosParameterFile(dosSpec()));
  ParameterFile params;
  ASSERT_TRUE(params.load(dir / "MAX"));
  EXPECT_EQ(params.layout(), BoardLayout::Dos);
  EXPECT_EQ(params.boardFlags(), 0x0041);
  EXPECT_FALSE(params.defaultDirDates());
  EXPECT_EQ(params.systemPath(), "C:\\MAX\\");
  EXPECT_EQ(params.accessFileName(), "ACCESS");
  EXPECT_EQ(params.echoTossLogName(), "C:\\SQUISH\\ECHOTOSS.LOG");
  EXPECT_EQ(params.areaFileName(), "C:\\MAX\\FAREA");
}

TEST(ParameterFileTest, KeepsMixedPathTextAndEmptyStringsAsStored) {
  TempDir dir;
  // 0x0200 alone is enough for defaultDirDates. The mixed separators and the empty log name go
  // through the heap unchanged.
  test::ParameterSpec spec{0x0200, "C:\\MAX\\/", "C:\\MAX\\/ACCESS", "", "C:\\MAX\\/FAREA"};
  writeFile(dir / "MAX.PRM", test::dosParameterFile(spec));
  ParameterFile params;
  ASSERT_TRUE(params.load(dir / "MAX.PRM"));
  EXPECT_TRUE(params.defaultDirDates());
  EXPECT_EQ(params.systemPath(), "C:\\MAX\\/");
  EXPECT_EQ(params.accessFileName(), "C:\\MAX\\/ACCESS");
  EXPECT_EQ(params.echoTossLogName(), "");
  EXPECT_EQ(params.areaFileName(), "C:\\MAX\\/FAREA");
}

TEST(ParameterFileTest, AppendsPrmOnlyWhenTheFileNameHasNoExtension) {
  TempDir dir;
  std::string file = test::dosParameterFile(dosSpec());
  writeFile(dir / "MAX.CTL", file);
  // The file is written under a '/' path but loaded below through a '\\' separator, and both are
  // expected to reach the same file.
  writeFile(dir / "MAX.V3/MAX.PRM", file);
  ParameterFile params;
  EXPECT_TRUE(params.load(dir / "MAX.CTL"));
  // The only dot lies in a directory name: ".PRM" is appended.
  EXPECT_TRUE(params.load(dir / "MAX.V3\\MAX"));
  // With an extension of its own the name is used unchanged: MAX.CTL.PRM does not exist.
  writeFile(dir / "OTHER.PRM", file);
  // This fails even though OTHER.PRM exists, because a name with its own extension is never given
  // ".PRM".
  EXPECT_FALSE(params.load(dir / "OTHER.CTL"));
}

class DamagedParameterFileTest : public testing::TestWithParam<Damage> {};

TEST_P(DamagedParameterFileTest, FailsToLoadAndStaysEmpty) {
  TempDir dir;
  std::string file = test::dosParameterFile(dosSpec());
  GetParam().apply(file);
  writeFile(dir / "MAX.PRM", file);
  ParameterFile params;
  EXPECT_FALSE(params.load(dir / "MAX")) << GetParam().what;
  EXPECT_FALSE(params.loaded());
  EXPECT_EQ(params.areaFileName(), "");
  // After a failed load the getters return empty values: "" and 0.
  EXPECT_EQ(params.boardFlags(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedParameterFileTest,
    testing::Values(
        Damage{"empty file", [](std::string& f) { f.clear(); }},
        Damage{"id not M", [](std::string& f) { f[0] = 'm'; }},
        Damage{"version 8", [](std::string& f) { f[1] = 8; }},
        Damage{"version 10", [](std::string& f) { f[1] = 10; }},
        Damage{"only id and version", [](std::string& f) { f.resize(2); }},
        Damage{"heap offset beyond the file", [](std::string& f) { putWord(f, 2, 0xFFFF); }},
        Damage{"heap offset at the end of the file",
               [](std::string& f) { putWord(f, 2, static_cast<uint16_t>(f.size())); }},
        Damage{"file ends before the last field",
               [](std::string& f) {
                 // The heap moves to 600 and the file is cut at 700. Every field offset below 829
                 // is still inside the file, but the area-name offset at 825 is not.
                 putWord(f, 2, 600);
                 f.resize(700);
               }},
        Damage{"string offset beyond the file",
               [](std::string& f) { putWord(f, test::DosAreaFileNameAt, 0x7FFF); }},
        Damage{"last string unterminated", [](std::string& f) { f.pop_back(); }}));

TEST(ParameterFileTest, MissingFileFailsAndAFailedReloadEmptiesTheObject) {
  TempDir dir;
  writeFile(dir / "MAX.PRM", test::dosParameterFile(dosSpec()));
  ParameterFile params;
  ASSERT_TRUE(params.load(dir / "MAX"));
  // A failed load of another file clears what the earlier successful load stored.
  EXPECT_FALSE(params.load(dir / "NONE"));
  EXPECT_FALSE(params.loaded());
  EXPECT_EQ(params.systemPath(), "");
}

}  // namespace
}  // namespace zub
