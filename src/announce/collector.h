// The announcement collector: the files noted during the area scan for announcement, and the
// rewrapping of their descriptions into message text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "announce/announce_dates.h"

namespace zub {

// One noted file awaiting announcement.
struct AnnounceItem {
  std::string areaName;
  std::string fileName;
  uint32_t size = 0;
  std::string text;        // the description after rewrapForMessage
  bool announced = false;  // taken by an area other than a "<DEF>" area
};

// The noted files in scan order.
using AnnounceItems = std::vector<AnnounceItem>;

// Notes the file for announcement when `dates` says it is new (its arrival date not earlier than
// the selected slot's last-date) or `force` is set, and reports the "New:" line. Nothing is
// noted while announcing is disabled. Returns true when the file was noted.
bool collectNewFile(AnnounceItems& items, const AnnounceDates& dates, std::string_view areaName,
                    std::string_view fileName, uint32_t size, uint32_t arrival,
                    std::string_view description, bool force);

// The description (continuation lines separated by line feeds) as message text: each line
// indented by `indent` blanks, wrapped within `width` columns in its second half, lines ended by
// `separator`, the last line end dropped, at most `room` bytes.
std::string rewrapForMessage(std::string_view description, std::size_t room = 4096,
                             std::size_t indent = 4, std::size_t width = 79,
                             char separator = '\r');

}  // namespace zub
