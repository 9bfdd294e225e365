// Posting the new-file announcements: each announcement area receives one message listing the
// noted files of the file areas it covers; "<DEF>" areas receive the files no other area took.
#pragma once

#include <cstdint>
#include <vector>

#include "announce/collector.h"
#include "announce/echo_toss_log.h"
#include "config/settings.h"

namespace zub {

// Posts `items` into `areas` in two passes: first every area takes the items of the file areas
// its Announce patterns name (less NoAnnounce areas and AnnExclude files), marking them
// announced; then every "<DEF>" area takes all items still unmarked. An area with nothing to
// post is never opened. Ends the run like addLine when an area cannot be prepared or opened or a
// message cannot be posted.
void announceNewFiles(AnnounceItems& items, std::vector<AnnounceArea>& areas, uint32_t msgSize,
                      EchoTossLogFile& echoTossLog);

}  // namespace zub
