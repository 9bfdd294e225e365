// The echo-toss log: configuration statement, default name, appending tags, closing.
#include "announce/echo_toss_log.h"

#include "driver/ascii_case.h"
#include "driver/tokenizer.h"

namespace zub {

namespace {

// Buffer size of the keyword and the path, terminator counted.
constexpr size_t PathCapacity = 144;

// Retries of an open that meets a sharing conflict, one a second.
constexpr int OpenRetries = 20;

}  // namespace

bool EchoTossLogFile::handleStatement(std::string_view line) {
  std::string_view cursor = line;
  if (!equalIgnoringCase(readToken(cursor, PathCapacity), Keyword)) return false;
  // The log is always appended to: a leading "+" asks for what is done anyway.
  if (!cursor.empty() && cursor.front() == '+') cursor.remove_prefix(1);
  std::string name = readToken(cursor, PathCapacity);
  if (name.empty()) {
    path_.reset();
  } else {
    path_ = std::move(name);
  }
  return true;
}

void EchoTossLogFile::setDefaultPath(std::string_view name) {
  if (!path_ && !name.empty()) path_ = std::string(name);
}

bool EchoTossLogFile::writeTag(std::string_view tag) {
  if (!path_) return true;
  if (!stream_) {
    stream_ = openShared(*path_, "at", Sharing::Exclusive, OpenRetries);
    if (!stream_) return false;
  }
  return stream_->write(tag) && stream_->write("\n");
}

bool EchoTossLogFile::closeLog() {
  if (!stream_) return true;
  const bool closed = stream_->close();
  stream_.reset();
  return closed;
}

}  // namespace zub
