// Fuzz target: the date texts of the catalogues' date columns, in every date style, and the
// packed DOS dates of board files.
//
// Input: one byte choosing the style, then the date text.
#include <cstddef>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/dates.h"
#include "fuzz_support.h"

namespace {

void setZone() {
  static const bool set = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
  }();
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setZone();
  if (size == 0) return 0;
  const int styles[] = {0, 1, 2, 3, -1, zub::UseGlobalDateStyle};
  const int style = styles[data[0] % 6];
  const std::string_view text = zub::fuzz::inputText(data + 1, size - 1);
  const uint32_t calendar = zub::parseDate(text, style);
  if (calendar != 0 && style >= 0 && style <= 3) {
    // A date that was read is written and read back as the same day.
    const std::string written = zub::formatDate(calendar, style);
    if (zub::parseDate(written, style) != calendar) std::abort();
  }
  if (size >= 5) {
    const uint16_t date = static_cast<uint16_t>(data[1] | data[2] << 8);
    const uint16_t time = static_cast<uint16_t>(data[3] | data[4] << 8);
    const uint32_t fromDos = zub::calendarFromDos(date, time);
    zub::formatDosDate({date, time}, style);
    zub::formatDate(fromDos, style);
    zub::dosFromCalendar(fromDos);
  }
  return 0;
}
