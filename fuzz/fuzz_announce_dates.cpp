// Fuzz target: the announcement-date store beside the configuration file, loaded, used, saved
// and loaded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "announce/announce_dates.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  zub::fuzz::writeScratchFile("zub.Dat", zub::fuzz::inputText(data, size));
  zub::AnnounceDates dates;
  dates.selectedSlot = static_cast<int32_t>(size % 11) - 1;  // disabled or one of the ten slots
  dates.load("zub.cfg");
  for (uint32_t arrival : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    dates.isNew(arrival, false);
    if (dates.selectedSlot != zub::AnnouncingDisabled && !dates.isNew(arrival, true)) std::abort();
  }
  dates.save("zub.cfg", 1000000000u);
  // What was saved is what the next run loads.
  zub::AnnounceDates again;
  again.selectedSlot = dates.selectedSlot;
  again.load("zub.cfg");
  if (again.lastDates != dates.lastDates) std::abort();
  return 0;
}
