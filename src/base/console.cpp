// Console messages and the status log: reportMessage, logMessage, opening and closing the log,
// and file names made fit to show in a message.
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "base/version.h"
#include "platform/platform.h"

namespace zub {

namespace {

// The status log of the run; null while none is open.
std::unique_ptr<SharedFile> statusLog;
// The path it was opened with.
std::string statusLogName;

// The first line of a logged format is assembled in a buffer of this size.
constexpr size_t FirstLineBufferSize = 100;

// The length of `format`'s first `length` characters less a conversion specification that the
// cut left unfinished at the end, so that a cut format never hands printf half a conversion.
size_t withoutUnfinishedConversion(const char* format, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < length && format[i] == '%') {
      ++i;
      continue;
    }
    while (i < length && std::strchr("-+ #0123456789.*hlLjzt", format[i]) != nullptr) ++i;
    if (i == length) return start;
    ++i;
  }
  return length;
}

// Writes the log line for `format` with `arguments`; see logMessage.
void writeLogLine(const char* format, va_list arguments) {
  if (!statusLog) return;
  const char* firstLine = format + std::strspn(format, "\n\r\t");
  size_t length = std::strcspn(firstLine, "\n");
  if (length > FirstLineBufferSize - 1) {
    length = withoutUnfinishedConversion(firstLine, FirstLineBufferSize - 1);
  }
  const std::string lineFormat(firstLine, length);

  va_list measuring;
  va_copy(measuring, arguments);
  const int textLength = std::vsnprintf(nullptr, 0, lineFormat.c_str(), measuring);
  va_end(measuring);
  std::string text(textLength > 0 ? static_cast<size_t>(textLength) : 0, '\0');
  if (textLength > 0) std::vsnprintf(text.data(), text.size() + 1, lineFormat.c_str(), arguments);

  const std::tm now = localTime(currentTime());
  char timeText[16];
  if (std::strftime(timeText, sizeof timeText, "%d %b %H:%M:%S", &now) == 0) timeText[0] = '\0';
  statusLog->print("  %s ZUB  ", timeText);
  statusLog->write(text);
  statusLog->write("\n");
  statusLog->flush();
}

}  // namespace

void reportMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list forLog;
  va_copy(forLog, arguments);
  std::vprintf(format, arguments);
  writeLogLine(format, forLog);
  va_end(forLog);
  va_end(arguments);
}

void logMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeLogLine(format, arguments);
  va_end(arguments);
}

StatusLogOpen openStatusLog(std::string_view path) {
  if (statusLog) return StatusLogOpen::AlreadyOpen;
  statusLog = openShared(path, "at", Sharing::DenyWrite, 0);
  if (!statusLog) return StatusLogOpen::Failed;
  statusLogName.assign(path);
  statusLog->write("\n");
  logMessage("Begin, ZUB %hu.%02hu", static_cast<unsigned short>(VersionMajor),
             static_cast<unsigned short>(VersionMinor));
  return StatusLogOpen::Opened;
}

void closeStatusLog() {
  if (!statusLog) return;
  statusLog->close();
  statusLog.reset();
  statusLogName.clear();
}

bool statusLogIsOpen() { return statusLog != nullptr; }

const std::string& statusLogPath() { return statusLogName; }

std::string printableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace zub
