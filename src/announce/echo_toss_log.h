// The echo-toss log: the text file that tells the mail processor which echomail areas received
// new local messages. One area tag per line, always appended, never truncated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zub {

class EchoTossLogFile {
 public:
  // The log at `path`, as the EchoTossLog statement gave it; none for no log so far.
  explicit EchoTossLogFile(std::optional<std::string> path = std::nullopt)
      : path_(std::move(path)) {}

  // Uses `name` (the board's default log) when no path was configured and it is not empty.
  void setDefaultPath(std::string_view name);

  // Appends `tag` and a line end, opening the log on first use. True on success, also when no
  // log is configured; false when the log cannot be opened (the next call tries again) or the
  // write fails.
  bool writeTag(std::string_view tag);

  // Closes the log if it is open. False when the close fails.
  bool closeLog();

  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<std::string> path_;
  std::unique_ptr<SharedFile> stream_;
};

}  // namespace zub
