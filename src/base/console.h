// Console output and the status log.
//
// reportMessage writes a message to standard output and logs it; logMessage only logs. A log line
// is two blanks, the local time "%d %b %H:%M:%S", a blank, "ZUB", two blanks and the first line of
// the message (leading newlines, CRs and tabs skipped), flushed at once. While no status log is
// open, logging does nothing.
#pragma once

#include <string>
#include <string_view>

namespace zub {

// printf-style: the whole message to standard output, then its first line to the status log.
void reportMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style: the first line of the message to the status log, if one is open.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class StatusLogOpen { Opened, AlreadyOpen, Failed };

// Opens the status log at `path` for appending in text mode, others denied writing, without
// retry; on success writes an empty line and the begin line. A log that is already open stays as
// it is (AlreadyOpen). The caller handles Failed.
StatusLogOpen openStatusLog(std::string_view path);

// Closes the status log if it is open.
void closeStatusLog();

bool statusLogIsOpen();

// The path the status log was opened with; empty while none is open.
const std::string& statusLogPath();

// `text` as a message may show it: every control character (bytes 0 to 31 and 127) in caret
// notation (a line feed as ^J, DEL as ^?), so that a file name can neither break a log line nor
// send a terminal its escape sequences.
std::string printableText(std::string_view text);

}  // namespace zub
