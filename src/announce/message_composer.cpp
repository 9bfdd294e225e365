// The message composer: first-line set-up, prefix and suffix, splitting into parts, posting one
// part through the message-base library, and the MSGID numbers.
#include "announce/message_composer.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <thread>

#include "announce/high_ascii.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/version.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Room every line needs besides its description; also what the first line needs for the
// longest description, 4096 bytes.
constexpr uint32_t LineReserve = 600;
constexpr uint32_t FirstLineReserve = 4096 + LineReserve;

// Widths of the header texts, terminator not counted.
constexpr std::size_t NameWidth = 35;
constexpr std::size_t SubjectWidth = 71;

// Longest origin line: the origin text is cut so that " * Origin: ", the text, " (", the address
// and ")" stay within 79 characters.
constexpr std::size_t OriginRoom = 65;

// Opens of a message area that another process holds, one a second.
constexpr int OpenRetries = 10;

constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// printf into a string.
std::string formatText(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.pop_back();
  return text;
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatText(format, arguments);
  va_end(arguments);
  return text;
}

// "zone:net/node.point".
std::string addressText(const NetAddress& address) {
  return formatText("%u:%u/%u.%u", address.zone, address.net, address.node, address.point);
}

// The FidoNet date text "DD Mon YY  HH:MM:SS".
std::string fidoDateText(const std::tm& time) {
  return formatText("%02d %s %02d  %02d:%02d:%02d", time.tm_mday,
                    MonthNames[static_cast<std::size_t>(time.tm_mon) % 12], time.tm_year % 100,
                    time.tm_hour, time.tm_min, time.tm_sec);
}

// The DOS date and time words of `time`; years before 1980 count as 1980.
DosStamp dosStamp(const std::tm& time) {
  const int year = time.tm_year + 1900 < 1980 ? 0 : time.tm_year + 1900 - 1980;
  DosStamp stamp;
  stamp.date = static_cast<uint16_t>(time.tm_mday | (time.tm_mon + 1) << 5 | year << 9);
  stamp.time = static_cast<uint16_t>(time.tm_sec / 2 | time.tm_min << 5 | time.tm_hour << 11);
  return stamp;
}

MsgAddress msgAddress(const NetAddress& address) {
  return {address.zone, address.net, address.node, address.point};
}

// `subject` with " (Part #n)" at its end, within the subject width.
std::string partSubject(std::string subject, uint16_t part) {
  const std::string suffix = formatText(" (Part #%u)", part);
  const std::size_t keep = SubjectWidth - suffix.size();
  if (subject.size() > keep) subject.resize(keep);
  return subject + suffix;
}

// Reports the error text of the message-base library's last failure.
void reportMsgApiError() {
  reportMessage("%s", std::string(msgApiErrorText(msgApiError())).c_str());
}

// Reports the library's error text and, on a line of its own, what could not be done with the
// message area `path` ("Can't open", "Can't post to"); then ends the run with exit code 251.
// Nothing later saves the announcement dates, so the next run announces the same files again.
[[noreturn]] void failAnnouncement(const char* what, const std::string& path) {
  reportMsgApiError();
  reportMessage("Error: %s message area %s\n", what, path.c_str());
  exitRun(ExitAnnounceFailed);
}

}  // namespace

uint32_t nextMsgidNumber() {
  static uint32_t lastIssued = 0;
  uint32_t number = currentTime() * 16u;
  if (number <= lastIssued) number = lastIssued + 1;
  lastIssued = number;
  return number;
}

MessageComposer::MessageComposer(AnnounceArea& area, uint32_t msgSize,
                                 EchoTossLogFile& echoTossLog)
    : area_(area), msgSize_(msgSize), echoTossLog_(echoTossLog) {}

void MessageComposer::addFormattedLine(std::string_view line, std::string_view description) {
  // A dry run stops at the checks of the first line: the prefix and suffix, and whether the
  // area could be opened; it posts nothing and tells the echo-toss log nothing.
  if (dryRunChecked_) return;
  if (body_.empty() && part_ == 1) {
    if (!isDryRun()) {
      reportMessage("Announcing in %s\n", announceAreaName(area_).c_str());
      if (area_.tag && (area_.areaType & AreaEchomail) != 0 &&
          !echoTossLog_.writeTag(*area_.tag)) {
        reportMessage("Error writing to EchoTossLog\n");
        reportMessage("  %s\n", explainFailure(echoTossLog_.path().value_or("")).c_str());
      }
    }
    loadPrefixSuffix();
    if (prefix_.size() + suffix_.size() + FirstLineReserve >= msgSize_) {
      reportMessage("Prefix or Suffix too long !\n");
      exitRun(ExitPrefixTooLong);
    }
    if (isDryRun()) {
      if (msgCheckArea(area_.path.value_or(""), area_.areaType) != 0) {
        failAnnouncement("Can't open", area_.path.value_or(""));
      }
      dryRunChecked_ = true;
      return;
    }
    openArea();
  }
  const std::size_t overhead = prefix_.size() + suffix_.size();
  if (!body_.empty() && body_.size() + overhead + description.size() + LineReserve >= msgSize_) {
    writeMessagePart();
    body_.clear();
    ++part_;
  }
  body_ += line;
  if (area_.highAsciiOk != 0) {
    body_ += description;
  } else {
    appendLowAscii(body_, description);
  }
  body_ += '\r';
}

void MessageComposer::close() {
  if (!body_.empty()) {
    if (part_ == 1) part_ = 0;
    writeMessagePart();
    body_.clear();
  }
  prefix_.clear();
  suffix_.clear();
  if (areaHandle_ && msgCloseArea(areaHandle_) != 0) reportMsgApiError();
  areaHandle_.reset();
}

bool MessageComposer::loadTextFile(const std::string& path, std::string& text) const {
  auto file = openShared(path, "rt", Sharing::DenyNone, 0);
  if (!file) {
    reportMessage("Cannot open %s\n", path.c_str());
    reportMessage("  %s\n", explainFailure(path).c_str());
    return false;
  }
  PathDetails details;
  pathStatus(path, &details);
  if (details.size > msgSize_) {
    reportMessage("%s too long\n", path.c_str());
    exitRun(ExitPrefixTooLong);
  }
  text.resize(details.size);
  text.resize(file->read(text.data(), text.size()));
  for (char& c : text) {
    if (c == '\n') c = '\r';
  }
  return true;
}

void MessageComposer::loadPrefixSuffix() {
  prefix_.clear();
  suffix_.clear();
  if (area_.prefixFile && !loadTextFile(*area_.prefixFile, prefix_)) area_.prefixFile.reset();
  if (area_.suffixFile && !loadTextFile(*area_.suffixFile, suffix_)) area_.suffixFile.reset();
  suffix_ += formatText("\r--- ZUB %u.%02u%s\r", VersionMajor, VersionMinor, "+");
  if (area_.origin) {
    const std::string address = addressText(area_.fromNode);
    const int room = static_cast<int>(OriginRoom - std::min(OriginRoom, address.size()));
    suffix_ += formatText(" * Origin: %.*s (%s)\r", room, area_.origin->c_str(), address.c_str());
  }
}

void MessageComposer::openArea() {
  const std::string& path = area_.path.value_or("");
  for (int attempt = 0;; ++attempt) {
    areaHandle_ = msgOpenArea(path, MsgAreaCreateWhenMissing, area_.areaType);
    if (areaHandle_) return;
    if (msgApiError() != static_cast<uint16_t>(MsgApiError::InUse) || attempt == OpenRetries) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  failAnnouncement("Can't open", path);
}

void MessageComposer::writeMessagePart() {
  MessageHeader header;
  header.fromName = area_.from.substr(0, NameWidth);
  header.toName = area_.to.substr(0, NameWidth);
  header.subject = area_.subject.substr(0, SubjectWidth);
  if (part_ != 0) header.subject = partSubject(header.subject, part_);
  const std::tm now = localTime(currentTime());
  header.dateText = fidoDateText(now);
  header.written = header.arrived = dosStamp(now);
  header.origin = msgAddress(area_.fromNode);
  header.destination = msgAddress(area_.toNode);
  header.attributes = area_.attributes | MsgAttrLocal;

  std::string control = formatText("\x01MSGID: %s %08lX", addressText(area_.fromNode).c_str(),
                                   static_cast<unsigned long>(nextMsgidNumber()));
  control += '\0';

  // A message that cannot be stored whole is not stored at all (the library drops it); the run
  // ends, and no later message of the run is posted.
  const std::string& path = area_.path.value_or("");
  MsgMessageHandle message = msgCreateMessage(areaHandle_.get(), MsgCreateNew, 0);
  if (!message) failAnnouncement("Can't post to", path);
  const auto total = static_cast<uint32_t>(prefix_.size() + body_.size() + suffix_.size() + 1);
  const std::string_view suffixWithEnd(suffix_.c_str(), suffix_.size() + 1);
  const bool written =
      msgWriteMessage(message.get(), false, &header, prefix_, total, control) == 0 &&
      msgWriteMessage(message.get(), true, nullptr, body_, total, {}) == 0 &&
      msgWriteMessage(message.get(), true, nullptr, suffixWithEnd, total, {}) == 0;
  // The close reports the failed write again, with the same code.
  if (msgCloseMessage(std::move(message)) != 0 || !written) failAnnouncement("Can't post to", path);
}

std::unique_ptr<MessageComposer> openComposer(AnnounceArea& area, uint32_t msgSize,
                                              EchoTossLogFile& echoTossLog) {
  return std::make_unique<MessageComposer>(area, msgSize, echoTossLog);
}

void addLine(MessageComposer& composer, std::string_view description, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string line = formatText(format, arguments);
  va_end(arguments);
  composer.addFormattedLine(line, description);
}

void closeComposer(std::unique_ptr<MessageComposer> composer) {
  if (composer) composer->close();
}

}  // namespace zub
