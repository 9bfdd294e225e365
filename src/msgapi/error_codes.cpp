// The library's error state, the texts of its error codes, and how system errors map onto them.
#include <cerrno>

#include "msgapi/message_area.h"

namespace zub {

namespace {
// One code for the whole process: each setMsgApiError replaces it, and nothing clears it except a
// new setting.
MsgApiError lastError = MsgApiError::None;
}  // namespace

void setMsgApiError(MsgApiError code) { lastError = code; }

// Returned as the plain number that msgApiErrorText takes back.
uint16_t msgApiError() { return static_cast<uint16_t>(lastError); }

std::string_view msgApiErrorText(uint16_t code) {
  // Any number can be passed. Codes without a case of their own, such as None, IoFailure or values
  // outside the enum, get the "Unknown" text. Each text ends with a newline.
  switch (static_cast<MsgApiError>(code)) {
    case MsgApiError::InvalidHandle: return "MSGAPI Error: Invalid handle !\n";
    case MsgApiError::CorruptedFile: return "MSGAPI Error: Corrupted file !\n";
    case MsgApiError::NotEnoughMemory: return "MSGAPI Error: Not enough memory !\n";
    case MsgApiError::DiskFull: return "MSGAPI Error: Disk Full !\n";
    case MsgApiError::NotFound: return "MSGAPI Error: File/Message not found !\n";
    case MsgApiError::BadArgument: return "MSGAPI Error: Bad argument !\n";
    case MsgApiError::OpenMessages: return "MSGAPI Error: Open messages: cannot close Area !\n";
    case MsgApiError::NeedsLock: return "MSGAPI Error: Base needs to be locked !\n";
    case MsgApiError::InUse: return "MSGAPI Error: Resource in use by other process !\n";
    case MsgApiError::AccessDenied: return "MSGAPI Error: Access denied !\n";
    case MsgApiError::BadFrame: return "MSGAPI Error: Bad Message Frame !\n";
    case MsgApiError::TooMuchText: return "MSGAPI Error: Too much text/ctrlinfo !\n";
    default: return "MSGAPI Error: Unknown !\n";
  }
}

MsgApiError errorFromErrno(int error) {
  // System errors are grouped by meaning: no space, quota or file size gives DiskFull,
  // permission-like errors give AccessDenied, and failures to resolve a path give NotFound. Any
  // number not listed, EEXIST for example, becomes IoFailure.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return MsgApiError::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return MsgApiError::AccessDenied;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP: return MsgApiError::NotFound;
    case ENOMEM: return MsgApiError::NotEnoughMemory;
    case EAGAIN: return MsgApiError::InUse;
    case EINVAL: return MsgApiError::BadArgument;
    default: return MsgApiError::IoFailure;
  }
}

}  // namespace zub
