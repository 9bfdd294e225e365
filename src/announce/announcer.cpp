// The two announcement passes over the noted files.
#include "announce/announcer.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "announce/message_composer.h"
#include "base/board_changes.h"
#include "base/console.h"
#include "base/path_utils.h"
#include "platform/platform.h"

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

// Says what a dry run would send to `area`: one line for each file area of `taken`, in the order
// the files come.
void showAnnouncement(const AnnounceArea& area, const std::vector<const AnnounceItem*>& taken) {
  const std::string to = announceAreaName(area);
  std::vector<std::pair<std::string_view, uint32_t>> perFileArea;
  for (const AnnounceItem* item : taken) {
    if (perFileArea.empty() || perFileArea.back().first != item->areaName) {
      perFileArea.emplace_back(item->areaName, 0);
    }
    ++perFileArea.back().second;
  }
  for (const auto& [fileArea, count] : perFileArea) {
    reportMessage("Would announce %u file%s in %.*s to %s\n", count, count == 1 ? "" : "s",
                  static_cast<int>(fileArea.size()), fileArea.data(), to.c_str());
  }
}

// Posts `taken` to `area` in one message (or its parts); a dry run says what it would post, notes
// the files in `shown` and only checks that it could. An area that takes nothing is never opened.
void announce(AnnounceArea& area, const std::vector<const AnnounceItem*>& taken,
              uint32_t msgSize, EchoTossLogFile& echoTossLog,
              std::set<const AnnounceItem*>& shown) {
  if (taken.empty()) return;
  if (isDryRun()) {
    showAnnouncement(area, taken);
    shown.insert(taken.begin(), taken.end());
  }
  auto composer = openComposer(area, msgSize, echoTossLog);
  for (const AnnounceItem* item : taken) addItem(*composer, *item);
  closeComposer(std::move(composer));
}

}  // namespace

void announceNewFiles(AnnounceItems& items, std::vector<AnnounceArea>& areas, uint32_t msgSize,
                      EchoTossLogFile& echoTossLog) {
  std::vector<const AnnounceItem*> taken;
  std::set<const AnnounceItem*> shown;  // the files a dry run would announce, once each
  for (AnnounceArea& area : areas) {
    taken.clear();
    for (AnnounceItem& item : items) {
      if (!takesItem(area, item)) continue;
      taken.push_back(&item);
      item.announced = true;
    }
    announce(area, taken, msgSize, echoTossLog, shown);
  }
  for (AnnounceArea& area : areas) {
    if (!matchesAny(DefaultAreaName, area.announce)) continue;
    taken.clear();
    for (const AnnounceItem& item : items) {
      if (!item.announced) taken.push_back(&item);
    }
    announce(area, taken, msgSize, echoTossLog, shown);
  }
  countBoardChange(BoardChange::Announcement, static_cast<uint32_t>(shown.size()));
}

}  // namespace zub
