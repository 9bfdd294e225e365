// The run's index entries and the index files written from them: name order then area order,
// the unique index with its duplicate groups, empty indexes, and entries across many blocks.
#include "filebase/index_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

IndexEntry entry(std::string_view name, uint16_t area, uint16_t record) {
  return IndexEntry{indexName(name), area, record};
}

// The stored form of one entry, written out by hand: 12 name bytes, area and record LE.
std::string stored(std::string name, uint16_t area, uint16_t record) {
  name.resize(12, '\0');
  return name + char(area & 0xFF) + char(area >> 8) + char(record & 0xFF) + char(record >> 8);
}

using Reported = std::tuple<std::string, uint16_t, bool>;

class IndexFileTest : public ::testing::Test {
 protected:
  // Writes the builder's entries from `first` on into `index` (and into `unique` when given),
  // both created afresh. True when writeIndex succeeded and both files closed without a failed
  // write (a buffered write fails at the latest there).
  bool write(size_t first, const std::string& index, const std::string& unique = "",
             const DuplicateReporter* withReporter = nullptr) {
    auto indexFile = create(index);
    auto uniqueFile = unique.empty() ? nullptr : create(unique);
    bool written = writeIndex(builder, first, *indexFile, uniqueFile.get(), withReporter) ==
                   WriteIndexResult::Written;
    written = indexFile->close() && written;
    if (uniqueFile) written = uniqueFile->close() && written;
    return written;
  }
  static std::unique_ptr<SharedFile> create(const std::string& path) {
    auto file = openSharedHandle(path, OpenWrite | OpenCreate | OpenTruncate, Sharing::DenyNone,
                                 0666, 0);
    EXPECT_TRUE(file) << path;
    return file;
  }

  IndexBuilder builder;
  TempDir dir;
  std::vector<Reported> reported;
  DuplicateReporter reporter = [this](const IndexEntry& e, bool kept) {
    reported.emplace_back(std::string(storedName(e)), e.area, kept);
  };
};

TEST(IndexName, UpperCasesLettersCutsToTwelveAndFillsWithNul) {
  EXPECT_EQ(std::string(indexName("foo.zip").data(), 12), std::string("FOO.ZIP\0\0\0\0\0", 12));
  EXPECT_EQ(std::string(indexName("abcdefghij.zi").data(), 12), "ABCDEFGHIJ.Z");
  EXPECT_EQ(std::string(indexName("\xe4_1.z").data(), 5), "\xe4_1.Z");
  const IndexEntry twelve = entry("abcdefghij.zip", 1, 2);
  EXPECT_EQ(storedName(twelve), "ABCDEFGHIJ.Z");
}

TEST_F(IndexFileTest, MasterIndexesSortByNameThenAreaAndReportTheDuplicates) {
  builder.add(entry("FOO.ZIP", 7, 0));
  builder.add(entry("foo.zip", 3, 4));
  builder.add(entry("BAR.ZIP", 5, 1));
  ASSERT_TRUE(write(0, dir / "MaxFiles.Idx", dir / "UniFiles.Idx", &reporter));
  EXPECT_EQ(readFile(dir / "MaxFiles.Idx"),
            stored("BAR.ZIP", 5, 1) + stored("FOO.ZIP", 3, 4) + stored("FOO.ZIP", 7, 0));
  EXPECT_EQ(readFile(dir / "UniFiles.Idx"), stored("BAR.ZIP", 5, 1) + stored("FOO.ZIP", 3, 4));
  EXPECT_EQ(reported, (std::vector<Reported>{{"FOO.ZIP", 3, true}, {"FOO.ZIP", 7, false}}));
}

TEST_F(IndexFileTest, NamesCompareAsUnsignedBytesUpToTheFirstNul) {
  // "A" before "A.ZIP" (the NUL ends it), "Z" before "_", high bytes last; area breaks ties.
  builder.add(entry("\xe4.ZIP", 1, 0));
  builder.add(entry("_A", 1, 1));
  builder.add(entry("ZZ", 9, 2));
  builder.add(entry("A.ZIP", 1, 3));
  builder.add(entry("A", 2, 4));
  builder.add(entry("ZZ", 2, 5));
  ASSERT_TRUE(write(0, dir / "x.idx"));
  EXPECT_EQ(readFile(dir / "x.idx"), stored("A", 2, 4) + stored("A.ZIP", 1, 3) +
                                         stored("ZZ", 2, 5) + stored("ZZ", 9, 2) +
                                         stored("_A", 1, 1) + stored("\xe4.ZIP", 1, 0));
}

TEST_F(IndexFileTest, GroupsOfThreeAndSameAreaTwiceKeepOneEntryEach) {
  builder.add(entry("DUP.ZIP", 9, 0));
  builder.add(entry("DUP.ZIP", 2, 0));
  builder.add(entry("DUP.ZIP", 4, 0));
  // A name listed twice in one area keeps the order of its records.
  builder.add(entry("TWICE.ZIP", 6, 1));
  builder.add(entry("TWICE.ZIP", 6, 0));
  ASSERT_TRUE(write(0, dir / "m", dir / "u", &reporter));
  EXPECT_EQ(readFile(dir / "m"), stored("DUP.ZIP", 2, 0) + stored("DUP.ZIP", 4, 0) +
                                     stored("DUP.ZIP", 9, 0) + stored("TWICE.ZIP", 6, 0) +
                                     stored("TWICE.ZIP", 6, 1));
  EXPECT_EQ(readFile(dir / "u"), stored("DUP.ZIP", 2, 0) + stored("TWICE.ZIP", 6, 0));
  ASSERT_EQ(reported.size(), 5u);
  EXPECT_EQ(reported[0], Reported("DUP.ZIP", 2, true));
  EXPECT_EQ(reported[1], Reported("DUP.ZIP", 4, false));
  EXPECT_EQ(reported[2], Reported("DUP.ZIP", 9, false));
  EXPECT_EQ(reported[3], Reported("TWICE.ZIP", 6, true));
  EXPECT_EQ(reported[4], Reported("TWICE.ZIP", 6, false));
}

TEST_F(IndexFileTest, NoEntriesWriteNothingAndReportNothing) {
  ASSERT_TRUE(write(0, dir / "m", dir / "u", &reporter));
  EXPECT_EQ(readFile(dir / "m"), "");
  EXPECT_EQ(readFile(dir / "u"), "");
  EXPECT_TRUE(reported.empty());
}

TEST_F(IndexFileTest, AnAreaIndexTakesOnlyTheEntriesFromItsFirstPosition) {
  builder.add(entry("OLD.ZIP", 1, 0));
  builder.add(entry("NEW.ZIP", 2, 0));
  builder.add(entry("ANY.ZIP", 2, 1));
  ASSERT_TRUE(write(1, dir / "area.idx"));
  EXPECT_EQ(readFile(dir / "area.idx"), stored("ANY.ZIP", 2, 1) + stored("NEW.ZIP", 2, 0));
  ASSERT_TRUE(write(3, dir / "none.idx"));
  EXPECT_EQ(readFile(dir / "none.idx"), "");
}

TEST_F(IndexFileTest, DroppedEntriesLeaveTheIndexAcrossBlocks) {
  // An area left out of the master indexes gives its entries back, here across a block border.
  for (uint16_t i = 0; i < 1200; ++i) builder.add(entry(i < 998 ? "KEPT" : "DROPPED", 1, i));
  builder.dropFrom(998);
  builder.dropFrom(2000);
  builder.add(entry("AFTER", 2, 0));
  ASSERT_EQ(builder.count(), 999u);
  ASSERT_TRUE(write(997, dir / "x.idx"));
  EXPECT_EQ(readFile(dir / "x.idx"), stored("AFTER", 2, 0) + stored("KEPT", 1, 997));
}

TEST_F(IndexFileTest, EntriesOfManyBlocksComeOutSorted) {
  // 2500 entries fill two blocks and part of a third; names are added in reverse order.
  for (int i = 2499; i >= 0; --i) {
    builder.add(entry("F" + std::to_string(10000 + i), static_cast<uint16_t>(i % 7),
                      static_cast<uint16_t>(i)));
  }
  ASSERT_EQ(builder.count(), 2500u);
  EXPECT_EQ(storedName(builder.at(1999)), "F10500");
  ASSERT_TRUE(write(0, dir / "m", dir / "u"));
  const std::string written = readFile(dir / "m");
  ASSERT_EQ(written.size(), 2500 * 16u);
  for (int i = 0; i < 2500; ++i) {
    const uint16_t area = static_cast<uint16_t>(i % 7);
    ASSERT_EQ(written.substr(i * 16u, 16), stored("F" + std::to_string(10000 + i), area, i)) << i;
  }
  EXPECT_EQ(readFile(dir / "u"), written);
}

TEST_F(IndexFileTest, AFailedWriteIsReported) {
  builder.add(entry("A", 1, 0));
  EXPECT_FALSE(write(0, "/dev/full"));
  EXPECT_FALSE(write(0, dir / "m", "/dev/full"));
  EXPECT_EQ(readFile(dir / "m").size(), 16u);
}

}  // namespace
}  // namespace zub::test
