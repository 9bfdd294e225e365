// The duplicate report: which announcement areas get it, the group lines with the kept file
// marked, missing files, the NoAnnDupeTag and NoAnnDupePath filters, unknown areas and the total.
#include "announce/duplicate_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "../announce/composer_fixture.h"
#include "../maxdata/board_files.h"
#include "base/dates.h"

namespace zub::test {
namespace {

constexpr std::time_t May1Noon = 1588334400;  // 2020-05-01 12:00 UTC

class DuplicateReportTest : public ComposerTest {
 protected:
  // Each of the eight areas is numbered by its place in this loop, and that number is what
  // reportDuplicate receives; area 99 in the filter test lies outside 0 to 7 and cannot be looked
  // up.
  void SetUp() override {
    ComposerTest::SetUp();
    std::vector<AreaSpec> specs;
    for (int i = 0; i < 8; ++i) {
      AreaSpec spec;
      spec.name = "AREA" + std::to_string(i);
      spec.downloadPath = dir / ("files" + std::to_string(i) + "/");
      std::filesystem::create_directories(spec.downloadPath);
      specs.push_back(spec);
    }
    // areaDataFile fills offsets with where each record starts, and areaIndexFile is built from
    // them, so the data file must be written first.
    std::vector<uint32_t> offsets;
    writeFile(dir / "area.dat", areaDataFile(specs, 8, offsets));
    writeFile(dir / "area.idx", areaIndexFile(offsets));
  }

  // Each target is a *.MSG echomail area under dir/name; whether it takes the report depends on
  // its announce and noAnnounce lists, and the first test shows that "<dupes>" matches in any
  // case, that "*" does not select a target, and that a noAnnounce match wins over an announce
  // match.
  void addArea(const std::string& name, StringList announce, StringList noAnnounce = {}) {
    areas.push_back(makeArea(dir / name, AreaMsg | AreaEchomail));
    areas.back().announce = std::move(announce);
    areas.back().noAnnounce = std::move(noAnnounce);
  }

  void putFile(int area, const std::string& name, size_t size) {
    const std::string path = dir / ("files" + std::to_string(area) + "/" + name);
    writeFile(path, std::string(size, 'x'));
    // file_time_type runs on its own clock, so the system time is converted with from_sys; the
    // fixed time lets found() predict the date column.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
                                               std::chrono::system_clock::from_time_t(May1Noon)));
  }

  // One duplicate as the writer of the unique index hands it on: each group of equal names in
  // index order, the kept entry first.
  struct Duplicate {
    std::string_view name;
    uint16_t area;
    bool kept;
  };

  // Reports `duplicates` with the report on, closes it and returns what was written to the
  // console.
  std::string report(const std::vector<Duplicate>& duplicates) {
    DuplicateReport duplicateReport(settings, areas, echoTossLog);
    testing::internal::CaptureStdout();
    // The base name dir/"area" is where area.dat and area.idx were written in SetUp; opening
    // succeeds here because a target exists and the area data can be read.
    EXPECT_TRUE(duplicateReport.openDuplicateReport(dir / "area", BoardLayout::Dos));
    for (const Duplicate& d : duplicates) duplicateReport.reportDuplicate(d.name, d.area, d.kept);
    // The total line and the posting of the message to every target happen at close.
    duplicateReport.closeDuplicateReport();
    return testing::internal::GetCapturedStdout();
  }

  // Only the text part of each stored message is returned, in the order the messages were read,
  // with the echomail control lines split off.
  std::vector<std::string> texts(const std::string& name) {
    std::vector<std::string> result;
    for (const StoredMessage& m : readMsgArea(dir / name)) {
      result.push_back(splitEchoBody(m.body).text);
    }
    return result;
  }

  // A kept entry starts with an extra CR, so each group is set off by an empty line, and is marked
  // with '*' where the others get a space; the size is right-aligned in 7 columns and the area
  // name padded to 8, e.g. AREA3 becomes "AREA3   ".
  std::string found(bool kept, int area, const std::string& name, unsigned long size) {
    char line[400];
    const std::string path = dir / ("files" + std::to_string(area) + "/" + name);
    const std::string date = formatDate(static_cast<uint32_t>(May1Noon), globalDateStyle());
    std::snprintf(line, sizeof line, "%s%c %-12s %7lu %s  Area: %-8s\r", kept ? "\r" : "",
                  kept ? '*' : ' ', path.c_str(), size, date.c_str(),
                  ("AREA" + std::to_string(area)).c_str());
    return line;
  }
  // For a file that is not on disk, "<missing>" and padding take the place of the size and date
  // columns.
  std::string missing(bool kept, int area, const std::string& name) {
    char line[400];
    const std::string path = dir / ("files" + std::to_string(area) + "/" + name);
    std::snprintf(line, sizeof line, "%s%c %-12s <missing>         Area: %-8s\r", kept ? "\r" : "",
                  kept ? '*' : ' ', path.c_str(), ("AREA" + std::to_string(area)).c_str());
    return line;
  }
  // The total ends with the tear line and a terminating NUL, which is how the composer closes
  // every message text.
  static std::string total(unsigned long count) {
    return "\r\rTotal Dupes Removed from UniFiles.Idx: " + std::to_string(count) + "\r\r" +
           TearLine + '\0';
  }

  GlobalSettings settings;
  std::vector<AnnounceArea> areas;
};

TEST_F(DuplicateReportTest, TheKeptFileIsMarkedAndTheTotalCountsTheOthers) {
  addArea("dupes", {"<dupes>"});
  addArea("refuses", {"<DUPES>"}, {"<DUPES>"});
  addArea("everything", {"*"});
  addArea("second", {"UTIL", "<DUPES>"});
  putFile(3, "FOO.ZIP", 1234);
  putFile(5, "BAR.ZIP", 1);
  // FOO.ZIP exists only in area 3, so area 7's line shows it as missing; only the entry that was
  // not kept counts towards total(1).
  const std::string console = report({{"FOO.ZIP", 3, true}, {"FOO.ZIP", 7, false}});
  EXPECT_EQ(console, "Announcing in " + dir / "dupes" + "\nAnnouncing in " + dir / "second" + "\n");
  const std::string expected =
      found(true, 3, "FOO.ZIP", 1234) + missing(false, 7, "FOO.ZIP") + total(1);
  EXPECT_EQ(texts("dupes"), std::vector<std::string>{expected});
  EXPECT_EQ(texts("second"), std::vector<std::string>{expected});
  // Targets that take no report are never created on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "refuses"));
  EXPECT_FALSE(std::filesystem::exists(dir / "everything"));
}

TEST_F(DuplicateReportTest, FilteredEntriesGetNoLineButCount) {
  addArea("dupes", {"<DUPES>"});
  settings.noAnnDupeTag = {"AREA5"};
  std::string files7 = dir / "FILES7/";
  // The filter is given in upper case while the directory was made in lower case, yet area 7's
  // entry is still dropped, so the path comparison does not depend on case.
  for (char& c : files7) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  settings.noAnnDupePath = {files7};
  putFile(3, "DUP.ZIP", 10);
  putFile(5, "DUP.ZIP", 20);
  putFile(7, "DUP.ZIP", 30);
  putFile(2, "TWO.ZIP", 40);
  putFile(6, "TWO.ZIP", 50);
  // Adding a tag after the files are written still filters, because the filters are read when the
  // report runs.
  settings.noAnnDupeTag.push_back("AREA2");
  // 2 and 1 left out of the unique index; an unknown area number is counted too.
  const std::string console =
      report({{"DUP.ZIP", 3, true}, {"DUP.ZIP", 5, false}, {"DUP.ZIP", 7, false},
              {"TWO.ZIP", 2, true}, {"TWO.ZIP", 6, false}, {"TWO.ZIP", 99, false}});
  // The total of 4 is the non-kept entries for areas 5, 7, 6 and 99, filtered or unknown alike;
  // kept entries never count, even when filtered.
  EXPECT_EQ(console, "Announcing in " + dir / "dupes" + "\nError: cannot retrieve Max area data\n");
  // TWO.ZIP's kept entry (area 2) is filtered out: its group starts without an empty line.
  EXPECT_EQ(texts("dupes"), std::vector<std::string>{found(true, 3, "DUP.ZIP", 10) +
                                                     found(false, 6, "TWO.ZIP", 50) + total(4)});
}

TEST_F(DuplicateReportTest, WithoutDuplicatesEveryTargetGetsTheTotalAlone) {
  addArea("dupes", {"<DUPES>"});
  report({});
  EXPECT_EQ(texts("dupes"), std::vector<std::string>{total(0)});
}

// Without a target that asks for "<DUPES>", opening fails silently and reporting stays off;
// closing after a failed open is allowed.
TEST_F(DuplicateReportTest, NoTargetOrNoAreaDataLeavesReportingOff) {
  addArea("other", {"*"});
  DuplicateReport duplicates(settings, areas, echoTossLog);
  EXPECT_FALSE(duplicates.openDuplicateReport(dir / "area", BoardLayout::Dos));
  duplicates.closeDuplicateReport();

  addArea("dupes", {"<DUPES>"});
  DuplicateReport withoutData(settings, areas, echoTossLog);
  testing::internal::CaptureStdout();
  // dir/"nothing" has no area data files, so opening fails with this message even though a target
  // exists.
  EXPECT_FALSE(withoutData.openDuplicateReport(dir / "nothing", BoardLayout::Dos));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ADAT Access error !\n");
  withoutData.closeDuplicateReport();
  // A failed open posts nothing, so the target area is never created.
  EXPECT_FALSE(std::filesystem::exists(dir / "dupes"));
}

}  // namespace
}  // namespace zub::test
