// The operations of the message-base library: the checks every kind of area shares, then the
// kind's own storing (squish_base.cpp, msg_directory.cpp).
#include "msgapi/msgapi.h"

#include <new>

#include "msgapi/message_area.h"
#include "msgapi/msg_directory.h"
#include "msgapi/squish_base.h"

namespace zub {

namespace {

// Set by openMsgApi and cleared by closeMsgApi; of the operations here only msgOpenArea refuses to
// work while it is false.
bool libraryOpen = false;

// Sets `code` and returns the failure result of the integer operations.
int fail(MsgApiError code) {
  // The integer operations return this -1; the handle operations ignore it and return null
  // instead.
  setMsgApiError(code);
  return -1;
}

}  // namespace

// Deletes the area whatever its openMessages count; msgCloseArea checks that count before it
// resets the handle.
void MsgAreaDeleter::operator()(MsgArea* area) const { delete area; }

void MsgMessageDeleter::operator()(MsgMessage* message) const {
  // Every message without a recorded failure is abandoned here, including one that msgCloseMessage
  // finished. Each kind's abandon must therefore do nothing once finish has succeeded. A failed
  // message was already abandoned where its failure was recorded.
  if (message->failure == MsgApiError::None) message->abandon();
  if (message->area != nullptr) --message->area->openMessages;
  delete message;
}

// Clears the error code; a second call changes nothing else.
int openMsgApi() {
  libraryOpen = true;
  setMsgApiError(MsgApiError::None);
  return 0;
}

int closeMsgApi() {
  // A close without an open, or a second close, is refused with InvalidHandle.
  if (!libraryOpen) return fail(MsgApiError::InvalidHandle);
  libraryOpen = false;
  return 0;
}

MsgAreaHandle msgOpenArea(std::string_view path, int mode, uint16_t type) {
  if (!libraryOpen || path.empty() ||
      (mode != MsgAreaOpenExisting && mode != MsgAreaCreateWhenMissing)) {
    fail(MsgApiError::BadArgument);
    return nullptr;
  }
  bool create = mode == MsgAreaCreateWhenMissing;
  bool echomail = (type & MsgAreaTypeEchomail) != 0;
  MsgApiError error = MsgApiError::None;
  try {
    // The Squish bit decides the kind; the echomail bit matters only for *.MSG directories.
    std::unique_ptr<MsgArea> area = (type & MsgAreaTypeSquish) != 0
                                        ? openSquishBase(path, create, error)
                                        : openMsgDirectory(path, create, echomail, error);
    if (!area) {
      fail(error);
      return nullptr;
    }
    return MsgAreaHandle(area.release());
  } catch (const std::bad_alloc&) {
    fail(MsgApiError::NotEnoughMemory);
    return nullptr;
  }
}

int msgCheckArea(std::string_view path, uint16_t type) {
  // Does not require openMsgApi and opens nothing; the echomail bit plays no part.
  const MsgApiError error = (type & MsgAreaTypeSquish) != 0 ? checkSquishBaseAt(path)
                                                            : checkMsgDirectoryAt(path);
  if (error == MsgApiError::None) return 0;
  fail(error);
  return -1;
}

MsgMessageHandle msgCreateMessage(MsgArea* area, int mode, uint32_t number) {
  if (area == nullptr) {
    fail(MsgApiError::InvalidHandle);
    return nullptr;
  }
  // Only new messages after the last one are supported, so the number must be 0.
  if (mode != MsgCreateNew || number != 0) {
    fail(MsgApiError::BadArgument);
    return nullptr;
  }
  MsgApiError error = MsgApiError::None;
  std::unique_ptr<MsgMessage> message = area->newMessage(error);
  if (!message) {
    fail(error);
    return nullptr;
  }
  // The area link and count are set here for every kind; the message deleter undoes both.
  message->area = area;
  ++area->openMessages;
  return MsgMessageHandle(message.release());
}

int msgWriteMessage(MsgMessage* message, bool append, const MessageHeader* header,
                    std::string_view text, uint32_t totalTextLength, std::string_view control) {
  if (message == nullptr) return fail(MsgApiError::InvalidHandle);
  // Once a write has failed, every later write or close returns the same code and touches nothing.
  if (message->failure != MsgApiError::None) return fail(message->failure);
  MsgApiError error;
  try {
    if (!append) {
      // The first piece fixes the header, the control information and the room for the text.
      if (message->started || header == nullptr) return fail(MsgApiError::BadArgument);
      // The first piece may not exceed the total it declares; that total is fixed for the whole
      // message.
      if (text.size() > totalTextLength) return fail(MsgApiError::TooMuchText);
      error = message->start(*header, control, totalTextLength, text);
      if (error == MsgApiError::None) message->started = true;
    } else {
      if (!message->started || header != nullptr || !control.empty()) {
        return fail(MsgApiError::BadArgument);
      }
      // The room left: with a total of 100 and 60 written, at most 40 more bytes fit. Because of
      // this check, `writtenTextLength` never passes the total, and the subtraction cannot wrap.
      if (text.size() > message->totalTextLength - message->writtenTextLength) {
        return fail(MsgApiError::TooMuchText);
      }
      error = message->append(text);
    }
  } catch (const std::bad_alloc&) {
    error = MsgApiError::NotEnoughMemory;
  }
  if (error != MsgApiError::None) {
    // A message that could not be stored whole is not kept at all.
    message->abandon();
    // Recording the failure keeps the deleter from abandoning the message a second time.
    message->failure = error;
    return fail(error);
  }
  // The total is stored only after a successful start, so start receives it as an argument.
  if (!append) message->totalTextLength = totalTextLength;
  message->writtenTextLength += static_cast<uint32_t>(text.size());
  return 0;
}

int msgCloseMessage(MsgMessageHandle message) {
  if (!message) return fail(MsgApiError::InvalidHandle);
  if (message->failure != MsgApiError::None) return fail(message->failure);
  // The handle is taken by value, so the message is deleted when this returns. A message never
  // started stores nothing and counts as closed.
  if (!message->started) return 0;
  MsgApiError error;
  try {
    error = message->finish();
  } catch (const std::bad_alloc&) {
    error = MsgApiError::NotEnoughMemory;
  }
  if (error != MsgApiError::None) {
    message->abandon();
    message->failure = error;
    return fail(error);
  }
  message->started = false;
  return 0;
}

int msgCloseArea(MsgAreaHandle& area) {
  if (!area) return fail(MsgApiError::InvalidHandle);
  // With messages still open the area stays open, and the caller's handle is left as it was.
  if (area->openMessages > 0) return fail(MsgApiError::OpenMessages);
  // Runs the deleter and leaves the caller's handle null.
  area.reset();
  return 0;
}

}  // namespace zub
