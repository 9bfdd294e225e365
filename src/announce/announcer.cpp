// The two announcement passes over the noted files.
#include "announce/announcer.h"

#include "announce/message_composer.h"
#include "base/path_utils.h"

namespace zub {

namespace {

// The pseudo area name of the areas that take what no other area announced.
constexpr std::string_view DefaultAreaName = "<DEF>";

void addItem(MessageComposer& composer, const AnnounceItem& item) {
  addLine(composer, item.text, "\r%-12s %7lu  Area: %-8s\r", item.fileName.c_str(),
          static_cast<unsigned long>(item.size), item.areaName.c_str());
}

// True when `area` announces `item` in the first pass.
bool takesItem(const AnnounceArea& area, const AnnounceItem& item) {
  return matchesAny(item.areaName, area.announce) && !matchesAny(item.areaName, area.noAnnounce) &&
         !matchesAny(item.fileName, area.annExclude);
}

}  // namespace

void announceNewFiles(AnnounceItems& items, std::vector<AnnounceArea>& areas, uint32_t msgSize,
                      EchoTossLogFile& echoTossLog) {
  for (AnnounceArea& area : areas) {
    auto composer = openComposer(area, msgSize, echoTossLog);
    for (AnnounceItem& item : items) {
      if (!takesItem(area, item)) continue;
      addItem(*composer, item);
      item.announced = true;
    }
    closeComposer(std::move(composer));
  }
  for (AnnounceArea& area : areas) {
    if (!matchesAny(DefaultAreaName, area.announce)) continue;
    auto composer = openComposer(area, msgSize, echoTossLog);
    for (const AnnounceItem& item : items) {
      if (!item.announced) addItem(*composer, item);
    }
    closeComposer(std::move(composer));
  }
}

}  // namespace zub
