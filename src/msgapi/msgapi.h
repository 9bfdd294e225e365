// The message-base library: Squish bases and *.MSG directories written the way the board's
// tosser, scanner and message readers expect them.
//
// A caller opens the library, opens an area (creating it when missing), creates a message, writes
// it in one or more pieces (the first with the header, the control information and the declared
// total text length; later pieces append text), closes the message and closes the area. A failed
// operation leaves a 16-bit error code that msgApiError() returns and msgApiErrorText() turns into
// the library's error text. The library knows nothing of its callers' configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zub {

// Error codes left by a failed operation.
enum class MsgApiError : uint16_t {
  None = 0,
  InvalidHandle = 1,
  CorruptedFile = 2,
  NotEnoughMemory = 3,
  DiskFull = 4,
  NotFound = 5,
  BadArgument = 6,
  OpenMessages = 7,
  NeedsLock = 8,
  InUse = 9,
  AccessDenied = 10,
  BadFrame = 11,
  TooMuchText = 12,
  // A system failure the codes above do not name (an I/O error); its text is the unknown one.
  IoFailure = 0xFFFF,
};

// Modes of msgOpenArea.
enum MsgAreaMode : int {
  MsgAreaOpenExisting = 0,
  MsgAreaCreateWhenMissing = 2,
};

// Bits of the area type of msgOpenArea: a Squish base (otherwise a *.MSG directory), an echomail
// area (otherwise netmail).
enum MsgAreaType : uint16_t {
  MsgAreaTypeMsgDirectory = 0x01,
  MsgAreaTypeSquish = 0x02,
  MsgAreaTypeEchomail = 0x80,
};

// Mode of msgCreateMessage: a new message after the last one.
enum MsgMessageMode : int { MsgCreateNew = 0 };

// Message attribute bits.
enum MsgAttribute : uint32_t {
  MsgAttrPrivate = 0x1,
  MsgAttrCrash = 0x2,
  MsgAttrReceived = 0x4,
  MsgAttrSent = 0x8,
  MsgAttrFileAttached = 0x10,
  MsgAttrInTransit = 0x20,
  MsgAttrOrphan = 0x40,
  MsgAttrKillSent = 0x80,
  MsgAttrLocal = 0x100,
  MsgAttrHold = 0x200,
  MsgAttrDirect = 0x400,
  MsgAttrFileRequest = 0x800,
  MsgAttrReceiptRequest = 0x1000,
  MsgAttrIsReceipt = 0x2000,
  MsgAttrAudit = 0x4000,
  MsgAttrUpdate = 0x8000,
  MsgAttrScanned = 0x10000,
  MsgAttrUniqueIdValid = 0x20000,
};

// A FidoNet address as the message header stores it.
struct MsgAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// A DOS date word (day bits 0-4, month 5-8, year - 1980 9-15) and time word (seconds / 2 bits
// 0-4, minutes 5-10, hours 11-15).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The message header, stored as 238 bytes. Texts longer than their stored field (from and to
// names 35 characters, subject 71, date text 19) are cut when stored.
struct MessageHeader {
  uint32_t attributes = 0;
  std::string fromName;
  std::string toName;
  std::string subject;
  MsgAddress origin;
  MsgAddress destination;
  DosStamp written;
  DosStamp arrived;
  int16_t utcOffset = 0;
  uint32_t replyTo = 0;
  uint32_t replies[9] = {};
  uint32_t uniqueId = 0;
  std::string dateText;  // "DD Mon YY  HH:MM:SS"
};

class MsgArea;
class MsgMessage;

// Closes whatever the handle still holds open without reporting; msgCloseArea and
// msgCloseMessage are the reporting way to close.
struct MsgAreaDeleter {
  void operator()(MsgArea* area) const;
};
struct MsgMessageDeleter {
  void operator()(MsgMessage* message) const;
};
using MsgAreaHandle = std::unique_ptr<MsgArea, MsgAreaDeleter>;
using MsgMessageHandle = std::unique_ptr<MsgMessage, MsgMessageDeleter>;

// Opens the library for use; returns 0 on success.
int openMsgApi();

// Closes the library; returns 0 on success, nonzero when it was not open.
int closeMsgApi();

// The area at `path` (DOS or host path text, any letter case): with type bit MsgAreaTypeSquish the
// base path + ".SQD"/".SQI", else the *.MSG directory `path`. Mode MsgAreaCreateWhenMissing creates
// a missing base or directory; a new base appears whole or not at all. Temporary files that a
// killed run left in the area's directory are removed. Returns null with the error code set on
// failure: a Squish base whose lock another process holds gives MsgApiError::InUse at once; one
// that does not add up gives CorruptedFile and is left as it is; a .SQD or .SQI that is a symbolic
// link whose owner is not the owner of its target gives AccessDenied.
MsgAreaHandle msgOpenArea(std::string_view path, int mode, uint16_t type);

// A new message in `area` (mode MsgCreateNew, number 0); null with the error code set on failure.
// REQUIRES: the area outlives the message.
MsgMessageHandle msgCreateMessage(MsgArea* area, int mode, uint32_t number);

// Whether the area at `path` of `type` could be opened for posting (as msgOpenArea with
// MsgAreaCreateWhenMissing would open it), touching nothing: a missing area counts when the
// directory it would be created in exists; an existing Squish base is checked as a post checks
// it, and one another process holds counts. Returns 0 when it could, -1 with the error code set
// when not. Needs no openMsgApi.
int msgCheckArea(std::string_view path, uint16_t type);

// Writes a piece of `message`. The first piece (append false) carries the header, the control
// information and the declared total text length; later pieces (append true, no header, no
// control) add text. The text of all pieces may not exceed the declared total. Returns 0 on
// success, -1 with the error code set on failure. A piece that cannot be stored drops the whole
// message (nothing of it stays in the area) and later writes and the close fail with its code; a
// call refused for its arguments changes nothing. In a Squish base the base stays locked from the
// first piece to the close, and the first piece checks the base again under the lock (a base
// that went bad since the open gives CorruptedFile, nothing written).
int msgWriteMessage(MsgMessage* message, bool append, const MessageHeader* header,
                    std::string_view text, uint32_t totalTextLength, std::string_view control);

// Completes and closes the message: text not written up to the declared total is stored as NUL
// bytes, and only now does the message become visible to readers, whole (a *.MSG message gets its
// number only now). Returns 0 on success (also for
// a message never written, which stores nothing), -1 with the error code set when the message
// could not be stored; the handle is released either way.
int msgCloseMessage(MsgMessageHandle message);

// Closes the area and releases the handle; returns 0 on success. An area with open messages
// stays open and gives -1 with MsgApiError::OpenMessages.
int msgCloseArea(MsgAreaHandle& area);

// The error code of the last failed operation.
uint16_t msgApiError();

// The error text for `code`, "MSGAPI Error: ... !\n".
std::string_view msgApiErrorText(uint16_t code);

}  // namespace zub
