// The echo-toss log: default name, appending tags, closing.
#include "announce/echo_toss_log.h"

namespace zub {

namespace {

// Retries of an open that meets a sharing conflict, one a second.
constexpr int OpenRetries = 20;

}  // namespace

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
