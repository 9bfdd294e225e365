// The announcement collector: noting new files during the area scan and rewrapping their
// descriptions into message lines.
#include "announce/collector.h"

#include <algorithm>

#include "base/console.h"

namespace zub {

bool collectNewFile(AnnounceItems& items, const AnnounceDates& dates, std::string_view areaName,
                    std::string_view fileName, uint32_t size, uint32_t arrival,
                    std::string_view description, bool force) {
  // Returns false without noting anything when isNew rejects the arrival date; only then is an
  // item appended, so `items` holds exactly the files that reported a "New:" line.
  if (!dates.isNew(arrival, force)) return false;
  AnnounceItem& item = items.emplace_back();
  item.areaName = areaName;
  item.fileName = fileName;
  item.size = size;
  // The description is rewrapped with the defaults: room 4096, indent 4, width 79, CR line ends.
  item.text = rewrapForMessage(description);
  reportMessage("New: \"%s\" %s %lu\n", item.areaName.c_str(), item.fileName.c_str(),
                static_cast<unsigned long>(size));
  return true;
}

std::string rewrapForMessage(std::string_view description, std::size_t room, std::size_t indent,
                             std::size_t width, char separator) {
  // REQUIRES width > indent. With the defaults textWidth is 75 and half is 37.
  const std::size_t textWidth = width - indent;
  const std::size_t half = textWidth / 2;
  std::string out;
  std::size_t position = 0;
  while (position < description.size()) {
    const std::size_t lineFeed = std::min(description.find('\n', position), description.size());
    std::string_view segment = description.substr(position, lineFeed - position);
    position = lineFeed + 1;
    // A blank line in the description, or two line feeds in a row, gives a bare separator while
    // room lasts.
    if (segment.empty()) {
      if (room > 0) {
        out += separator;
        --room;
      }
      continue;
    }
    while (!segment.empty()) {
      // Once a line would overrun `room`, the rest of this segment is dropped, but later segments
      // are still tried. For example, with room 10, the line "abcdef" needs 4+6+1 = 11 and is left
      // out.
      if (indent + std::min(segment.size(), textWidth) + 1 > room) break;
      std::size_t length = segment.size();
      if (length > textWidth) {
        // Break at the last blank of the line's second half; a word reaching over it is cut.
        std::size_t end = textWidth;
        while (end > half && segment[end] != ' ') --end;
        while (end > half && segment[end] == ' ') --end;
        // A 100-character segment whose last blank before column 75 is at 60 breaks at length 60.
        // With no blank above 37, the word is cut at 75.
        length = end > half ? end + 1 : textWidth;
      }
      out.append(indent, ' ');
      out.append(segment.substr(0, length));
      out += separator;
      // Exactly the appended bytes are taken from `room`. The check above used an amount at least
      // `length`, so this never wraps below zero.
      room -= indent + length + 1;
      segment.remove_prefix(length);
      while (!segment.empty() && segment.front() == ' ') segment.remove_prefix(1);
    }
  }
  // Removes the separator after the last line.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace zub
