// Fuzz target: the file-area data (.DAT) and its index (.IDX), in both board layouts, read
// forward with and without divisions and by every index entry.
//
// Input: the .DAT bytes, the separator line, the .IDX bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "maxdata/area_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  const std::vector<std::string_view> files =
      zub::fuzz::splitFiles(zub::fuzz::inputText(data, size), 2);
  zub::fuzz::writeScratchFile("farea.dat", files[0]);
  zub::fuzz::writeScratchFile("farea.idx", files.size() > 1 ? files[1] : std::string_view());
  for (zub::BoardLayout layout : {zub::BoardLayout::Dos, zub::BoardLayout::Unix}) {
    for (bool skipDivisions : {false, true}) {
      zub::AreaDataReader reader;
      if (reader.openAreaData("farea", layout) != zub::AreaDataOpened) continue;
      size_t records = 0;
      while (auto area = reader.nextArea(skipDivisions)) {
        if (skipDivisions && area->isDivision()) std::abort();
        if (++records > size) std::abort();  // every record takes at least one byte
      }
      // The index holds 16-bit record numbers: ask for a spread of them, and for each record
      // found by the forward walk.
      for (uint32_t i = 0; i <= records + 2; ++i) reader.byIndex(static_cast<uint16_t>(i));
      reader.byIndex(0xFFFF);
      reader.nextArea(false);
      reader.closeAreaData();
      reader.closeAreaData();
    }
  }
  return 0;
}
