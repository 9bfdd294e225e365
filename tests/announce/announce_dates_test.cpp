// The announcement-date store: its name beside the configuration, loading, the per-file test and
// saving, checked against the 41-byte layout written and read byte by byte here.
#include "announce/announce_dates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fatal_exit.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::FileSizeLimit;
using test::readFile;
using test::TempDir;
using test::writeFile;

// A store file: the version byte and the given 4-byte slots.
std::string storeBytes(uint8_t version, const std::vector<uint32_t>& slots) {
  // The version byte comes first, then each slot as four bytes, low byte first, so a store of ten
  // slots is 41 bytes long.
  std::string bytes(1, static_cast<char>(version));
  for (uint32_t slot : slots) {
    // Shifting by 0, 8, 16 and 24 and keeping the low byte of each yields the slot's bytes in
    // order; 1000 gives E8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(slot >> shift);
  }
  return bytes;
}

// Consecutive values make each slot distinct, so a slot that lands in the wrong place shows up in
// the comparison.
std::vector<uint32_t> tenSlots(uint32_t first) {
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < 10; ++i) slots.push_back(first + i);
  return slots;
}

TEST(AnnounceDatesName, ReplacesTheExtensionKeepingThePath) {
  // The new extension is spelled "Dat" whatever the letter case of the configuration's extension,
  // and any directory part is kept unchanged.
  EXPECT_EQ(announceDatesName("ZUB.CFG"), "ZUB.Dat");
  EXPECT_EQ(announceDatesName("zub.Cfg"), "zub.Dat");
  EXPECT_EQ(announceDatesName("C:\\BBS\\zub.cfg"), "C:\\BBS\\zub.Dat");
  EXPECT_EQ(announceDatesName("a.cfg"), "a.Dat");
}

TEST(AnnounceDatesLoad, RefusesNamesWithoutTheConfigExtension) {
  // Each of these names is expected to be refused: a different extension, no name before ".cfg",
  // no extension at all, an empty name, or ".cfg" that is not the last extension.
  for (const char* name : {"zub.conf", ".cfg", ".CFG", "zub", "", "zub.cfg.bak"}) {
    AnnounceDates dates;
    testing::internal::CaptureStdout();
    int code = -1;
    // The refusal arrives as a FatalExit; if nothing is thrown, the code stays -1 and the check
    // below fails.
    try {
      dates.load(name);
    } catch (const FatalExit& fatal) {
      code = fatal.code();
    }
    EXPECT_EQ(code, ExitConfigError) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nConfig file name must have a \".CFG\" extension !\n\n")
        << name;
  }
}

TEST(AnnounceDatesLoad, ReadsTheSlotsOfAVersionTwoStore) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint32_t> expected;
  };
  const std::vector<uint32_t> unset(10, LastDateUnset);
  std::vector<uint32_t> twoSlots = unset;
  twoSlots[0] = 100;
  twoSlots[1] = 101;
  // A short store fills only the slots it holds whole, so the two stray bytes are ignored and
  // slots 2 to 9 stay unset. A version byte other than 2 and an empty file both leave all ten
  // slots unset, and bytes past the tenth slot are ignored.
  const Case cases[] = {
      {"whole store", storeBytes(2, tenSlots(1000)), tenSlots(1000)},
      {"short store keeps the missing slots unset",
       storeBytes(2, {100, 101}) + std::string("\x07\x07", 2), twoSlots},
      {"version 1 is foreign", storeBytes(1, tenSlots(1000)), unset},
      {"empty file", "", unset},
      {"longer store reads ten slots", storeBytes(2, tenSlots(5)) + "extra", tenSlots(5)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "ZUB.Dat", c.bytes);
    AnnounceDates dates;
    // Prefilling with 7 proves that load overwrites every slot, including the ones the file does
    // not supply.
    dates.lastDates.fill(7);
    dates.load(dir / "ZUB.CFG");
    EXPECT_EQ(std::vector<uint32_t>(dates.lastDates.begin(), dates.lastDates.end()), c.expected)
        << c.what;
  }
}

TEST(AnnounceDatesLoad, MissingStoreLeavesEverySlotUnsetSilently) {
  TempDir dir;
  AnnounceDates dates;
  dates.lastDates.fill(7);
  testing::internal::CaptureStdout();
  // The fresh directory holds no store, yet load prints nothing.
  dates.load(dir / "zub.cfg");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (uint32_t date : dates.lastDates) EXPECT_EQ(date, LastDateUnset);
}

TEST(AnnounceDatesSave, AdvancesOnlyTheSelectedSlot) {
  TempDir dir;
  writeFile(dir / "zub.Dat", storeBytes(2, tenSlots(1000)));
  AnnounceDates dates;
  dates.selectedSlot = 3;
  dates.load(dir / "zub.cfg");
  // Only slot 3 takes the run's date; the other nine slots are written back exactly as they were
  // loaded.
  dates.save(dir / "zub.cfg", 1765500000);
  std::vector<uint32_t> expected = tenSlots(1000);
  expected[3] = 1765500000;
  EXPECT_EQ(readFile(dir / "zub.Dat"), storeBytes(2, expected));

  // Slot 1 moves on its own and slot 3 keeps its date.
  AnnounceDates next;
  // A second object reloads the file just written, so slot 3's date must have survived the first
  // save.
  next.selectedSlot = 1;
  next.load(dir / "zub.cfg");
  next.save(dir / "zub.cfg", 1765600000);
  expected[1] = 1765600000;
  EXPECT_EQ(readFile(dir / "zub.Dat"), storeBytes(2, expected));
}

TEST(AnnounceDatesSave, DisabledRunRewritesTheOldValues) {
  TempDir dir;
  writeFile(dir / "zub.Dat", storeBytes(2, tenSlots(1000)));
  AnnounceDates dates;
  // With announcing disabled, save still rewrites the store, but every slot keeps its loaded
  // value.
  dates.selectedSlot = AnnouncingDisabled;
  dates.load(dir / "zub.cfg");
  dates.save(dir / "zub.cfg", 1765500000);
  EXPECT_EQ(readFile(dir / "zub.Dat"), storeBytes(2, tenSlots(1000)));
}

TEST(AnnounceDatesSave, ForeignStoreIsRewrittenAsVersionTwo) {
  TempDir dir;
  writeFile(dir / "zub.Dat", storeBytes(1, tenSlots(1000)));
  AnnounceDates dates;
  // A version 1 file loads as all unset; with the default selected slot, slot 0 takes the run date
  // and the other nine are written out unset.
  dates.load(dir / "zub.cfg");
  dates.save(dir / "zub.cfg", 1765500000);
  std::vector<uint32_t> expected(10, LastDateUnset);
  expected[0] = 1765500000;
  EXPECT_EQ(readFile(dir / "zub.Dat"), storeBytes(2, expected));
}

TEST(AnnounceDatesSave, ZeroRunStartTakesTheCurrentTime) {
  TempDir dir;
  AnnounceDates dates;
  // Slot 9 is the last one, so its bytes sit at offsets 37 to 40 (1 + 9 × 4 = 37).
  dates.selectedSlot = 9;
  dates.load(dir / "zub.cfg");
  const uint32_t before = currentTime();
  // A run start of 0 makes save stamp the current time, which must fall between the two readings
  // taken around the call.
  dates.save(dir / "zub.cfg", 0);
  const uint32_t after = currentTime();
  const std::string bytes = readFile(dir / "zub.Dat");
  ASSERT_EQ(bytes.size(), 41u);
  uint32_t saved = 0;
  // Rebuilds the little-endian value, starting from its highest byte at offset 40.
  for (int i = 3; i >= 0; --i) saved = saved << 8 | static_cast<uint8_t>(bytes[37 + i]);
  EXPECT_GE(saved, before);
  EXPECT_LE(saved, after);
}

TEST(AnnounceDatesSave, ReportsAStoreThatCannotBeCreated) {
  TempDir dir;
  AnnounceDates dates;
  // The "missing" subdirectory never exists, so the store cannot be created; save reports this on
  // stdout and does not throw.
  const std::string config = dir / "missing/zub.cfg";
  testing::internal::CaptureStdout();
  dates.save(config, 1765500000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot save data to \"" + dir / "missing/zub.Dat" + "\"\n");
}

// The disk is full when the store is saved: the old dates stay, and the failure is reported.
TEST(AnnounceDatesSave, FailedWriteKeepsTheOldStore) {
  TempDir dir;
  const std::string old = storeBytes(2, tenSlots(1000));
  writeFile(dir / "zub.Dat", old);
  AnnounceDates dates;
  dates.load(dir / "zub.cfg");
  testing::internal::CaptureStdout();
  {
    // Inside this block the 41-byte store cannot be written whole, as if the disk were full.
    const FileSizeLimit fullDisk(10);
    dates.save(dir / "zub.cfg", 1765500000);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error writing \"" + dir / "zub.Dat" + "\"\n");
  EXPECT_EQ(readFile(dir / "zub.Dat"), old);
  // The failed save leaves no "zub.Da$" file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "zub.Da$"));
}

TEST(AnnounceDatesTest, FileIsNewFromTheSelectedDateOnOrWhenForced) {
  struct Case {
    int32_t slot;
    uint32_t slotDate;
    uint32_t arrival;
    bool force;
    bool expected;
  };
  // The rows cover an arrival one below, equal to and one above the slot date, and force
  // overriding an old date. With an unset slot, even 0xFFFFFFFE is not new unless forced.
  // 0x80000000 counts as large, which shows the comparison is unsigned. A disabled run notes
  // nothing, even when forced.
  const Case cases[] = {
      {0, 1000, 999, false, false},
      {0, 1000, 1000, false, true},
      {0, 1000, 1001, false, true},
      {0, 1000, 999, true, true},
      {5, LastDateUnset, 0xFFFFFFFE, false, false},
      {5, LastDateUnset, 0, true, true},
      {0, 1000, 0x80000000, false, true},  // compared unsigned
      {AnnouncingDisabled, 0, 5000, false, false},
      {AnnouncingDisabled, 0, 5000, true, false},
  };
  for (const Case& c : cases) {
    AnnounceDates dates;
    dates.lastDates.fill(0);
    dates.selectedSlot = c.slot;
    // The disabled marker is negative, so no slot date is stored for it.
    if (c.slot >= 0) dates.lastDates[static_cast<std::size_t>(c.slot)] = c.slotDate;
    EXPECT_EQ(dates.isNew(c.arrival, c.force), c.expected)
        << c.slot << " " << c.slotDate << " " << c.arrival << " " << c.force;
  }
}

}  // namespace
}  // namespace zub
