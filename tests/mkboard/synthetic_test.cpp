// mkboard's synthetic mode run as a program: the shares of missing files and orphans, names on
// disk in lower case against upper-case board data, reproducibility, and refused settings.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zub::test::readFile;
using zub::test::TempDir;

// The file names catalogued in `catalogue` (the first word of each entry line).
std::set<std::string> cataloguedNames(const std::string& catalogue) {
  std::set<std::string> names;
  size_t start = 0;
  while (start < catalogue.size()) {
    // Entries are split on CRLF. A last line without CRLF is still taken, and start then passes
    // the end, which stops the loop.
    size_t end = catalogue.find("\r\n", start);
    if (end == std::string::npos) end = catalogue.size();
    const std::string line = catalogue.substr(start, end - start);
    // Lines starting with a blank (continuations) or '-' (comments) hold no file name.
    if (!line.empty() && line[0] != ' ' && line[0] != '-') {
      names.insert(line.substr(0, line.find(' ')));
    }
    start = end + 2;
  }
  return names;
}

// The names of the regular files in `directory` other than its catalogue.
std::set<std::string> namesOnDisk(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Both spellings of the catalogue are skipped, since case=lower writes files.bbs.
    if (entry.is_regular_file() && name != "FILES.BBS" && name != "files.bbs") names.insert(name);
  }
  return names;
}

std::string upperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

zub::test::ProcessResult synthetic(const fs::path& output, std::vector<std::string> settings) {
  // --synthetic and the output directory go before the key=value settings.
  settings.insert(settings.begin(), {"--synthetic", output.string()});
  return zub::test::runProcess(MKBOARD_BINARY, settings);
}

struct ShareCase {
  const char* name;
  const char* missing;
  const char* orphans;
  size_t onDisk;      // files on disk in each of the areas
  size_t catalogued;  // catalogue entries in each
};

class SyntheticShares : public testing::TestWithParam<ShareCase> {};

TEST_P(SyntheticShares, CataloguesAndDirectoriesHoldTheirShares) {
  const ShareCase& c = GetParam();
  TempDir dir;
  const auto result = synthetic(dir / "board", {"areas=3", "files=40", "divisions=2",
                                                std::string("missing=") + c.missing,
                                                std::string("orphans=") + c.orphans});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* area : {"A00001", "A00002", "A00003"}) {
    const fs::path directory = fs::path(dir / "board") / "c/FILES" / area;
    const std::set<std::string> disk = namesOnDisk(directory);
    const std::set<std::string> catalogue = cataloguedNames(readFile(directory / "FILES.BBS"));
    EXPECT_EQ(disk.size(), c.onDisk) << area;
    EXPECT_EQ(catalogue.size(), c.catalogued) << area;
    // The sets are compared only when the counts agree; in the 100% cases one side is empty.
    if (c.onDisk == c.catalogued) {
      EXPECT_EQ(disk, catalogue) << area;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, SyntheticShares,
                         testing::Values(ShareCase{"AllListed", "0", "0", 40, 40},
                                         ShareCase{"AllMissing", "100", "0", 0, 40},
                                         ShareCase{"AllOrphans", "0", "100", 40, 0}),
                         [](const testing::TestParamInfo<ShareCase>& info) {
                           return info.param.name;
                         });

TEST(Synthetic, LowerCaseOnDiskUnderUpperCaseBoardDataAndTheSameSeedWritesTheSameBoard) {
  TempDir dir;
  const std::vector<std::string> settings = {"areas=2",        "files=30",    "case=lower",
                                             "now=1790000000", "desc=10-200", "seed=7"};
  // Two runs with the same seed and now write into separate directories so their files can be
  // compared.
  ASSERT_EQ(synthetic(dir / "one", settings).exitCode, 0);
  ASSERT_EQ(synthetic(dir / "two", settings).exitCode, 0);
  const fs::path area = fs::path(dir / "one") / "c/files/a00001";
  ASSERT_TRUE(fs::exists(fs::path(dir / "one") / "c/max/max.prm"));
  const std::set<std::string> disk = namesOnDisk(area);
  std::set<std::string> upper;
  for (const std::string& name : disk) {
    // A disk name must change when upper-cased, so it has to contain a lower-case letter.
    EXPECT_NE(name, upperCased(name));
    upper.insert(upperCased(name));
  }
  EXPECT_EQ(upper, cataloguedNames(readFile(area / "files.bbs")));
  EXPECT_EQ(readFile(area / "files.bbs"),
            readFile(fs::path(dir / "two") / "c/files/a00001/files.bbs"));
  EXPECT_EQ(readFile(fs::path(dir / "one") / "c/max/farea.dat"),
            readFile(fs::path(dir / "two") / "c/max/farea.dat"));
}

TEST(Synthetic, RefusedSettingsExitWithOne) {
  TempDir dir;
  for (const char* setting :
       {"bogus=1", "areas=0", "missing=60 orphans=50", "desc=9-3", "paths=vms", "files"}) {
    std::vector<std::string> words;
    std::string text = setting;
    // Using <= makes the last word get pushed too. After it, start becomes size + 1 and the loop
    // ends.
    for (size_t start = 0; start <= text.size();) {
      size_t blank = text.find(' ', start);
      if (blank == std::string::npos) blank = text.size();
      words.push_back(text.substr(start, blank - start));
      start = blank + 1;
    }
    const auto result = synthetic(dir / "board", words);
    EXPECT_EQ(result.exitCode, 1) << setting;
    EXPECT_NE(result.err.find("mkboard: "), std::string::npos) << setting;
  }
  // A missing output directory exits with 2, apart from the 1 of refused settings.
  EXPECT_EQ(zub::test::runProcess(MKBOARD_BINARY, {"--synthetic"}).exitCode, 2);
}

}  // namespace
