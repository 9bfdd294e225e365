// The message composer: collects listed lines for one announcement area and posts them as one
// message, or as numbered parts when the text would outgrow MsgSize, each with the area's prefix
// text, suffix text, tear line, origin line and a MSGID kludge. Used for the new-file
// announcements and for the duplicate report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "announce/echo_toss_log.h"
#include "config/settings.h"
#include "msgapi/msgapi.h"

namespace zub {

class MessageComposer {
 public:
  // REQUIRES: `area` and `echoTossLog` outlive the composer.
  MessageComposer(AnnounceArea& area, uint32_t msgSize, EchoTossLogFile& echoTossLog);

  // Adds the formatted `line`, then `description` (converted to plain ASCII unless the area
  // allows high ASCII) and a CR. The first call reports the area, logs an echomail tag, loads
  // the prefix and suffix and opens the message area; it ends the run with exit code 10 when
  // prefix and suffix leave too little room, and with 251 when the area cannot be opened. Posts
  // the text so far as a part first when the line would not fit.
  // A message that cannot be posted ends the run with 251: the library's error text, then
  // "Error: Can't open message area <path>" or "Error: Can't post to message area <path>".
  void addFormattedLine(std::string_view line, std::string_view description);

  // Posts what is left (as a single message when no part was posted) and closes the area; ends
  // the run like addFormattedLine when the message cannot be posted.
  void close();

  // 1 at start and while nothing was posted, the number of the part being filled after that; 0
  // once the whole text went out as one message.
  uint16_t part() const { return part_; }

  // The announcement area the composer posts to.
  const AnnounceArea& area() const { return area_; }

 private:
  void loadPrefixSuffix();
  // Loads the text file `path` with its line feeds turned into CR. Returns false when it cannot
  // be opened (reported); ends the run with exit code 10 when it is larger than MsgSize.
  bool loadTextFile(const std::string& path, std::string& text) const;
  void openArea();
  void writeMessagePart();

  AnnounceArea& area_;
  uint32_t msgSize_;
  EchoTossLogFile& echoTossLog_;
  MsgAreaHandle areaHandle_;
  std::string prefix_;
  std::string suffix_;  // Suffix file text, tear line and origin line
  uint16_t part_ = 1;
  std::string body_;
  bool dryRunChecked_ = false;  // a dry run has checked the area and posts nothing
};

// A composer for `area`; the message area is opened only at the first line.
std::unique_ptr<MessageComposer> openComposer(AnnounceArea& area, uint32_t msgSize,
                                              EchoTossLogFile& echoTossLog);

// printf-style: adds the line made from `format` and its arguments, followed by `description`.
void addLine(MessageComposer& composer, std::string_view description, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Posts what is left and closes the composer's message area.
void closeComposer(std::unique_ptr<MessageComposer> composer);

// The next MSGID number: the current time times 16, or one more than the last number issued when
// that is not above it. Strictly increasing within the run.
uint32_t nextMsgidNumber();

}  // namespace zub
