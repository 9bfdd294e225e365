// *.MSG directories: the 190-byte stored-message header, the kludges at the start of the text,
// and numbering. A message is written whole under a temporary name (temporary_file.h) and only
// then linked to its number, so that no tosser or reader ever sees part of one.
#include "msgapi/msg_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "msgapi/posix_file.h"
#include "msgapi/temporary_file.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr uint32_t kHeaderSize = 190;
// Longer numbers than this are not message files of ours and would overflow the numbering.
constexpr size_t kMaxNumberDigits = 9;

// The message number of the file name `name` ("12.msg" in any letter case), or 0 for any other
// name.
uint32_t messageNumber(std::string_view name) {
  if (name.size() < 5) return 0;
  std::string_view extension = name.substr(name.size() - 4);
  std::string_view digits = name.substr(0, name.size() - 4);
  bool isMsg = extension[0] == '.' && (extension[1] | 0x20) == 'm' &&
               (extension[2] | 0x20) == 's' && (extension[3] | 0x20) == 'g';
  if (!isMsg || digits.size() > kMaxNumberDigits) return 0;
  uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

// "zone:net/node" of `address`.
std::string threeD(const MsgAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node);
}

// Appends the kludge line ^A `name` `value` CR to `lines`.
void appendKludge(std::string& lines, std::string_view name, std::string_view value) {
  lines += '\x01';
  lines += name;
  lines += value;
  lines += '\r';
}

// The 190-byte header of a stored message.
std::vector<uint8_t> storedHeader(const MessageHeader& header) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize);
  appendFixedText(out, header.fromName, 36);
  appendFixedText(out, header.toName, 36);
  appendFixedText(out, header.subject, 72);
  appendFixedText(out, header.dateText, 20);
  appendU16(out, 0);
  appendU16(out, header.destination.node);
  appendU16(out, header.origin.node);
  appendU16(out, 0);
  appendU16(out, header.origin.net);
  appendU16(out, header.destination.net);
  appendU16(out, header.written.date);
  appendU16(out, header.written.time);
  appendU16(out, header.arrived.date);
  appendU16(out, header.arrived.time);
  appendU16(out, 0);
  appendU16(out, static_cast<uint16_t>(header.attributes));
  appendU16(out, 0);
  return out;
}

// The kludge lines that open the text: the address kludges of a netmail area, then each kludge of
// `control` (kludges begin with 0x01; a NUL ends the control information), one per CR-ended line.
std::string kludgeLines(const MessageHeader& header, std::string_view control, bool echomail) {
  std::string lines;
  if (!echomail) {
    appendKludge(lines, "INTL ", threeD(header.destination) + " " + threeD(header.origin));
    if (header.origin.point != 0) {
      appendKludge(lines, "FMPT ", std::to_string(header.origin.point));
    }
    if (header.destination.point != 0) {
      appendKludge(lines, "TOPT ", std::to_string(header.destination.point));
    }
  }
  control = control.substr(0, control.find('\0'));
  while (!control.empty()) {
    size_t end = control.find('\x01', 1);
    std::string_view kludge = control.substr(0, end);
    if (kludge.front() == '\x01') kludge.remove_prefix(1);
    if (!kludge.empty()) appendKludge(lines, "", kludge);
    control = end == std::string_view::npos ? std::string_view() : control.substr(end);
  }
  return lines;
}

class MsgDirectory : public MsgArea {
 public:
  MsgDirectory(std::string directory, bool echomail)
      : directory_(std::move(directory)), echomail_(echomail) {}
  std::unique_ptr<MsgMessage> newMessage(MsgApiError& error) override;

  const std::string& directory() const { return directory_; }
  bool echomail() const { return echomail_; }
  // The highest message number in the directory (0 when none), or nullopt with `error` set.
  std::optional<uint32_t> highestNumber(MsgApiError& error) const;

 private:
  std::string directory_;
  bool echomail_;
};

// A message being written: under a temporary name until its close, which links it to its number.
class MsgFile : public MsgMessage {
 public:
  explicit MsgFile(MsgDirectory& area) : area_(area) {}
  MsgApiError start(const MessageHeader& header, std::string_view control,
                    uint32_t totalTextLength, std::string_view text) override;
  MsgApiError append(std::string_view text) override;
  MsgApiError finish() override;
  void abandon() override;

 private:
  MsgApiError linkToNumber();

  MsgDirectory& area_;
  UniqueFd file_;
  std::string temporaryName_;
  uint64_t textOffset_ = 0;
  bool endsWithNul_ = false;
};

std::optional<uint32_t> MsgDirectory::highestNumber(MsgApiError& error) const {
  std::error_code failure;
  std::filesystem::directory_iterator entries(directory_, failure);
  uint32_t highest = 0;
  for (; !failure && entries != std::filesystem::directory_iterator();
       entries.increment(failure)) {
    uint32_t number = messageNumber(entries->path().filename().string());
    if (number > highest) highest = number;
  }
  if (failure) {
    error = errorFromErrno(failure.value());
    return std::nullopt;
  }
  return highest;
}

std::unique_ptr<MsgMessage> MsgDirectory::newMessage(MsgApiError&) {
  return std::make_unique<MsgFile>(*this);
}

MsgApiError MsgFile::start(const MessageHeader& header, std::string_view control,
                           uint32_t, std::string_view text) {
  MsgApiError error = MsgApiError::None;
  file_ = createTemporaryFile(area_.directory(), TemporaryLock::WholeFile, temporaryName_, error);
  if (!file_.valid()) return error;
  std::vector<uint8_t> bytes = storedHeader(header);
  std::string kludges = kludgeLines(header, control, area_.echomail());
  bytes.insert(bytes.end(), kludges.begin(), kludges.end());
  textOffset_ = bytes.size();
  bytes.insert(bytes.end(), text.begin(), text.end());
  if (!text.empty()) endsWithNul_ = text.back() == '\0';
  return writeAt(file_.get(), bytes, 0);
}

MsgApiError MsgFile::append(std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  MsgApiError error = writeAt(file_.get(), bytes, textOffset_ + writtenTextLength);
  if (!text.empty()) endsWithNul_ = text.back() == '\0';
  return error;
}

// Gives the written message its number: the highest in the directory + 1, never 1 (1.msg belongs
// to the tosser's high-water mark; tossers keep one in netmail areas too and overwrite whatever
// 1.msg holds). link(2) replaces nothing: when the number was taken meanwhile, the next one is
// tried. Then the temporary name goes.
MsgApiError MsgFile::linkToNumber() {
  MsgApiError error = MsgApiError::None;
  std::optional<uint32_t> highest = area_.highestNumber(error);
  if (!highest) return error;
  for (uint32_t number = std::max(*highest + 1, 2u);; ++number) {
    std::string name = area_.directory() + "/" + std::to_string(number) + ".msg";
    if (::link(temporaryName_.c_str(), name.c_str()) == 0) break;
    if (errno != EEXIST) return errorFromErrno(errno);
  }
  ::unlink(temporaryName_.c_str());
  return MsgApiError::None;
}

MsgApiError MsgFile::finish() {
  uint64_t missing = totalTextLength - writtenTextLength;
  // The stored text always ends with a NUL, also when the caller's text did not bring one.
  if (missing == 0 && !endsWithNul_) missing = 1;
  MsgApiError error = writeZerosAt(file_.get(), missing, textOffset_ + writtenTextLength);
  if (error == MsgApiError::None) error = flushFile(file_.get());
  if (error == MsgApiError::None) error = linkToNumber();
  if (error != MsgApiError::None) return error;
  file_ = UniqueFd();
  return MsgApiError::None;
}

// Removes the temporary file while its lock is still held, so that no cleaner meets it unlocked.
void MsgFile::abandon() {
  if (!file_.valid()) return;
  ::unlink(temporaryName_.c_str());
  file_ = UniqueFd();
}

}  // namespace

MsgApiError checkMsgDirectoryAt(std::string_view path) {
  std::string directory = hostPath(path);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty()) return MsgApiError::NotFound;
  struct stat status;
  if (::stat(directory.c_str(), &status) != 0) {
    // A missing directory is created in its parent.
    if (errno != ENOENT) return errorFromErrno(errno);
    directory = directoryOf(directory);
    if (::stat(directory.c_str(), &status) != 0) return errorFromErrno(errno);
  }
  if (!S_ISDIR(status.st_mode)) return MsgApiError::NotFound;
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errorFromErrno(errno);
  }
  return MsgApiError::None;
}

std::unique_ptr<MsgArea> openMsgDirectory(std::string_view path, bool create, bool echomail,
                                          MsgApiError& error) {
  std::string directory = hostPath(path);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty()) {
    error = MsgApiError::NotFound;
    return nullptr;
  }
  struct stat status;
  if (::stat(directory.c_str(), &status) != 0) {
    if (errno != ENOENT || !create) {
      error = errorFromErrno(errno);
      return nullptr;
    }
    // Another process may create it at the same moment: what counts is that it exists after.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
      error = errorFromErrno(errno);
      return nullptr;
    }
    if (::stat(directory.c_str(), &status) != 0) {
      error = errorFromErrno(errno);
      return nullptr;
    }
  }
  if (!S_ISDIR(status.st_mode)) {
    error = MsgApiError::NotFound;
    return nullptr;
  }
  removeLeftoverTemporaryFiles(directory);
  error = MsgApiError::None;
  return std::make_unique<MsgDirectory>(std::move(directory), echomail);
}

}  // namespace zub
