// The duplicate report: while the unique master index is written, every file name found in more
// than one place is listed in a message to each announcement area that takes "<DUPES>" (and
// does not refuse it), the kept file marked "*", followed by the count of entries left out of
// the unique index.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "announce/echo_toss_log.h"
#include "announce/message_composer.h"
#include "config/settings.h"
#include "maxdata/area_data.h"

namespace zub {

class DuplicateReport {
 public:
  // REQUIRES: `settings`, `areas` and `echoTossLog` outlive the report.
  DuplicateReport(const GlobalSettings& settings, std::vector<AnnounceArea>& areas,
                  EchoTossLogFile& echoTossLog);
  ~DuplicateReport();
  DuplicateReport(const DuplicateReport&) = delete;
  DuplicateReport& operator=(const DuplicateReport&) = delete;

  // Opens the file-area data `areaFileName` for looking areas up and a composer for every
  // target area. True when reporting is on (at least one target). Reports "ADAT Access error !"
  // and returns false when the area data cannot be opened.
  bool openDuplicateReport(std::string_view areaFileName, BoardLayout layout);
  // Counts an entry left out of the unique index (`kept` false) and lists the file `name` of
  // the area numbered `areaNumber` in every target, unless the area is excluded by NoAnnDupeTag
  // or the file's path by NoAnnDupePath.
  void reportDuplicate(std::string_view name, uint16_t areaNumber, bool kept);
  // Adds the totals line to every target and posts the messages; closes the area data.
  void closeDuplicateReport();

  // The entries left out of the unique index so far.
  uint32_t count() const { return count_; }

 private:
  const GlobalSettings& settings_;
  std::vector<AnnounceArea>& areas_;
  EchoTossLogFile& echoTossLog_;
  AreaDataReader areaData_;
  std::vector<std::unique_ptr<MessageComposer>> targets_;
  uint32_t count_ = 0;
};

}  // namespace zub
