// The inside of the message-base library: what every kind of area and message provides, and the
// library's error state. Squish bases (squish_base.h) and *.MSG directories (msg_directory.h)
// implement it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "msgapi/msgapi.h"

namespace zub {

// Records `code` as the library's error code.
void setMsgApiError(MsgApiError code);

// The error code for the system error number `error` (errno).
MsgApiError errorFromErrno(int error);

// The 238 bytes of the stored message header; texts are cut to their fields.
std::vector<uint8_t> encodeMessageHeader(const MessageHeader& header);

// A message being written. The library checks the order and the lengths of the pieces; the kind
// of area stores them.
class MsgMessage {
 public:
  virtual ~MsgMessage() = default;

  // Stores the first piece, reserving room for `totalTextLength` bytes of text.
  virtual MsgApiError start(const MessageHeader& header, std::string_view control,
                            uint32_t totalTextLength, std::string_view text) = 0;
  // Stores a later piece after the text written so far.
  virtual MsgApiError append(std::string_view text) = 0;
  // Fills the text up to the declared total with NUL bytes and makes the message visible.
  virtual MsgApiError finish() = 0;
  // Undoes whatever start and append stored; the message is not kept.
  virtual void abandon() = 0;

  MsgArea* area = nullptr;
  bool started = false;
  MsgApiError failure = MsgApiError::None;  // the code of a failed write; the message is dropped
  uint32_t totalTextLength = 0;
  uint32_t writtenTextLength = 0;
};

// An open area.
class MsgArea {
 public:
  virtual ~MsgArea() = default;

  // A message object for a new message after the last one; null with the code on failure.
  virtual std::unique_ptr<MsgMessage> newMessage(MsgApiError& error) = 0;

  int openMessages = 0;
};

}  // namespace zub
