// The announcement-date store: name, loading, the per-file test and saving.
#include "announce/announce_dates.h"

#include <cstdio>
#include <vector>

#include "base/ascii_case.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr uint8_t StoreVersion = 2;
constexpr std::size_t StoreSize = 1 + 4 * AnnounceDates::SlotCount;

}  // namespace

bool hasConfigExtension(std::string_view configName) {
  return configName.size() >= 5 &&
         equalIgnoringCase(configName.substr(configName.size() - 4), ".CFG");
}

std::string announceDatesName(std::string_view configName) {
  std::string name(configName.substr(0, configName.size() - 3));
  name += "Dat";
  return name;
}

std::string announceDatesSiblingName(std::string_view configName) {
  std::string name = announceDatesName(configName);
  name.back() = '$';
  return name;
}

void AnnounceDates::load(std::string_view configName) {
  if (!hasConfigExtension(configName)) {
    std::fputs("\nConfig file name must have a \".CFG\" extension !\n\n", stdout);
    exitRun(ExitConfigError);
  }
  lastDates.fill(LastDateUnset);
  auto store = openShared(announceDatesName(configName), "rb", Sharing::DenyWrite, 0);
  if (!store) return;
  std::vector<uint8_t> bytes(StoreSize);
  bytes.resize(store->read(bytes.data(), bytes.size()));
  store->close();
  if (readU8(bytes, 0) != StoreVersion) return;
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    const auto date = readU32(bytes, 1 + 4 * slot);
    if (!date) break;
    lastDates[slot] = *date;
  }
}

bool AnnounceDates::save(std::string_view configName, uint32_t runStart) {
  const std::string name = announceDatesName(configName);
  // The store is written whole beside itself and then renamed over the old one, so a write that
  // fails part way (a full disk) or a run killed meanwhile leaves the old dates, not a cut store
  // that would make the next run forget them.
  auto store = ReplacementFile::create(name, announceDatesSiblingName(configName), false);
  if (!store) {
    reportMessage("Cannot save data to \"%s\"\n", name.c_str());
    return false;
  }
  if (selectedSlot != AnnouncingDisabled) {
    lastDates[static_cast<std::size_t>(selectedSlot)] = runStart != 0 ? runStart : currentTime();
  }
  std::vector<uint8_t> bytes;
  appendU8(bytes, StoreVersion);
  for (uint32_t date : lastDates) appendU32(bytes, date);
  // The new store keeps the old store's mode and owner, when there is one.
  store->file().write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (store->publish(true)) return true;
  reportMessage("Error writing \"%s\"\n", name.c_str());
  return false;
}

bool AnnounceDates::isNew(uint32_t arrival, bool force) const {
  if (selectedSlot == AnnouncingDisabled) return false;
  return force || arrival >= selectedDate();
}

}  // namespace zub
