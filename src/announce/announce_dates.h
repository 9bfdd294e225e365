// The announcement-date store: ten remembered dates of earlier announcing runs (one per -a slot),
// kept in a 41-byte binary file beside the configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

// A last-date that was never set.
constexpr uint32_t LastDateUnset = 0xFFFFFFFF;

// The selected slot when announcing is disabled (-a without a digit).
constexpr int32_t AnnouncingDisabled = -1;

struct AnnounceDates {
  static constexpr std::size_t SlotCount = 10;

  int32_t selectedSlot = 0;  // AnnouncingDisabled or 0..9
  std::array<uint32_t, SlotCount> lastDates{};

  // Checks the configuration name (ends the run with exit code 1 when it has no ".CFG"
  // extension) and reads the store beside it; a missing or foreign store leaves every slot unset.
  void load(std::string_view configName);

  // Writes the store beside the configuration, first setting the selected slot (when announcing)
  // to `runStart`, or to the current time when `runStart` is 0. The new store takes the old one's
  // place whole or not at all. False, reported ("Cannot save data to <store>" when it cannot be
  // created, "Error writing <store>" when writing it failed), when the old store stays.
  bool save(std::string_view configName, uint32_t runStart);

  // The last-date of the selected slot; only meaningful while announcing is enabled.
  uint32_t selectedDate() const { return lastDates[static_cast<std::size_t>(selectedSlot)]; }

  // True when announcing is enabled and a file dated `arrival` (or a forced one) is to be
  // announced.
  bool isNew(uint32_t arrival, bool force) const;
};

// True when `configName` has at least one character before a ".CFG" extension (any case): the
// store is named after it.
bool hasConfigExtension(std::string_view configName);

// The store's file name for `configName`: the last three characters replaced by "Dat".
// Requires a name already accepted by AnnounceDates::load.
std::string announceDatesName(std::string_view configName);

// The name the new store is written under beside the old one before it takes its place: the
// store's name with its last letter replaced by "$" ("zub.Da$").
std::string announceDatesSiblingName(std::string_view configName);

}  // namespace zub
